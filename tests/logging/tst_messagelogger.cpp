#include "core/logger.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Catches what the process writes to its standard error while it lives.
class StderrCapture
{
public:
    explicit StderrCapture(const QString &path) : m_path(path)
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }

    QByteArray take()
    {
        restore();
        QFile f(m_path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    QString m_path;
    int m_saved = -1;
};

} // namespace

class TestMessageLogger : public QObject
{
    Q_OBJECT

    QString m_dir;
    QByteArray m_dirBytes;

    QByteArray stderrOf(const std::function<void()> &work)
    {
        StderrCapture capture(m_dir + QStringLiteral("/stderr.txt"));
        work();
        return capture.take();
    }

private slots:
    void init()
    {
        m_dir = TestEnv::scratchDir(QStringLiteral("messagelogger"));
        m_dirBytes = QFile::encodeName(m_dir);
        openlogger("tst_messagelogger", LOGMODE_STDERR);
    }

    void cleanup()
    {
        closelogger();
        openlogger("tst_messagelogger", LOGMODE_STDERR);
        setLogDir(nullptr);
    }

    void oneLineFeedAndTheCut_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("key error") << QByteArray("Error writing public key!\n")
                                   << QByteArray("Error writing public key!\n");
        QTest::newRow("no line feed") << QByteArray("plain") << QByteArray("plain\n");
        QTest::newRow("only one line feed is dropped") << QByteArray("two\n\n") << QByteArray("two\n\n");
        QTest::newRow("empty") << QByteArray() << QByteArray("\n");
        QTest::newRow("a lone line feed") << QByteArray("\n") << QByteArray("\n");
        QTest::newRow("8190 with line feed") << QByteArray(8189, 'a') + '\n' << QByteArray(8189, 'a') + '\n';
        QTest::newRow("8191 with line feed kept") << QByteArray(8190, 'a') + '\n' << QByteArray(8190, 'a') + "\n\n";
        QTest::newRow("longer is cut to 8191") << QByteArray(9000, 'b') << QByteArray(8191, 'b') + '\n';
        QTest::newRow("cut keeps the 8191st character") << QByteArray(8190, 'c') + "d\n"
                                                        << QByteArray(8190, 'c') + "d\n";
    }

    void oneLineFeedAndTheCut()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, written);
        QCOMPARE(stderrOf([&] { logger(1, LOG_CRIT, "%s", message.constData()); }), written);
    }

    void formatsItsValues()
    {
        QCOMPARE(stderrOf([] { logger(1, LOG_CRIT, "Generating %d bits keys: %s\n", 2048, "rsa"); }),
                 QByteArray("Generating 2048 bits keys: rsa\n"));
    }

    void levelThreshold_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("written");
        QTest::newRow("1") << 1 << true;
        QTest::newRow("9") << 9 << true;
        QTest::newRow("10") << 10 << false;
        QTest::newRow("-1") << -1 << true;
    }

    void levelThreshold()
    {
        QFETCH(int, level);
        QFETCH(bool, written);
        QCOMPARE(stderrOf([&] { logger(level, LOG_ERR, "level %d", level); }),
                 written ? QStringLiteral("level %1\n").arg(level).toLatin1() : QByteArray());
    }

    void fileModeWritesStampedLines()
    {
        setLogDir(m_dirBytes.constData());
        const QString path = m_dir + QStringLiteral("/vpnclient.log");
        const QByteArray err = stderrOf([] {
            openlogger("zelqkeys", LOGMODE_FILE);
            logger(1, LOG_CRIT, "Error writing private key!\n");
        });
        QCOMPARE(err, QByteArray());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString line = QString::fromUtf8(file.readAll());
        const QRegularExpression rx(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d zelqkeys\\[%1\\]: "
                                                   "Error writing private key!\n$")
                                        .arg(QCoreApplication::applicationPid()));
        QVERIFY2(rx.match(line).hasMatch(), qPrintable(line));
        file.close();

        // Reopening follows a file that was moved away.
        const QString moved = m_dir + QStringLiteral("/vpnclient.old");
        QVERIFY(QFile::rename(path, moved));
        reopenlogger();
        logger(1, LOG_CRIT, "after reopen");
        QVERIFY(QFile::exists(path));
        QFile again(path);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QVERIFY(again.readAll().endsWith(": after reopen\n"));

        // Closed, the file mode writes nowhere and does no harm.
        closelogger();
        QCOMPARE(stderrOf([] { logger(1, LOG_CRIT, "after close"); }), QByteArray());
    }

    void fileThatCannotBeOpened()
    {
        const QByteArray missing = m_dirBytes + "/missing";
        setLogDir(missing.constData());
        QCOMPARE(stderrOf([] {
                     openlogger("zelqkeys", LOGMODE_FILE);
                     logger(1, LOG_CRIT, "lost");
                 }),
                 "Could not open log file " + missing + "/vpnclient.log\n");

        setLogDir(nullptr);
        QCOMPARE(stderrOf([] {
                     openlogger("zelqkeys", LOGMODE_FILE);
                     logger(1, LOG_CRIT, "lost");
                 }),
                 QByteArray("Could not open log file vpnclient.log\n"));
    }

    void silentMode()
    {
        openlogger("zelqkeys", LOGMODE_NULL);
        QCOMPARE(stderrOf([] { logger(1, LOG_CRIT, "nothing"); }), QByteArray());
        reopenlogger();
    }
};

QTEST_GUILESS_MAIN(TestMessageLogger)
#include "tst_messagelogger.moc"
