// SIGTERM sent to a running client process: before the handlers are in place
// the default handling kills it, afterwards it ends through the quit path.
#include "testenv.h"

#include <QProcess>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

// Runs the host program as a child process, sends it real signals, and judges it by its exit state
// and the lines it writes to standard output. startHost clears the shared output text before
// launching, waitForLine adds to it while the process runs, and the tests append what is left at
// the end, so counts and order cover the whole run. Waiting for "started" or "installed" before
// the kill decides which side of the handler installation the signal falls on.
class TestAppQuitProcess : public QObject
{
    Q_OBJECT
private:
    QString output;

    bool waitForLine(QProcess &process, const QString &line, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            output += QString::fromUtf8(process.readAllStandardOutput());
            // Text from earlier reads is kept, so a line that arrives in two pieces still matches
            // once the second piece is appended.
            if (output.split(QLatin1Char('\n')).contains(line))
                return true;
            if (process.state() == QProcess::NotRunning)
                return false;
            // Waits in slices of at most 100 ms so that the overall timeout and the process state
            // are looked at again.
            process.waitForReadyRead(100);
        }
        return false;
    }

    void startHost(QProcess &process, const QStringList &arguments = QStringList())
    {
        output.clear();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), TestEnv::scratchDir(QStringLiteral("appquit-data")));
        process.setProcessEnvironment(env);
        // Keeps standard error apart, so that warnings cannot land among the lines that are
        // counted and ordered.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QStringLiteral(APPQUIT_HOST), arguments);
        QVERIFY(process.waitForStarted(30000));
    }

private slots:
    void quitBeforeTheHandlersAreInstalledKeepsTheDefault()
    {
        QProcess process;
        startHost(process);
        QVERIFY(waitForLine(process, QStringLiteral("started"), 30000));
        QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
        QVERIFY(process.waitForFinished(30000));
        // Qt reports a process ended by a signal as CrashExit; a quit through the handler would
        // give NormalExit.
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        output += QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY(!output.contains(QLatin1String("engine: stop")));
    }

    void sigtermEndsTheClientThroughTheQuitPath_data()
    {
        QTest::addColumn<bool>("controller");
        QTest::newRow("stand-in controller") << false;
        // The client's own controller reports "stop" at once; no engine runs.
        QTest::newRow("engine controller") << true;
    }
    void sigtermEndsTheClientThroughTheQuitPath()
    {
        QFETCH(bool, controller);
        QProcess process;
        startHost(process, controller ? QStringList{QStringLiteral("--controller")} : QStringList());
        QVERIFY(waitForLine(process, QStringLiteral("installed"), 30000));
        QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
        QVERIFY(process.waitForFinished(30000));
        output += QString::fromUtf8(process.readAllStandardOutput());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // Without SkipEmptyParts the final newline would leave an empty last entry and the check
        // on lines.last() would fail.
        const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.count(QStringLiteral("daemon: zelq-stop daemon")), 1);
        // With --controller no recording engine exists, so there is no "engine: stop" line to look
        // for.
        if (!controller) {
            QCOMPARE(lines.count(QStringLiteral("engine: stop")), 1);
            QVERIFY(lines.indexOf(QStringLiteral("engine: stop")) <
                    lines.indexOf(QStringLiteral("daemon: zelq-stop daemon")));
        }
        QCOMPARE(lines.last(), QStringLiteral("daemon: zelq-stop daemon"));
    }

    void sigusr1LeavesTheClientRunning()
    {
        QProcess process;
        startHost(process);
        QVERIFY(waitForLine(process, QStringLiteral("installed"), 30000));
        QCOMPARE(::kill(pid_t(process.processId()), SIGUSR1), 0);
        QVERIFY(!process.waitForFinished(300));
        QCOMPARE(process.state(), QProcess::Running);
        output += QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY(!output.contains(QLatin1String("engine:")));
        // The reopen signal must not have disturbed the quit path: SIGTERM still ends the same
        // process with 0.
        QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAppQuitProcess)
#include "tst_appquitprocess.moc"
