#include "core/simpleqtlogger.h"
#include "core/sinkfilelog.h"
#include "logtestsupport.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace simpleqtlogger;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

QStringList linesOf(const QString &path)
{
    return QString::fromUtf8(readAll(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

int modeOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

const char TS_RX[] = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}";

} // namespace

class TestLogFile : public QObject
{
    Q_OBJECT

    QPointer<SimpleQtLogger> m_logger;
    QString m_dir;
    QString m_log;

    SinkFileLog *sink() const { return m_logger->sinkFileLog(); }

private slots:
    void init()
    {
        resetLogSwitches();
        ENABLE_CONSOLE_LOG_FILE_STATE = false;
        m_logger = SimpleQtLogger::createInstance(this);
        m_logger->setLogLevels_file(allLevels(true));
        m_dir = TestEnv::scratchDir(QStringLiteral("logfile"));
        m_log = m_dir + QStringLiteral("/Zelqnet.log");
    }

    void cleanup()
    {
        delete m_logger.data();
        resetLogSwitches();
    }

    void fileLineFormat()
    {
        ENABLE_LOG_SINK_FILE = false;
        QVERIFY(m_logger->setLogFileName(m_log, 20971520, 0));
        ENABLE_LOG_SINK_FILE = true;
        ENABLE_LOG_LEVELS = allLevels(true);
        const unsigned int line = __LINE__ + 1;
        QTLOG_ERROR(QString::fromUtf8("  Grüße, disk full \t"));
        QTLOG_INFO(QString());
        {
            QTLOG_FUNCTION;
        }

        const QByteArray bytes = readAll(m_log);
        QVERIFY2(!bytes.startsWith("\xEF\xBB\xBF"), "no byte-order mark");
        const QString tid = QRegularExpression::escape(SimpleQtLogger::threadId());
        const QString where = QStringLiteral("(fileLineFormat@tests/logging/tst_logfile.cpp:%1)");
        const QString expected =
            QStringLiteral("^%1 \\[%2\\] \\[E\\] Grüße, disk full %3\n"
                           "%1 \\[%2\\] \\[I\\] \\? %4\n"
                           "%1 \\[%2\\] \\[F\\] \\\\ %5\n"
                           "%1 \\[%2\\] \\[F\\] / %5\n$")
                .arg(QString::fromLatin1(TS_RX), tid, QRegularExpression::escape(where.arg(line)),
                     QRegularExpression::escape(where.arg(line + 1)), QRegularExpression::escape(where.arg(line + 3)));
        const QString content = QString::fromUtf8(bytes);
        QVERIFY2(QRegularExpression(expected).match(content).hasMatch(), qPrintable(content));
    }

    // The file sink puts its lines together in one pass; whatever the format
    // and the values, the bytes must be those of the token-by-token
    // replacement, including the cases where that replacement finds tokens
    // inside values it put in before.
    void linesAreThoseOfTheReplacement_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("ts");
        QTest::addColumn<QString>("tid");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("func");
        QTest::addColumn<QString>("file");
        QTest::addColumn<uint>("line");
        const QString def = QString::fromLatin1(DEFAULT_LOG_FORMAT);
        const QString all = QStringLiteral("<TS>|<TID>|<TID32>|<LL>|<FUNC>|<FILE>|<LINE>|<TEXT>|<TS><TS>");
        const QString ts = QStringLiteral("2024-01-02 03:04:05.678");
        const QString tid = QStringLiteral("00007f0011223344");
        const QString fn = QStringLiteral("slot_startFinish");
        const QString src = QStringLiteral("src/ui/window/mainwindow.cpp");
        QTest::newRow("ordinary") << def << int(LogLevel_INFO) << ts << tid << "engine started" << fn << src << 77u;
        QTest::newRow("all tokens") << all << int(LogLevel_DEBUG) << ts << tid << " x " << fn << src << 0u;
        QTest::newRow("internal keeps the call tokens")
            << all << int(LogLevel_INTERNAL) << ts << tid << "rolling" << fn << src << 9u;
        QTest::newRow("tokens in the text stay")
            << def << int(LogLevel_ERROR) << ts << tid << "<TS> <FUNC> <TEXT>" << fn << src << 4294967295u;
        QTest::newRow("empty text") << def << int(LogLevel_INFO) << ts << tid << "" << fn << src << 1u;
        QTest::newRow("empty function text") << def << int(LogLevel_FUNCTION) << ts << tid << "" << fn << src << 1u;
        QTest::newRow("blanks only") << def << int(LogLevel_WARNING) << ts << tid << " \t \n " << fn << src << 1u;
        QTest::newRow("not ASCII") << def << int(LogLevel_INFO) << ts << tid
                                   << QString::fromUtf8(" Grüße \xF0\x9F\x98\x80 ") << QString::fromUtf8("Größe") << src
                                   << 12u;
        QTest::newRow("token in the function name") << def << int(LogLevel_INFO) << ts << tid << "t"
                                                    << "<LINE><TEXT>" << src << 5u;
        QTest::newRow("token in the file name")
            << def << int(LogLevel_INFO) << ts << tid << "t" << fn << "a<TEXT>" << 5u;
        QTest::newRow("token in the time stamp")
            << all << int(LogLevel_INFO) << "<TID>" << tid << "t" << fn << src << 5u;
        QTest::newRow("token in the thread id") << all << int(LogLevel_INFO) << ts << "<LL><FILE>"
                                                << "t" << fn << src << 5u;
        QTest::newRow("stray < in the format")
            << "a < b <TS> <TEXT>" << int(LogLevel_INFO) << ts << tid << "t" << fn << src << 5u;
        QTest::newRow("token made by a value")
            << "<T<TS>D> <TEXT>" << int(LogLevel_INFO) << "I" << tid << "t" << fn << src << 5u;
        QTest::newRow("token cut at the end")
            << "<TEXT> <TID" << int(LogLevel_INFO) << ts << tid << "t" << fn << src << 5u;
        QTest::newRow("short thread id") << "<TID32>:<TEXT>" << int(LogLevel_INFO) << ts << "abc"
                                         << "t" << fn << src << 5u;
        QTest::newRow("halves of a surrogate pair meet") << "<FUNC><FILE>" << int(LogLevel_INFO) << ts << tid << "t"
                                                         << QString(QChar(0xD83D)) << QString(QChar(0xDE00)) << 5u;
        QTest::newRow("no tokens") << "plain" << int(LogLevel_INFO) << ts << tid << "t" << fn << src << 5u;
        QTest::newRow("empty format") << "" << int(LogLevel_INFO) << ts << tid << "t" << fn << src << 5u;
    }

    void linesAreThoseOfTheReplacement()
    {
        QFETCH(QString, format);
        QFETCH(int, level);
        QFETCH(QString, ts);
        QFETCH(QString, tid);
        QFETCH(QString, text);
        QFETCH(QString, func);
        QFETCH(QString, file);
        QFETCH(uint, line);
        ENABLE_LOG_SINK_FILE = true;
        QVERIFY(m_logger->setLogFileName(m_log, 20971520, 0));
        m_logger->setLogFormat_file(format, format);
        writeFile(m_log, QByteArray());
        // A short line after the row's line: the sink keeps its buffer from
        // one line to the next.
        const QString shortText = QStringLiteral("ok");
        sink()->slotLog(ts, tid, text, LogLevel(level), func, file, line);
        sink()->slotLog(ts, tid, shortText, LogLevel(level), func, file, line);
        const QByteArray expected =
            Sink::formatLine(format, ts, tid, text, LogLevel(level), func, file, line, true).toUtf8() + '\n' +
            Sink::formatLine(format, ts, tid, shortText, LogLevel(level), func, file, line, true).toUtf8() + '\n';
        QCOMPARE(readAll(m_log), expected);
    }

    // Every line that slotLog has written is in the file when the process is
    // killed right after it: nothing waits in a buffer of the process.
    void linesSurviveAKill()
    {
        ENABLE_LOG_SINK_FILE = false;
        QVERIFY(m_logger->setLogFileName(m_log, 20971520, 0));
        ENABLE_LOG_SINK_FILE = true;
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            for (int i = 0; i < 3; ++i)
                QTLOG_INFO(QStringLiteral("line %1").arg(i));
            ::raise(SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        const QStringList lines = linesOf(m_log);
        QCOMPARE(lines.size(), 3);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(lines.at(i).contains(QStringLiteral("[I] line %1 (").arg(i)), qPrintable(lines.at(i)));
    }

    // The file is created at once, empty, and readable by its owner only, even
    // under a permissive umask; a file left readable by others is tightened.
    void fileIsPrivate()
    {
        const mode_t oldMask = ::umask(0);
        ENABLE_LOG_SINK_FILE = false;
        const bool opened = m_logger->setLogFileName(m_log, 20971520, 0);
        ::umask(oldMask);
        QVERIFY(opened);
        QVERIFY(QFile::exists(m_log));
        QCOMPARE(QFileInfo(m_log).size(), 0);
        QCOMPARE(modeOf(m_log), 0600);

        const QString old = m_dir + QStringLiteral("/old.log");
        writeFile(old, "kept\n");
        QVERIFY(::chmod(QFile::encodeName(old).constData(), 0644) == 0);
        ENABLE_LOG_SINK_FILE = true;
        QVERIFY(m_logger->setLogFileName(old, 20971520, 0));
        QCOMPARE(modeOf(old), 0600);
        QTLOG_ERROR(QStringLiteral("appended"));
        const QStringList lines = linesOf(old);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.first(), QStringLiteral("kept"));
        QVERIFY(lines.last().contains(QStringLiteral("[E] appended")));
    }

    void fileNameRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("rotationSize");
        QTest::addColumn<uint>("backups");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<uint>("storedSize");
        QTest::addColumn<uint>("storedBackups");
        QTest::newRow("client's values") << "Zelqnet.log" << 20971520u << 0u << true << 20971520u << 1u;
        QTest::newRow("small size raised") << "a.log" << 50u << 3u << true << 100u << 3u;
        QTest::newRow("size 100 kept") << "a.log" << 100u << 99u << true << 100u << 99u;
        QTest::newRow("backups 100 lowered") << "a.log" << 1000u << 100u << true << 1000u << 99u;
        QTest::newRow("backups 150 lowered") << "a.log" << 1000u << 150u << true << 1000u << 99u;
        QTest::newRow("upper-case suffix") << "a.LOG" << 1000u << 1u << false << 0u << 0u;
        QTest::newRow("other suffix") << "a.txt" << 1000u << 1u << false << 0u << 0u;
        QTest::newRow("suffix not at the end") << "a.log.1" << 1000u << 1u << false << 0u << 0u;
    }

    void fileNameRules()
    {
        QFETCH(QString, name);
        QFETCH(uint, rotationSize);
        QFETCH(uint, backups);
        QFETCH(bool, accepted);
        QFETCH(uint, storedSize);
        QFETCH(uint, storedBackups);
        const QString previous = m_dir + QStringLiteral("/previous.log");
        QVERIFY(m_logger->setLogFileName(previous, 5000, 2));

        const QString path = m_dir + QLatin1Char('/') + name;
        if (!accepted) {
            QTest::ignoreMessage(
                QtWarningMsg,
                qPrintable(QStringLiteral("Name of log-file not ending with '.log' \"%1\" role \"main\"").arg(path)));
        }
        QCOMPARE(m_logger->setLogFileName(path, rotationSize, backups), accepted);
        if (accepted) {
            QCOMPARE(sink()->getLogFileName(), path);
            QCOMPARE(sink()->getLogFileRotationSize(), storedSize);
            QCOMPARE(sink()->getLogFileMaxNumber(), storedBackups);
        } else {
            // The previous file stays in use.
            QVERIFY(!QFile::exists(path));
            QCOMPARE(sink()->getLogFileName(), previous);
            QCOMPARE(sink()->getLogFileRotationSize(), 5000u);
            QVERIFY(sink()->isLogFileOpen());
        }
    }

    void openFailureIsReportedOnce()
    {
        const QString path = m_dir + QStringLiteral("/missing/Zelqnet.log");
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("Open log-file failed! \"%1\" role \"main\"").arg(path)));
        QVERIFY(!m_logger->setLogFileName(path, 20971520, 1));
        QVERIFY(!sink()->isLogFileOpen());
        // Records are dropped silently from then on.
        QTLOG_ERROR(QStringLiteral("dropped"));
        sink()->slotCheckLogFileActivity();
        sink()->checkLogFileRolling();
        QVERIFY(!QFile::exists(path));
        // A later name opens a file again.
        QVERIFY(m_logger->setLogFileName(m_log, 20971520, 1));
        QTLOG_ERROR(QStringLiteral("written"));
        QVERIFY(linesOf(m_log).last().contains(QStringLiteral("[E] written")));
    }

    void startLineIsTriedOnce_data()
    {
        QTest::addColumn<bool>("onAtFirstOpen");
        QTest::newRow("file log on at the first open") << true;
        QTest::newRow("file log off at the first open") << false;
    }

    void startLineIsTriedOnce()
    {
        QFETCH(bool, onAtFirstOpen);
        ENABLE_LOG_SINK_FILE = onAtFirstOpen;
        QVERIFY(m_logger->setLogFileName(m_log, 20971520, 1));
        ENABLE_LOG_SINK_FILE = true;
        const QString second = m_dir + QStringLiteral("/second.log");
        QVERIFY(m_logger->setLogFileName(second, 20971520, 1));
        if (onAtFirstOpen) {
            QCOMPARE(linesOf(m_log).size(), 1);
            QVERIFY(QRegularExpression(QStringLiteral("^%1 \\[[0-9a-f]{16}\\] \\[-\\] Start file-log 'main'$")
                                           .arg(QString::fromLatin1(TS_RX)))
                        .match(linesOf(m_log).first())
                        .hasMatch());
        } else {
            QCOMPARE(readAll(m_log), QByteArray());
        }
        QCOMPARE(readAll(second), QByteArray());
    }

    // While the file log is off nothing reaches the file, so no check finds
    // activity and nothing is rolled, though the file is over the size.
    void nothingWrittenWhileSwitchedOff()
    {
        writeFile(m_log, QByteArray(300, 'x') + '\n');
        ENABLE_LOG_SINK_FILE = false;
        sink()->setActivityCheckInterval(20);
        QVERIFY(m_logger->setLogFileName(m_log, 100, 1));
        ENABLE_LOG_LEVELS = allLevels(true);
        for (int i = 0; i < 5; ++i) {
            QTLOG_ERROR(QStringLiteral("not written %1").arg(i));
            QTLOG_DEBUG(QStringLiteral("not written either"));
            sink()->slotCheckLogFileActivity();
        }
        QCOMPARE(QFileInfo(m_log).size(), 301);
        QVERIFY(!QFile::exists(sink()->backupFileName(1)));

        // The chain of checks went on meanwhile: the first write after the
        // switch is turned on leads to the rolling.
        ENABLE_LOG_SINK_FILE = true;
        QTLOG_ERROR(QStringLiteral("now written"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(sink()->backupFileName(1)), 30000);
    }

    void rollingKeepsTheBackups_data()
    {
        QTest::addColumn<uint>("backups");
        QTest::newRow("the client's single backup") << 1u;
        QTest::newRow("three backups") << 3u;
    }

    void rollingKeepsTheBackups()
    {
        QFETCH(uint, backups);
        QVERIFY(m_logger->setLogFileName(m_log, 100, backups));
        QCOMPARE(sink()->backupFileName(1), m_dir + QStringLiteral("/Zelqnet_01.log"));
        for (uint n = 1; n <= backups; ++n)
            writeFile(sink()->backupFileName(n), QStringLiteral("backup %1\n").arg(n).toLatin1());

        debugMessages.clear();
        previousHandler = qInstallMessageHandler(captureDebug);
        ENABLE_CONSOLE_LOG_FILE_STATE = true;
        QTLOG_ERROR(QString(120, QLatin1Char('a')));
        const qint64 sizeBefore = QFileInfo(m_log).size();
        QVERIFY(sizeBefore >= 100);
        // Reaching the size rolls nothing yet; the next check does.
        QVERIFY(QFile::exists(m_log) && readAll(sink()->backupFileName(1)) == "backup 1\n");
        sink()->slotCheckLogFileActivity();
        qInstallMessageHandler(previousHandler);

        const QStringList old = linesOf(sink()->backupFileName(1));
        QCOMPARE(old.size(), 3);
        QVERIFY(old.at(0).endsWith(QStringLiteral("[-] Start file-log 'main'")));
        QVERIFY(old.at(1).contains(QStringLiteral("[E] aaaa")));
        QVERIFY2(
            old.at(2).endsWith(
                QStringLiteral("[-] Current log-file 'main' size=%1 (rotation-size=100) --> rolling").arg(sizeBefore)),
            qPrintable(old.at(2)));
        for (uint n = 2; n <= backups; ++n)
            QCOMPARE(readAll(sink()->backupFileName(n)), QStringLiteral("backup %1\n").arg(n - 1).toLatin1());
        QVERIFY(!QFile::exists(sink()->backupFileName(backups + 1)));

        const QStringList fresh = linesOf(m_log);
        QCOMPARE(fresh.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("\\[-\\] Log-file 'main' rolling done \\(time elapsed: \\d+ ms\\)$"))
                     .match(fresh.first())
                     .hasMatch(),
                 qPrintable(fresh.first()));
        QCOMPARE(modeOf(m_log), 0600);

        const QString last = sink()->backupFileName(backups);
        QVERIFY(debugMessages.contains(QStringLiteral("Removed \"%1\"").arg(last)));
        QVERIFY(debugMessages.contains(QStringLiteral("Moved \"%1\" to \"%2\"").arg(m_log, sink()->backupFileName(1))));
        QVERIFY(debugMessages.contains(QStringLiteral("Current log-file: \"%1\" role \"main\"").arg(m_log)));
    }

    // A quiet file over the size is left alone until something is written.
    void rollingOnlyAfterAWrite()
    {
        writeFile(m_log, QByteArray(200, 'x') + '\n');
        ENABLE_LOG_SINK_FILE = false;
        QVERIFY(m_logger->setLogFileName(m_log, 100, 1));
        ENABLE_LOG_SINK_FILE = true;
        sink()->slotCheckLogFileActivity();
        QVERIFY(!QFile::exists(sink()->backupFileName(1)));
        QTLOG_ERROR(QStringLiteral("small"));
        sink()->slotCheckLogFileActivity();
        QVERIFY(QFile::exists(sink()->backupFileName(1)));
        QVERIFY(readAll(sink()->backupFileName(1)).startsWith(QByteArray(200, 'x')));
    }

    // Below the size a check after a write rolls nothing.
    void noRollingBelowTheSize()
    {
        QVERIFY(m_logger->setLogFileName(m_log, 100000, 1));
        QTLOG_ERROR(QStringLiteral("short"));
        sink()->slotCheckLogFileActivity();
        QVERIFY(!QFile::exists(sink()->backupFileName(1)));
        QCOMPARE(linesOf(m_log).size(), 2);
    }

    // A backup that can be neither removed nor replaced (a folder in its
    // place) is reported, the rolling goes on, the log file is reopened and
    // keeps growing, and the next check after a write tries again.
    void rollingThatCannotMoveTheFile()
    {
        QVERIFY(m_logger->setLogFileName(m_log, 100, 1));
        const QString backup = sink()->backupFileName(1);
        QVERIFY(QDir().mkpath(backup + QStringLiteral("/in-the-way")));
        QTLOG_ERROR(QString(120, QLatin1Char('a')));

        for (int round = 0; round < 2; ++round) {
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("ERROR: Remove \"%1\"").arg(backup)));
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable(QStringLiteral("ERROR: Move \"%1\" to \"%2\"").arg(m_log, backup)));
            sink()->slotCheckLogFileActivity();
            QVERIFY(sink()->isLogFileOpen());
            QVERIFY(QFileInfo(backup).isDir());
            const QStringList lines = linesOf(m_log);
            QVERIFY2(lines.last().contains(QStringLiteral("rolling done")), qPrintable(lines.last()));
            QVERIFY(lines.at(lines.size() - 2).contains(QStringLiteral("--> rolling")));
            QTLOG_ERROR(QStringLiteral("still here %1").arg(round));
            QVERIFY(linesOf(m_log).last().contains(QStringLiteral("still here %1").arg(round)));
        }

        // Once the way is clear the next check rolls for real.
        QVERIFY(QDir(backup).removeRecursively());
        QTLOG_ERROR(QStringLiteral("last line of the old file"));
        sink()->slotCheckLogFileActivity();
        QVERIFY(QFileInfo(backup).isFile());
        QVERIFY(readAll(backup).contains("still here 1"));
        QCOMPARE(linesOf(m_log).size(), 1);
    }

    // The real chain of timed checks rolls the file after a write, and keeps
    // rolling as writes go on.
    void rollingByTheTimedCheck()
    {
        sink()->setActivityCheckInterval(20);
        QVERIFY(m_logger->setLogFileName(m_log, 100, 1));
        QTLOG_ERROR(QString(150, QLatin1Char('b')));
        QVERIFY(!QFile::exists(sink()->backupFileName(1)));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(sink()->backupFileName(1)), 30000);
        QVERIFY(readAll(sink()->backupFileName(1)).contains(QByteArray(150, 'b')));

        QTLOG_ERROR(QString(150, QLatin1Char('c')));
        QTRY_VERIFY_WITH_TIMEOUT(readAll(sink()->backupFileName(1)).contains(QByteArray(150, 'c')), 30000);
        QVERIFY(!QFile::exists(sink()->backupFileName(2)));
        QVERIFY(linesOf(m_log).first().contains(QStringLiteral("rolling done")));
    }
};

QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_logfile.moc"
