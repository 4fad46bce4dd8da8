// The administrator-prompt runners against the prompt stand-in: what reaches
// the shell, the prompt's template, cancel and a command that keeps running.
#include "core/installsettings.h"
#include "engine/privilegethread.h"
#include "core/qutils.h"
#include "testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

class TestPrivilegeThread : public QObject
{
    Q_OBJECT

    QString m_dir;
    QString m_log;
    // Never set back, so paths from fresh() do not collide although all rows share m_dir.
    int m_serial = 0;

    QString standIn() const { return TestEnv::binDir() + QStringLiteral("/zelq-adminprompt"); }
    // Gives a name only and creates nothing; the first call with "words" on a new object yields
    // "words-1" in m_dir.
    QString fresh(const QString &stem) { return QStringLiteral("%1/%2-%3").arg(m_dir, stem).arg(++m_serial); }

    QStringList logRecords() const
    {
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        lines.removeAll(QString());
        return lines;
    }

    // Values are percent-encoded, so splitting at blanks is enough: "command=touch%20x" gives
    // "touch x". An absent field gives a null string, which compares equal to an empty one.
    static QString field(const QString &record, const QString &name)
    {
        for (const QString &part : record.split(QLatin1Char(' ')))
            if (part.startsWith(name + QLatin1Char('=')))
                return QString::fromUtf8(QByteArray::fromPercentEncoding(part.mid(name.size() + 1).toUtf8()));
        return QString();
    }

    // A missing file reads as empty, which runCommandPrivilege uses for the cancelled prompt.
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        TestEnv::isolateDataHome(QStringLiteral("tst_privilegethread"));
        m_dir = TestEnv::scratchDir(QStringLiteral("privilegethread"));
        const QString ini = m_dir + QStringLiteral("/installation.ini");
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The path is written in the file system's encoding. The file is closed before
        // InstallSettings is pointed at it, so that the text has left the buffer.
        f.write("[installation]\nadmin_prompt=" + QFile::encodeName(standIn()) + "\n");
        f.close();
        InstallSettings::setFilePath(ini);
        // A failure here makes QtTest skip the tests, so none of them runs with another prompt
        // program.
        QCOMPARE(InstallSettings::adminPromptProgram(), standIn());
    }

    void init()
    {
        m_log = fresh(QStringLiteral("prompt.log"));
        qputenv("ZELQ_ADMINPROMPT_LOG", QFile::encodeName(m_log));
        qputenv("ZELQ_ADMINPROMPT_MODE", "accept");
        // Takes away a delay that may have been set in the environment the test was started from.
        qunsetenv("ZELQ_ADMINPROMPT_DELAY_MS");
    }

    void scriptTemplate_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("script");
        QTest::newRow("plain") << "'a'"
                               << "P"
                               << "do shell script \"'a'\" with prompt \"P\" with administrator privileges";
        // Each quote and backslash gets one backslash in front: a"b\c becomes a\"b\\c inside the
        // script's string.
        QTest::newRow("quotes and backslashes") << "a\"b\\c"
                                                << "p\"\\"
                                                << "do shell script \"a\\\"b\\\\c\" with prompt \"p\\\"\\\\\" with "
                                                   "administrator privileges";
        // Filled in one pass: a marker inside the command is text.
        QTest::newRow("markers in the texts") << "%2 %1"
                                              << "%1"
                                              << "do shell script \"%2 %1\" with prompt \"%1\" with administrator "
                                                 "privileges";
    }

    void scriptTemplate()
    {
        QFETCH(QString, command);
        QFETCH(QString, prompt);
        QFETCH(QString, script);
        QCOMPARE(PrivilegeThread::buildScript(command, prompt), script);
    }

    void wordsReachTheShellUnchanged_data()
    {
        QTest::addColumn<QString>("word");
        // The words that contain a command try to create this file. It appears only if a shell ran
        // part of a word and did not pass it on as text.
        const QString pwned = m_dir + QStringLiteral("/PWNED");
        QTest::newRow("blank") << "a b";
        QTest::newRow("single quote") << "it's";
        QTest::newRow("double quote") << "say \"hi\"";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("backslashes before a blank") << "a\\\\ b";
        QTest::newRow("dollar") << "$HOME";
        QTest::newRow("command substitution") << QStringLiteral("$(touch %1)").arg(pwned);
        QTest::newRow("backticks") << QStringLiteral("`touch %1`").arg(pwned);
        QTest::newRow("semicolon") << QStringLiteral("x;touch %1").arg(pwned);
        QTest::newRow("quote breaking out") << QStringLiteral("'; touch %1; '").arg(pwned);
        QTest::newRow("ampersand, pipe, redirection") << "a&b|c>d";
        QTest::newRow("template markers") << "%1 %2";
        QTest::newRow("tab") << "a\tb";
        QTest::newRow("non-ASCII") << QString::fromUtf8("grüße €");
        // An empty word must still arrive as an argument of its own, giving an empty line before
        // "end".
        QTest::newRow("empty") << QString();
    }

    void wordsReachTheShellUnchanged()
    {
        QFETCH(QString, word);
        const QString out = fresh(QStringLiteral("words"));
        // The shell gets the words: program, script, $0 (the output file),
        // then the word under test and a last word.
        const QStringList words{QStringLiteral("/bin/sh"),
                                QStringLiteral("-c"),
                                QStringLiteral("printf '%s\\n' \"$@\" > \"$0\""),
                                out,
                                word,
                                QStringLiteral("end")};
        PrivilegeThread runner;
        // Made before the start, so the signal cannot be missed.
        QSignalSpy finished(&runner, &QThread::finished);
        runner.startThread(PrivilegeThread::shellLine(words));
        QVERIFY(finished.wait(30000));
        QCOMPARE(QString::fromUtf8(readFile(out)), word + QStringLiteral("\nend\n"));
        QVERIFY(!QFile::exists(m_dir + QStringLiteral("/PWNED")));
        const QStringList records = logRecords();
        QCOMPARE(records.size(), 1);
        QCOMPARE(field(records.first(), QStringLiteral("prompt")),
                 QStringLiteral("Zelq APP needs create virtual network."));
        QCOMPARE(field(records.first(), QStringLiteral("command")), PrivilegeThread::shellLine(words));
    }

    void cancelRunsNothing()
    {
        qputenv("ZELQ_ADMINPROMPT_MODE", "cancel");
        const QString out = fresh(QStringLiteral("cancel"));
        PrivilegeThread runner;
        QSignalSpy finished(&runner, &QThread::finished);
        runner.startThread(PrivilegeThread::shellLine({QStringLiteral("touch"), out}));
        QVERIFY(finished.wait(30000));
        QVERIFY(!QFile::exists(out));
        // The prompt was opened and logged even though the command did not run.
        QCOMPARE(logRecords().size(), 1);
        QVERIFY(logRecords().first().startsWith(QLatin1String("mode=cancel")));

        // The runner can be used again afterwards.
        qputenv("ZELQ_ADMINPROMPT_MODE", "accept");
        runner.startThread(PrivilegeThread::shellLine({QStringLiteral("touch"), out}));
        QVERIFY(finished.wait(30000));
        QVERIFY(QFile::exists(out));
        // The log is still the one from init(), so both prompts are counted.
        QCOMPARE(logRecords().size(), 2);
    }

    void finishesOnlyWhenTheCommandEnds()
    {
        const QString go = fresh(QStringLiteral("go"));
        // Loops until the file named by $0 exists, so the test decides when the command ends by
        // creating it.
        const QString waiter = QStringLiteral("while [ ! -e \"$0\" ]; do sleep 0.05; done");
        PrivilegeThread runner;
        QSignalSpy finished(&runner, &QThread::finished);
        runner.startThread(PrivilegeThread::shellLine({QStringLiteral("/bin/sh"), QStringLiteral("-c"), waiter, go}));
        // Waits for the prompt to have been logged. Without this, the silence checked next could
        // merely mean that nothing had started.
        QTRY_COMPARE_WITH_TIMEOUT(logRecords().size(), 1, 30000);
        QVERIFY(!finished.wait(300));
        QVERIFY(runner.isRunning());

        // A start while the prompt's command runs opens no second prompt.
        runner.startThread(PrivilegeThread::shellLine({QStringLiteral("touch"), fresh(QStringLiteral("second"))}));
        QVERIFY(!finished.wait(200));
        QCOMPARE(logRecords().size(), 1);

        // Opening for writing creates the file, and the temporary closes it at once; that ends the
        // shell's loop.
        QFile(go).open(QIODevice::WriteOnly);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.count(), 1);
    }

    void destroyingEndsARunThatWouldNotEnd()
    {
        const QString go = fresh(QStringLiteral("never"));
        const QString waiter = QStringLiteral("while [ ! -e \"$0\" ]; do sleep 0.05; done");
        {
            // On the heap, so that the destructor can be run and timed at a chosen point.
            auto runner = std::make_unique<PrivilegeThread>();
            runner->startThread(
                PrivilegeThread::shellLine({QStringLiteral("/bin/sh"), QStringLiteral("-c"), waiter, go}));
            QTRY_COMPARE_WITH_TIMEOUT(logRecords().size(), 1, 30000);
            QElapsedTimer t;
            t.start();
            // The file the shell waits for does not exist yet, so a destructor that waited for the
            // command would not return.
            runner.reset();
            QVERIFY2(t.elapsed() < 30000, "the destructor waited for the command");
        }
        // Let the shell that was left behind end.
        QFile(go).open(QIODevice::WriteOnly);
    }

    // The older runner without a prompt text: the same words reach the shell,
    // and the result tells whether the script wrote anything.
    void runCommandPrivilege_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<bool>("prints");
        QTest::addColumn<bool>("result");
        // The result follows the output, not the success of the command: a command that ran but
        // printed nothing gives false, as does a cancelled prompt.
        QTest::newRow("command with output") << QByteArray("accept") << true << true;
        QTest::newRow("command without output") << QByteArray("accept") << false << false;
        QTest::newRow("prompt cancelled") << QByteArray("cancel") << true << false;
    }

    void runCommandPrivilege()
    {
        QFETCH(QByteArray, mode);
        QFETCH(bool, prints);
        QFETCH(bool, result);
        qputenv("ZELQ_ADMINPROMPT_MODE", mode);
        const QString out = fresh(QStringLiteral("plain"));
        const QString pwned = m_dir + QStringLiteral("/PWNED");
        // Joins several ways out of the quoting in one word, and arg() fills in all three markers.
        // Any part a shell ran would create the PWNED file.
        const QString word = QStringLiteral("'; touch %1; ' \"$(touch %1)\" a\\b `touch %1`").arg(pwned);
        // The word goes to the file named by $0 and not to the output, so "done" is the only text
        // that can count as output.
        const QString script = prints ? QStringLiteral("printf '%s' \"$1\" > \"$0\"; printf done")
                                      : QStringLiteral("printf '%s' \"$1\" > \"$0\"");
        const QString line =
            PrivilegeThread::shellLine({QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, out, word});

        const bool wantRun = mode == "accept";
        // Must be set before the call. QtTest fails the test if the message does not come, so this
        // also checks the text that was read.
        QTest::ignoreMessage(QtDebugMsg,
                             wantRun && prints ? "the result of the script is done" : "the result of the script is ");
        QCOMPARE(QUtils::runCommandPrivilege(line), result);
        // The file is read right after the call without waiting, so the function must not return
        // before the command has ended.
        QCOMPARE(QString::fromUtf8(readFile(out)), wantRun ? word : QString());
        QVERIFY(!QFile::exists(pwned));
        const QStringList records = logRecords();
        QCOMPARE(records.size(), 1);
        // The blank in front matches the start of a field. Blanks inside the command are
        // percent-encoded and cannot match.
        QVERIFY(!records.first().contains(QLatin1String(" prompt=")));
        QCOMPARE(field(records.first(), QStringLiteral("command")), line);
    }

    void standInAcceptsOnlyTheTemplate_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("script"); // RAN: the marker file
        const QStringList lang{QStringLiteral("-l"), QStringLiteral("AppleScript")};
        const QByteArray tail = " with prompt \"p\" with administrator privileges";
        QTest::newRow("the template") << lang << QByteArray("do shell script \"touch RAN\"") + tail;
        QTest::newRow("the template without a prompt")
            << lang << QByteArray("do shell script \"touch RAN\" with administrator privileges");
        QTest::newRow("other arguments") << QStringList{QStringLiteral("-e")}
                                         << QByteArray("do shell script \"touch RAN\"") + tail;
        QTest::newRow("other script") << lang << QByteArray("do shell script \"touch RAN\"");
        QTest::newRow("no privileges") << lang << QByteArray("do shell script \"touch RAN\" with prompt \"p\"");
        QTest::newRow("unknown escape") << lang << QByteArray("do shell script \"touch RAN\\n\"") + tail;
        QTest::newRow("quote not escaped") << lang << QByteArray("do shell script \"touch RAN\" x\"") + tail;
        QTest::newRow("string not closed") << lang << QByteArray("do shell script \"touch RAN");
        // Even a single line break after the template counts as extra text.
        QTest::newRow("text after the script") << lang << QByteArray("do shell script \"touch RAN\"") + tail + "\n";
    }

    void standInAcceptsOnlyTheTemplate()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, script);
        const QString ran = fresh(QStringLiteral("ran"));
        QProcess prompt;
        prompt.start(standIn(), args);
        QVERIFY(prompt.waitForStarted(30000));
        // Puts this row's own file name in place of RAN, so a file from another row cannot be
        // mistaken for its result.
        prompt.write(script.replace("RAN", QFile::encodeName(ran)));
        prompt.closeWriteChannel();
        QVERIFY(prompt.waitForFinished(30000));
        const bool accepted = QByteArray(QTest::currentDataTag()).startsWith("the template");
        QCOMPARE(prompt.exitCode(), accepted ? 0 : 1);
        // A refusal has to run nothing, besides giving exit code 1.
        QCOMPARE(QFile::exists(ran), accepted);
    }
};

// A core application without a display is enough, as nothing here uses widgets.
QTEST_GUILESS_MAIN(TestPrivilegeThread)
#include "tst_privilegethread.moc"
