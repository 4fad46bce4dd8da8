#include "app/singleinstanceguard.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSharedMemory>
#include <QtTest>

#include <memory>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <vector>

namespace {

const QByteArray REFUSED_BOX = "box icon=2 title=[] text=[The Zelqnet is already running.] parent=0 buttons=1 ok=1\n";

// Attachments of the marker segment, read without attaching (an attach and
// detach from here would delete a segment that nobody holds), or -1 when no
// segment exists.
int markerAttachments()
{
    QSharedMemory handle(QString::fromLatin1(SingleInstanceGuard::MARKER_KEY));
    const QString keyFile = handle.nativeKey();
    if (!QFile::exists(keyFile))
        return -1;
    const key_t key = ::ftok(QFile::encodeName(keyFile).constData(), 'Q');
    if (key == -1)
        return -1;
    const int id = ::shmget(key, 0, 0);
    if (id < 0)
        return -1;
    struct shmid_ds ds;
    if (::shmctl(id, IPC_STAT, &ds) != 0)
        return -1;
    return int(ds.shm_nattch);
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

    std::vector<std::unique_ptr<QProcess>> m_processes;
    QString m_dataHome;

    QProcess *start(const QString &program)
    {
        m_processes.push_back(std::make_unique<QProcess>());
        QProcess *p = m_processes.back().get();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dataHome);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // In sanitizer builds the offscreen platform's own leaks at exit would
        // turn a normal end into a failed one.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("detect_leaks=0"));
        p->setProcessEnvironment(env);
        p->start(program, QStringList());
        return p;
    }

    QProcess *startProbe() { return start(QCoreApplication::applicationDirPath() + QStringLiteral("/instanceprobe")); }

    // "running", "refused" (status 1 after the box was closed) or what else
    // the process did.
    static QString outcome(QProcess *p)
    {
        if (!p->waitForStarted(30000))
            return QStringLiteral("not started");
        QElapsedTimer clock;
        clock.start();
        QByteArray out;
        while (clock.elapsed() < 20000) {
            out += p->readAllStandardOutput();
            if (out.contains("running\n"))
                return QStringLiteral("running");
            if (p->state() == QProcess::NotRunning) {
                out += p->readAllStandardOutput();
                if (p->exitStatus() == QProcess::NormalExit && p->exitCode() == 1 && out == REFUSED_BOX)
                    return QStringLiteral("refused");
                return QStringLiteral("ended with %1: %2").arg(p->exitCode()).arg(QString::fromLocal8Bit(out));
            }
            p->waitForReadyRead(100);
        }
        return QStringLiteral("no outcome");
    }

    static bool send(QProcess *p, const char *command)
    {
        p->write(command);
        p->closeWriteChannel();
        return p->waitForFinished(30000) && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
    }

private slots:
    void init()
    {
        m_dataHome = TestEnv::isolateDataHome(QStringLiteral("singleinstance"));
        // A marker that an earlier run left without holder goes first, as it
        // would at a client's start.
        QSharedMemory stale(QString::fromLatin1(SingleInstanceGuard::MARKER_KEY));
        if (stale.attach())
            stale.detach();
        QCOMPARE(markerAttachments(), -1);
    }

    void cleanup()
    {
        for (auto &p : m_processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        m_processes.clear();
        QSharedMemory stale(QString::fromLatin1(SingleInstanceGuard::MARKER_KEY));
        if (stale.attach())
            stale.detach();
    }

    void secondStartIsRefused()
    {
        QProcess *first = startProbe();
        QCOMPARE(outcome(first), QStringLiteral("running"));
        QCOMPARE(markerAttachments(), 1);

        QCOMPARE(outcome(startProbe()), QStringLiteral("refused"));
        QCOMPARE(outcome(startProbe()), QStringLiteral("refused"));
        // The running instance keeps its marker.
        QCOMPARE(markerAttachments(), 1);

        // Ending normally removes the marker; the next start runs.
        QVERIFY(send(first, "quit\n"));
        QCOMPARE(markerAttachments(), -1);
        QProcess *next = startProbe();
        QCOMPARE(outcome(next), QStringLiteral("running"));
        QVERIFY(send(next, "quit\n"));
    }

    void markerLeftByAnImmediateExitIsCleared()
    {
        QProcess *first = startProbe();
        QCOMPARE(outcome(first), QStringLiteral("running"));
        QVERIFY(send(first, "exit\n"));
        // The segment outlives the process, with nobody attached.
        QCOMPARE(markerAttachments(), 0);

        QProcess *next = startProbe();
        QCOMPARE(outcome(next), QStringLiteral("running"));
        QCOMPARE(markerAttachments(), 1);
        QVERIFY(send(next, "quit\n"));
    }

    void clientsStartedTogetherRunOnce()
    {
        for (int round = 0; round < 3; ++round) {
            QList<QProcess *> batch;
            for (int i = 0; i < 3; ++i)
                batch << startProbe();
            QStringList outcomes;
            QProcess *runner = nullptr;
            for (QProcess *p : batch) {
                outcomes << outcome(p);
                if (outcomes.last() == QStringLiteral("running"))
                    runner = p;
            }
            QCOMPARE(outcomes.count(QStringLiteral("running")), 1);
            QCOMPARE(outcomes.count(QStringLiteral("refused")), 2);
            QVERIFY(send(runner, round == 1 ? "exit\n" : "quit\n"));
        }
    }

    // The client itself: it opens its log file at once but writes nothing into
    // it, shows warnings on the console from the first log call, and holds the
    // marker while it runs.
    void clientHoldsTheMarkerAndKeepsItsLogEmpty()
    {
        const QString programs = TestEnv::scratchDir(QStringLiteral("singleinstance-bin"));
        QVERIFY(TestEnv::copyProgramFolder(programs));
        const QString ini = programs + QStringLiteral("/installation.ini");
        const QString missingCa = programs + QStringLiteral("/missing-ca.pem");
        QFile original(TestEnv::binDir() + QStringLiteral("/installation.ini"));
        QVERIFY(original.open(QIODevice::ReadOnly));
        QByteArray settings = original.readAll();
        settings.replace(QByteArray("\nca_files="), "\nca_files=" + QFile::encodeName(missingCa) + "\nunused_ca=");
        QVERIFY(QFile::remove(ini));
        QFile replaced(ini);
        QVERIFY(replaced.open(QIODevice::WriteOnly));
        replaced.write(settings);
        replaced.close();

        // The client asks for the helper daemon at once; the prompt is declined
        // so that no daemon outlives the test.
        qputenv("ZELQ_ADMINPROMPT_MODE", "cancel");
        QProcess *client = start(programs + QStringLiteral("/Zelqnet"));
        QVERIFY(client->waitForStarted(30000));
        QTRY_COMPARE_WITH_TIMEOUT(markerAttachments(), 1, 30000);
        QCOMPARE(client->state(), QProcess::Running);

        const QString logFile = m_dataHome + QStringLiteral("/Zelqnet/Zelqnet.log");
        QVERIFY(QFile::exists(logFile));
        QCOMPARE(QFileInfo(logFile).size(), 0);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(logFile).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);

        const QByteArray warning = "\033[0;40;36;1mWARNING\033[0;36m: Cannot read every CA file named in " +
                                   QFile::encodeName(ini) + "\033[0m\n";
        // The warning is the console's first line; the start's own info lines
        // may follow it at once.
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += client->readAllStandardOutput()).size() >= warning.size(), 30000);
        QCOMPARE(out.left(warning.size()), warning);

        QCOMPARE(outcome(startProbe()), QStringLiteral("refused"));

        // Killed without a chance to detach, it leaves the marker behind; the
        // next start clears it and runs.
        client->kill();
        QVERIFY(client->waitForFinished(30000));
        // A child the client was just starting holds the marker too until it
        // has loaded its own program.
        QTRY_COMPARE_WITH_TIMEOUT(markerAttachments(), 0, 30000);
        QProcess *next = startProbe();
        QCOMPARE(outcome(next), QStringLiteral("running"));
        QVERIFY(send(next, "quit\n"));
        QCOMPARE(QFileInfo(logFile).size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
