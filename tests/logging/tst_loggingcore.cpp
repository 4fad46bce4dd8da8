/*
 * Sends logging statements into the logger and checks what comes out at its record signal, its
 * file sinks and its signal sink. Before each test, init() resets the global switches, creates a
 * fresh logger and connects a recorder to it; cleanup() takes this down again, so a switch flipped
 * by one test does not leak into the next. Records made on the test's own thread can be checked as
 * soon as the statement returns. Records made on a worker thread arrive only once the test runs
 * its event loop, so those checks wait for them.
 */
#include "logtestsupport.h"
#include "core/simpleqtlogger.h"
#include "core/sinkfilelog.h"
#include "core/sinksignallog.h"
#include "testenv.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

using namespace simpleqtlogger;

namespace {

// Compared exactly with the file name in the records, so moving or renaming the source file means
// changing this string too.
const char THIS_FILE[] = "tests/logging/tst_loggingcore.cpp";
// Parses the time in a record back into a QDateTime. The milliseconds matter, because the tests
// compare that time with clock readings taken just before and after the call.
const QString TS_FORMAT = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");

// Statements of every level from one place, so the record's function name is
// known.
void logAt(LogLevel level, const QString &text, unsigned int *line)
{
    // clang-format off
    switch (level) {
    // The assignment and the statement must share one source line: __LINE__ then gives the very
    // number the statement records. Wrapping a case over two lines would make the line number
    // check fail.
    case LogLevel_FATAL: *line = __LINE__; QTLOG_FATAL(text); break;
    case LogLevel_ERROR: *line = __LINE__; QTLOG_ERROR(text); break;
    case LogLevel_WARNING: *line = __LINE__; QTLOG_WARNING(text); break;
    case LogLevel_NOTE: *line = __LINE__; QTLOG_NOTE(text); break;
    case LogLevel_INFO: *line = __LINE__; QTLOG_INFO(text); break;
    case LogLevel_DEBUG: *line = __LINE__; QTLOG_DEBUG(text); break;
    default: break;
    }
    // clang-format on
}

// Line numbers of the trace statements by depth: 0 for outermost(), 1 for middle(), 2 for
// innermost(). Each call fills them in again.
unsigned int traceLine[3];

void innermost(const std::function<void()> &inside)
{
    // The +1 names the next line, so the trace statement has to stay directly below. Even a
    // comment put between the two would shift the number.
    traceLine[2] = __LINE__ + 1;
    QTLOG_FUNCTION;
    // Runs while the traces of all three functions are still open. Their exits are logged
    // afterwards, innermost first, as the functions return.
    inside();
}

void middle(const std::function<void()> &inside)
{
    traceLine[1] = __LINE__ + 1;
    QTLOG_FUNCTION;
    innermost(inside);
}

void outermost(const std::function<void()> &inside)
{
    traceLine[0] = __LINE__ + 1;
    QTLOG_FUNCTION;
    middle(inside);
}

// Being a function of its own, it gives the worker's records a known name, and both its entry and
// its exit are logged before the thread ends.
void tracedOnWorker()
{
    QTLOG_FUNCTION;
}

// Counts how often the argument of a logging statement was really evaluated.
int evaluations = 0;
QString countedText()
{
    ++evaluations;
    return QStringLiteral("built");
}

} // namespace

class TestLoggingCore : public QObject
{
    Q_OBJECT

    QPointer<SimpleQtLogger> m_logger;
    // Owned by the test: made in init() and deleted in cleanup(), ahead of the logger.
    LogRecorder *m_recorder = nullptr;

private slots:
    // Qt Test runs this before every test function and again before every data row, so each row
    // starts with a new logger and an empty recorder.
    void init()
    {
        resetLogSwitches();
        ENABLE_CONSOLE_LOG_FILE_STATE = false;
        m_logger = SimpleQtLogger::createInstance(this);
        m_recorder = new LogRecorder;
        // With the default connection type the slot runs at once for a signal emitted on the
        // recorder's thread, and is queued to that thread's event loop for one emitted elsewhere.
        connect(m_logger.data(), &SimpleQtLogger::signalLog, m_recorder, &LogRecorder::slotLog);
    }

    void cleanup()
    {
        delete m_recorder;
        m_recorder = nullptr;
        // createInstanceReplacesTheLogger() has already deleted the logger by now. The QPointer is
        // null in that case, and deleting null does nothing.
        delete m_logger.data();
        resetLogSwitches();
    }

    // FUNCTION and INTERNAL have no row because logAt() has no statement for them and would leave
    // the recorder empty.
    void statementsCarryTheRecord_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("FATAL") << int(LogLevel_FATAL);
        QTest::newRow("ERROR") << int(LogLevel_ERROR);
        QTest::newRow("WARNING") << int(LogLevel_WARNING);
        QTest::newRow("NOTE") << int(LogLevel_NOTE);
        QTest::newRow("INFO") << int(LogLevel_INFO);
        QTest::newRow("DEBUG") << int(LogLevel_DEBUG);
    }

    void statementsCarryTheRecord()
    {
        QFETCH(int, level);
        ENABLE_LOG_LEVELS = allLevels(true);
        const QDateTime before = QDateTime::currentDateTime();
        unsigned int line = 0;
        logAt(LogLevel(level), QStringLiteral("text of the call"), &line);
        const QDateTime after = QDateTime::currentDateTime();

        QCOMPARE(m_recorder->records.size(), 1);
        const LogRecord r = m_recorder->records.first();
        QCOMPARE(int(r.level), level);
        QCOMPARE(r.text, QStringLiteral("text of the call"));
        QCOMPARE(r.functionName, QStringLiteral("logAt"));
        QCOMPARE(r.fileName, QString::fromLatin1(THIS_FILE));
        QCOMPARE(r.lineNumber, line);
        QCOMPARE(r.tid, SimpleQtLogger::threadId());
        const QDateTime ts = QDateTime::fromString(r.ts, TS_FORMAT);
        QVERIFY2(ts.isValid(), qPrintable(r.ts));
        // The time must lie between the two clock readings, with one millisecond of slack at the
        // lower end: if before ends in .100, a record at .099 still passes and one at .098 does
        // not.
        QVERIFY(ts >= before.addMSecs(-1) && ts <= after);
    }

    // The statement has to test the level before it touches its argument. The counter therefore
    // stays at 0 while DEBUG is off, and reaches exactly 1 when it is on, which also rules out a
    // second evaluation.
    void switchedOffStatementBuildsNoText()
    {
        ENABLE_LOG_LEVELS.logLevel_DEBUG = false;
        evaluations = 0;
        QTLOG_DEBUG(countedText());
        QCOMPARE(evaluations, 0);
        QVERIFY(m_recorder->records.isEmpty());

        ENABLE_LOG_LEVELS.logLevel_DEBUG = true;
        QTLOG_DEBUG(countedText());
        QCOMPARE(evaluations, 1);
        QCOMPARE(m_recorder->texts(), QStringList{QStringLiteral("built")});
    }

    void threadIdIsSixteenHexDigits()
    {
        const QString tid = SimpleQtLogger::threadId();
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(tid).hasMatch(), qPrintable(tid));
        // Reading the digits back in base 16 must give the thread handle itself, so the text is
        // the zero-padded number: 0x7f0011223344 becomes 00007f0011223344.
        QCOMPARE(tid.toULongLong(nullptr, 16), quint64(quintptr(QThread::currentThreadId())));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
                    .match(SimpleQtLogger::timeStamp())
                    .hasMatch());
    }

    // A record made on another thread reaches the sinks through the GUI
    // thread's event loop with the id and time of the thread that made it.
    void workerRecordReachesTheSinksWithItsThreadId()
    {
        const QString dir = TestEnv::scratchDir(QStringLiteral("logcore-worker"));
        const QString logFile = dir + QStringLiteral("/Zelqnet.log");
        ENABLE_LOG_LEVELS = allLevels(true);
        ENABLE_LOG_SINK_SIGNAL = true;
        // Each sink has a level set of its own that drops DEBUG by default, so switching the level
        // on globally would not be enough to get the record through.
        m_logger->setLogLevels_file(allLevels(true));
        m_logger->setLogLevels_signal(allLevels(true));
        QVERIFY(m_logger->setLogFileName(logFile, 20971520, 1));
        QSignalSpy lines(m_logger->sinkSignalLog(), &SinkSignalLog::signalLogMessage);

        QString workerTid;
        QDateTime before, after;
        // The lambda writes to local variables of the test by reference. They are read only after
        // wait() has seen the thread end, so no lock is needed.
        QThread *worker = QThread::create([&] {
            workerTid = SimpleQtLogger::threadId();
            before = QDateTime::currentDateTime();
            QTLOG_DEBUG(QStringLiteral("answer from the worker"));
            after = QDateTime::currentDateTime();
        });
        worker->start();
        // wait() blocks without running the event loop, so the worker's record cannot be delivered
        // meanwhile. The check for an empty recorder below relies on this.
        QVERIFY(worker->wait(30000));
        delete worker;

        // Nothing arrives before the GUI thread returns to its event loop.
        QVERIFY(m_recorder->records.isEmpty());
        // The QTRY macro processes events while it waits, and that is what delivers the queued
        // record.
        QTRY_COMPARE_WITH_TIMEOUT(m_recorder->records.size(), 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(lines.size(), 1, 30000);

        const LogRecord r = m_recorder->records.first();
        // Without two different ids the next check could not tell the worker's id from that of the
        // delivering thread.
        QVERIFY(workerTid != SimpleQtLogger::threadId());
        QCOMPARE(r.tid, workerTid);
        QCOMPARE(int(r.level), int(LogLevel_DEBUG));
        const QDateTime ts = QDateTime::fromString(r.ts, TS_FORMAT);
        // The window was measured on the worker, so a time taken at delivery would fall outside
        // it.
        QVERIFY(ts >= before.addMSecs(-1) && ts <= after);
        // Argument 0 of the signal is the level, argument 1 the formatted line.
        const QString line = lines.first().at(1).toString();
        QVERIFY2(
            line.startsWith(r.ts + QStringLiteral(" [") + workerTid + QStringLiteral("] [D] answer from the worker")),
            qPrintable(line));

        // The logger is still alive here, so the line has to reach the file without waiting for
        // the logger to be destroyed.
        QFile file(logFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(file.readAll());
        QVERIFY2(content.contains(QStringLiteral("[%1] [D] answer from the worker").arg(workerTid)),
                 qPrintable(content));
    }

    // Runs the same three nested calls twice, first with a traced worker inside and then with
    // nothing inside. Equal marks from both runs show that the worker did not disturb this
    // thread's depth and that the depth returned to zero in between.
    void functionTraceIsNestedPerThread()
    {
        ENABLE_LOG_LEVELS = allLevels(true);
        QString workerTid;
        outermost([&] {
            // The same counting starts afresh on another thread while this
            // one is three levels deep.
            QThread *worker = QThread::create([&] {
                workerTid = SimpleQtLogger::threadId();
                tracedOnWorker();
            });
            worker->start();
            QVERIFY(worker->wait(30000));
            delete worker;
        });
        outermost([] {});

        const QList<LogRecord> mine = m_recorder->ofThread(SimpleQtLogger::threadId());
        QStringList texts, functions;
        for (const LogRecord &r : mine) {
            QCOMPARE(int(r.level), int(LogLevel_FUNCTION));
            QCOMPARE(r.fileName, QString::fromLatin1(THIS_FILE));
            texts << r.text;
            functions << r.functionName;
        }
        // An entry is a backslash and an exit a slash, preceded by one dot for each trace already
        // open around it. The innermost function sits inside two others and so gets two dots.
        const QStringList once = {QStringLiteral("\\"),  QStringLiteral(".\\"), QStringLiteral("..\\"),
                                  QStringLiteral("../"), QStringLiteral("./"),  QStringLiteral("/")};
        QCOMPARE(texts, once + once);
        QCOMPARE(functions.mid(0, 6),
                 QStringList({"outermost", "middle", "innermost", "innermost", "middle", "outermost"}));
        // Entry and exit both carry the line of the trace statement, not that of the closing
        // brace: records 2 and 3 are the entry and exit of innermost().
        QCOMPARE(mine.at(0).lineNumber, traceLine[0]);
        QCOMPARE(mine.at(2).lineNumber, traceLine[2]);
        QCOMPARE(mine.at(3).lineNumber, traceLine[2]);

        // The worker's two records are still queued at this point and arrive while the macro runs
        // the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(m_recorder->ofThread(workerTid).size(), 2, 30000);
        const QList<LogRecord> theirs = m_recorder->ofThread(workerTid);
        QCOMPARE(theirs.at(0).text, QStringLiteral("\\"));
        QCOMPARE(theirs.at(1).text, QStringLiteral("/"));
        QCOMPARE(theirs.at(0).functionName, QStringLiteral("tracedOnWorker"));
    }

    // The nextEntry column is the mark of one more trace made afterwards with everything switched
    // on. It reveals the depth the row left behind: no dots for zero, two dots when two entries
    // were logged but their exits were not.
    void functionTraceSwitches_data()
    {
        QTest::addColumn<bool>("stackTrace");
        QTest::addColumn<bool>("functionAtEntry");
        QTest::addColumn<bool>("functionAtExit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("nextEntry");
        QTest::newRow("marks with a text")
            << true << true << true << "hello" << QStringList{"\\ hello", ".\\ hello", "./ hello", "/ hello"} << "\\";
        // Without marks an exit has nothing to show, so two nested traces give two lines instead
        // of four, and the depth is zero afterwards.
        QTest::newRow("no marks: text once, no exit")
            << false << true << true << "hello" << QStringList{"hello", "hello"} << "\\";
        QTest::newRow("no marks, empty text") << false << true << true << "" << QStringList{"", ""} << "\\";
        QTest::newRow("level off") << true << false << false << "hello" << QStringList{} << "\\";
        // Entry and exit decide each at its own moment: exits that were not
        // logged leave the depth where the entries put it.
        QTest::newRow("level off before the exit") << true << true << false << "" << QStringList{"\\", ".\\"} << "..\\";
    }

    void functionTraceSwitches()
    {
        QFETCH(bool, stackTrace);
        QFETCH(bool, functionAtEntry);
        QFETCH(bool, functionAtExit);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QFETCH(QString, nextEntry);
        ENABLE_FUNCTION_STACK_TRACE = stackTrace;
        ENABLE_LOG_LEVELS.logLevel_FUNCTION = functionAtEntry;
        {
            // Both objects live until the closing brace and are destroyed in reverse order, so the
            // exit of inner is logged before that of outer.
            SimpleQtLoggerFunc outer(text, QStringLiteral("outer"), QStringLiteral("src/a.cpp"), 1);
            SimpleQtLoggerFunc inner(text, QStringLiteral("inner"), QStringLiteral("src/a.cpp"), 2);
            // Switched after both entries and before both destructors, so only the exits see the
            // new value.
            ENABLE_LOG_LEVELS.logLevel_FUNCTION = functionAtExit;
        }
        QCOMPARE(m_recorder->texts(), expected);

        ENABLE_FUNCTION_STACK_TRACE = true;
        ENABLE_LOG_LEVELS.logLevel_FUNCTION = true;
        // Drops the records of the row itself, so that index 0 below is the entry of the extra
        // trace.
        m_recorder->records.clear();
        {
            SimpleQtLoggerFunc again(QString(), QStringLiteral("again"), QString(), 3);
        }
        // value(0) gives an empty string when nothing was recorded, so the test fails with a
        // comparison instead of reading past the end.
        QCOMPARE(m_recorder->texts().value(0), nextEntry);
    }

    void logWithoutFileNameGivesAnEmptyOne()
    {
        // Calls log() directly in order to pass a null file name. The comparison with QString()
        // accepts a null or an empty string, as Qt treats the two as equal.
        m_logger->log(QStringLiteral("t"), LogLevel_INFO, QStringLiteral("f"), nullptr, 9);
        QCOMPARE(m_recorder->records.size(), 1);
        QCOMPARE(m_recorder->records.first().fileName, QString());
        QCOMPARE(m_recorder->records.first().lineNumber, 9u);
    }

    void unknownRoleChangesNothing()
    {
        const QString dir = TestEnv::scratchDir(QStringLiteral("logcore-role"));
        // Distinct from every sink's default set.
        ENABLE_LOG_LEVELS.logLevel_DEBUG = true;
        ENABLE_LOG_LEVELS.logLevel_NOTE = false;
        // For a role without a sink the getter falls back to the global level set. The syslog
        // getter below gives the same answer.
        QCOMPARE(m_logger->getLogLevels_file(QStringLiteral("other")), ENABLE_LOG_LEVELS);
        QVERIFY(m_logger->getLogLevels_file() != ENABLE_LOG_LEVELS);
        QCOMPARE(m_logger->getLogLevels_syslog(), ENABLE_LOG_LEVELS);

        QVERIFY(!m_logger->setLogFileName(QStringLiteral("other"), dir + QStringLiteral("/other.log"), 1000, 1));
        QVERIFY(!QFile::exists(dir + QStringLiteral("/other.log")));
        QVERIFY(!m_logger->sinkFileLog(QStringLiteral("other")));
        QVERIFY(!m_logger->addLogFilter_file(QStringLiteral("other"), QRegularExpression(QStringLiteral("x"))));
        m_logger->setLogLevels_file(QStringLiteral("other"), allLevels(false));
        m_logger->setLogFormat_file(QStringLiteral("other"), QStringLiteral("a"), QStringLiteral("b"));
        // Asked again because the two setters above must not create the missing sink as a side
        // effect.
        QVERIFY(!m_logger->sinkFileLog(QStringLiteral("other")));
        QVERIFY(!m_logger->addLogFilter_syslog(QRegularExpression(QStringLiteral("x"))));
    }

    // The same four calls succeed with a valid pattern, so each refusal comes from the pattern and
    // not from the sink.
    void invalidFiltersAreRefused()
    {
        const QRegularExpression bad(QStringLiteral("(unclosed"));
        const QRegularExpression good(QStringLiteral("ok"));
        QVERIFY(!m_logger->addLogFilter_file(bad));
        QVERIFY(!m_logger->addLogFilter_console(bad));
        QVERIFY(!m_logger->addLogFilter_qDebug(bad));
        QVERIFY(!m_logger->addLogFilter_signal(bad));
        QVERIFY(m_logger->addLogFilter_file(good));
        QVERIFY(m_logger->addLogFilter_console(good));
        QVERIFY(m_logger->addLogFilter_qDebug(good));
        QVERIFY(m_logger->addLogFilter_signal(good));
    }

    // Adding a role that exists keeps its sink and its one connection; a new
    // role gets a sink and a file of its own.
    void fileSinkRoles()
    {
        const QString dir = TestEnv::scratchDir(QStringLiteral("logcore-roles"));
        SinkFileLog *main = m_logger->sinkFileLog();
        QVERIFY(main);
        m_logger->addSinkFileLog(QStringLiteral("main"));
        // "main" is also the role meant when none is named, so both lookups must give the same
        // sink.
        QCOMPARE(m_logger->sinkFileLog(QStringLiteral("main")), main);
        m_logger->addSinkFileLog(QStringLiteral("second"));
        QVERIFY(m_logger->sinkFileLog(QStringLiteral("second")));

        ENABLE_LOG_SINK_FILE = true;
        m_logger->setLogLevels_file(QStringLiteral("second"), allLevels(true));
        // The first format is for ordinary records, the second for the logger's internal ones. The
        // start line is internal and therefore appears without a level letter.
        m_logger->setLogFormat_file(QStringLiteral("second"), QStringLiteral("<LL> <TEXT>"), QStringLiteral("<TEXT>"));
        QVERIFY(m_logger->setLogFileName(dir + QStringLiteral("/main.log"), 1000000, 1));
        QVERIFY(m_logger->setLogFileName(QStringLiteral("second"), dir + QStringLiteral("/second.log"), 1000000, 1));
        QTLOG_ERROR(QStringLiteral("one record"));
        ENABLE_LOG_LEVELS.logLevel_DEBUG = true;
        QTLOG_DEBUG(QStringLiteral("detail"));

        // Skipping empty parts drops the piece behind the last newline. A file that cannot be
        // opened gives an empty list, which the comparisons then report.
        auto lines = [](const QString &path) {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        };
        const QStringList mainLines = lines(dir + QStringLiteral("/main.log"));
        // The start line, then exactly one line for the record; the default
        // level set of "main" drops DEBUG.
        QCOMPARE(mainLines.size(), 2);
        QVERIFY(mainLines.at(0).endsWith(QStringLiteral("[-] Start file-log 'main'")));
        QVERIFY(mainLines.at(1).contains(QStringLiteral("[E] one record (fileSinkRoles@")));
        QCOMPARE(lines(dir + QStringLiteral("/second.log")),
                 QStringList({"Start file-log 'second'", "E one record", "D detail"}));
    }

    void signalSinkReachesAConnectedReceiver()
    {
        ENABLE_LOG_SINK_SIGNAL = true;
        LogLineReceiver receiver;
        // A string-based connection is looked up by its text at run time, so the signature has to
        // spell the types with their namespace. Being direct, it delivers the line before the
        // statement returns.
        QVERIFY(m_logger->connectSinkSignalLog(&receiver, SLOT(take(simpleqtlogger::LogLevel, QString)),
                                               Qt::DirectConnection));
        // Must come before the failing connect, whose warning it expects. The test also fails if
        // that warning does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No such slot")));
        QVERIFY(!m_logger->connectSinkSignalLog(&receiver, SLOT(missing(QString)), Qt::AutoConnection));
        // Keep this directly above the statement, whose line number it predicts.
        const unsigned int line = __LINE__ + 1;
        QTLOG_WARNING(QStringLiteral("  careful  "));
        QCOMPARE(receiver.lines.size(), 1);
        // Only the end is compared, since the time and thread id in front vary. The blanks around
        // the word must be gone.
        QVERIFY2(receiver.lines.first().endsWith(QStringLiteral("[W] careful (signalSinkReachesAConnectedReceiver@") +
                                                 QString::fromLatin1(THIS_FILE) + QLatin1Char(':') +
                                                 QString::number(line) + QLatin1Char(')')),
                 qPrintable(receiver.lines.first()));
        QCOMPARE(receiver.levels.first(), LogLevel_WARNING);

        // The switch is consulted for each record, so turning it off silences a receiver that
        // stays connected.
        ENABLE_LOG_SINK_SIGNAL = false;
        QTLOG_WARNING(QStringLiteral("unseen"));
        QCOMPARE(receiver.lines.size(), 1);
    }

    void createInstanceReplacesTheLogger()
    {
        // These pointers turn null when their objects are destroyed, which shows that the old
        // logger goes away together with its file sink.
        QPointer<SimpleQtLogger> first = m_logger;
        QPointer<SinkFileLog> firstSink = first->sinkFileLog();
        m_logger = SimpleQtLogger::createInstance(this);
        QVERIFY(first.isNull());
        QVERIFY(firstSink.isNull());
        QCOMPARE(SimpleQtLogger::getInstance(), m_logger.data());
        delete m_logger.data();
        QCOMPARE(SimpleQtLogger::getInstance(), static_cast<SimpleQtLogger *>(nullptr));
        // Without a logger the statements still do no harm.
        ENABLE_LOG_LEVELS.logLevel_FUNCTION = true;
        QTLOG_ERROR(QStringLiteral("no logger yet"));
        {
            // The block ends the trace at once, so the exit too is tried without a logger.
            QTLOG_FUNCTION;
        }
    }

    void levelSetsCompareByValue()
    {
        EnableLogLevels a;
        EnableLogLevels b = a;
        QCOMPARE(a, b);
        QVERIFY(a.enabled(LogLevel_INTERNAL));
        QVERIFY(!a.enabled(LogLevel_DEBUG) && !a.enabled(LogLevel_FUNCTION));
        // Values outside the known levels must count as off instead of reading some other switch.
        QVERIFY(!a.enabled(LogLevel(8)) && !a.enabled(LogLevel(-1)));
        // Changing the copy must leave the first set as it was; the assignment further down then
        // carries the new switch over.
        b.logLevel_FUNCTION = true;
        QVERIFY(a != b);
        a = b;
        QVERIFY(a.enabled(LogLevel_FUNCTION));
    }
};

// Supplies main() with a QCoreApplication, which is enough for the event loop the worker tests
// need and requires no display. The moc include follows because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_GUILESS_MAIN(TestLoggingCore)
#include "tst_loggingcore.moc"
