// The real client program, from a copy of the program folder: SIGUSR1 (the
// reopen event) leaves it running, SIGTERM (the quit event) ends it with 0
// through the quit path once the handlers are in place.
#include "testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <csignal>

class TestClientSignals : public QObject
{
    Q_OBJECT
private:
    QString m_folder;

    // The handlers come 500 ms after the application object; the console
    // line written then tells that they are in place.
    bool waitForOutput(QProcess &client, const QByteArray &text, int timeoutMs)
    {
        QByteArray seen;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            client.waitForReadyRead(100);
            seen += client.readAll();
            if (seen.contains(text))
                return true;
            if (client.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }

    // The console line comes just before the handlers are registered; the
    // process's caught-signal mask tells when both are.
    static bool handlersCaught(qint64 pid)
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (!line.startsWith("SigCgt:"))
                continue;
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            const qulonglong wanted = (1ULL << (SIGTERM - 1)) | (1ULL << (SIGUSR1 - 1));
            return ok && (mask & wanted) == wanted;
        }
        return false;
    }

    void startClient(QProcess &client)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), TestEnv::scratchDir(QStringLiteral("clientsignals-data")));
        // No daemon is started for real: a prompt the client opens is declined.
        env.insert(QStringLiteral("ZELQ_ADMINPROMPT_MODE"), QStringLiteral("cancel"));
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(m_folder + QStringLiteral("/Zelqnet"), QStringList());
        QVERIFY(client.waitForStarted(30000));
        QVERIFY(waitForOutput(client, "setupCocoaEventHandler", 30000));
        QTRY_VERIFY_WITH_TIMEOUT(handlersCaught(client.processId()), 30000);
    }

private slots:
    void initTestCase()
    {
        m_folder = TestEnv::scratchDir(QStringLiteral("clientsignals-bin"));
        QVERIFY(TestEnv::copyProgramFolder(m_folder));
        // The copy's prompt program is the copy's stand-in.
        QFile ini(m_folder + QStringLiteral("/installation.ini"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(ini.readAll());
        ini.close();
        text.replace(QRegularExpression(QStringLiteral("admin_prompt=[^\n]*")),
                     QStringLiteral("admin_prompt=%1/zelq-adminprompt").arg(m_folder));
        QFile::remove(ini.fileName());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(text.toUtf8());
    }

    void reopenKeepsRunningAndQuitEndsWithZero()
    {
        QProcess client;
        startClient(client);
        ::kill(static_cast<pid_t>(client.processId()), SIGUSR1);
        QVERIFY(!client.waitForFinished(1000));
        QCOMPARE(client.state(), QProcess::Running);

        ::kill(static_cast<pid_t>(client.processId()), SIGTERM);
        QVERIFY(client.waitForFinished(30000));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);
        // It ended on the engine controller's "stop" report, after asking the
        // daemon to go.
        QVERIFY(client.readAll().contains("sendMsg:zelq-stop daemon"));
    }
};

QTEST_GUILESS_MAIN(TestClientSignals)
#include "tst_clientsignals.moc"
