/*
 * Checks how the sinks turn a record into output: format tokens, trimming, colours, level sets,
 * filters and the global switches. Most tests call a sink's slot directly with a fixed time and
 * thread id, so the expected line can be written out in full; a few go through the logger to see
 * which sinks it feeds. For the console, init() directs the sink into a memory buffer, which is
 * cleared and rewound before a new record is measured. The switches are global, so they are reset
 * both before and after each test.
 */
#include "logtestsupport.h"
#include "core/simpleqtlogger.h"
#include "core/sinkconsolelog.h"
#include "core/sinkqdebuglog.h"
#include "core/sinksignallog.h"

#include <QBuffer>
#include <QPointer>
#include <QtTest>

using namespace simpleqtlogger;

namespace {

const QString TS = QStringLiteral("2024-01-02 03:04:05.678");
// The two halves differ, so the short form <TID32>, the last eight digits 11223344, cannot be
// confused with the full id.
const QString TID = QStringLiteral("00007f0011223344");


} // namespace

class TestLogSinks : public QObject
{
    Q_OBJECT

    QPointer<SimpleQtLogger> m_logger;
    // Takes the place of the terminal. As a member it outlives the logger of each test, whose
    // console sink writes to it.
    QBuffer m_console;

    // Sends one record straight to the console sink, past the logger and its global level set, and
    // returns just the bytes this record produced. An empty result means that the sink dropped it.
    QByteArray consoleBytes(LogLevel level, const QString &text)
    {
        m_console.buffer().clear();
        // Clearing the bytes does not move the write position. Without the rewind the next line
        // would start where the last one ended and leave a gap in front of it.
        m_console.seek(0);
        m_logger->sinkConsoleLog()->slotLog(TS, TID, text, level, QStringLiteral("slot_startFinish"),
                                            QStringLiteral("src/mainwindow.cpp"), 42);
        return m_console.buffer();
    }

private slots:
    void init()
    {
        resetLogSwitches();
        ENABLE_LOG_SINK_CONSOLE = true;
        m_logger = SimpleQtLogger::createInstance(this);
        m_logger->setLogLevels_console(allLevels(true));
        // Goes back to the buffer's own, now empty, storage, which discards the output of the
        // previous test. QBuffer accepts this only while closed, so cleanup() has to close it.
        m_console.setBuffer(nullptr);
        QVERIFY(m_console.open(QIODevice::ReadWrite));
        m_logger->sinkConsoleLog()->setOutputDevice(&m_console);
    }

    void cleanup()
    {
        // The logger goes first, so that its console sink is gone before the device it writes to
        // is closed.
        delete m_logger.data();
        m_console.close();
        resetLogSwitches();
    }

    // In the coloured rows the level word gets background, foreground and bold, and the text after
    // it only the foreground: for FATAL, 40 is a black background, 33 yellow and 1 bold. A reset
    // ends the line so that the colour does not run on in the terminal.
    void consoleLineOfEachLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("color");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray reset = "\033[0m";
        QTest::newRow("FATAL colour") << int(LogLevel_FATAL) << true
                                      << "\033[0;40;33;1mFATAL\033[0;33m: text" + reset + "\n";
        QTest::newRow("ERROR colour") << int(LogLevel_ERROR) << true
                                      << "\033[0;47;31;1mERROR\033[0;31m: text" + reset + "\n";
        QTest::newRow("WARNING colour") << int(LogLevel_WARNING) << true
                                        << "\033[0;40;36;1mWARNING\033[0;36m: text" + reset + "\n";
        // The text of a note has no colour of its own. The reset already follows the level word,
        // so none is needed at the end.
        QTest::newRow("NOTE colour") << int(LogLevel_NOTE) << true << QByteArray("\033[0;40;37;1mNOTE\033[0m: text\n");
        QTest::newRow("INFO colour") << int(LogLevel_INFO) << true << QByteArray("text\n");
        QTest::newRow("DEBUG colour") << int(LogLevel_DEBUG) << true
                                      << "\033[0;47;35;1mDEBUG\033[0;35m: text" + reset + "\n";
        // A trace line has no level word and shows the function name instead.
        QTest::newRow("FUNCTION colour") << int(LogLevel_FUNCTION) << true
                                         << "\033[0;32mtext (slot_startFinish)" + reset + "\n";
        // Internal records use their own format with time and thread id and are not coloured, so
        // this row and its plain counterpart expect the same bytes.
        QTest::newRow("INTERNAL colour") << int(LogLevel_INTERNAL) << true
                                         << QByteArray("2024-01-02 03:04:05.678 [00007f0011223344] [-] text\n");
        QTest::newRow("FATAL plain") << int(LogLevel_FATAL) << false << QByteArray("FATAL: text\n");
        QTest::newRow("ERROR plain") << int(LogLevel_ERROR) << false << QByteArray("ERROR: text\n");
        QTest::newRow("WARNING plain") << int(LogLevel_WARNING) << false << QByteArray("WARNING: text\n");
        QTest::newRow("NOTE plain") << int(LogLevel_NOTE) << false << QByteArray("NOTE: text\n");
        QTest::newRow("INFO plain") << int(LogLevel_INFO) << false << QByteArray("text\n");
        QTest::newRow("DEBUG plain") << int(LogLevel_DEBUG) << false << QByteArray("DEBUG: text\n");
        QTest::newRow("FUNCTION plain") << int(LogLevel_FUNCTION) << false << QByteArray("text (slot_startFinish)\n");
        QTest::newRow("INTERNAL plain") << int(LogLevel_INTERNAL) << false
                                        << QByteArray("2024-01-02 03:04:05.678 [00007f0011223344] [-] text\n");
    }

    void consoleLineOfEachLevel()
    {
        QFETCH(int, level);
        QFETCH(bool, color);
        QFETCH(QByteArray, expected);
        ENABLE_CONSOLE_COLOR = color;
        // The text goes in with blanks on both sides and must come out without them, as trimming
        // is on in the state init() leaves.
        QCOMPARE(consoleBytes(LogLevel(level), QStringLiteral("  text ")), expected);
    }

    void consoleText_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("trimmed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        // A text that is empty from the start is replaced by a placeholder: a question mark here,
        // a dash for a function trace.
        QTest::newRow("empty text") << int(LogLevel_INFO) << true << "" << QByteArray("?\n");
        QTest::newRow("empty function text") << int(LogLevel_FUNCTION) << true << "" << QByteArray("- (f)\n");
        // The test for an empty text comes before trimming. Three blanks are not empty, so they
        // get no placeholder and shrink to nothing.
        QTest::newRow("blanks become an empty field") << int(LogLevel_INFO) << true << "   " << QByteArray("\n");
        QTest::newRow("blanks kept untrimmed") << int(LogLevel_INFO) << false << "   " << QByteArray("   \n");
        // One blank belongs to the format and one to the text, hence two after the colon.
        QTest::newRow("untrimmed warning") << int(LogLevel_WARNING) << false << " w " << QByteArray("WARNING:  w \n");
        // For traces and internal records the trimming switch has no effect: it is off in this row
        // and the next, yet the blanks go.
        QTest::newRow("function always trimmed") << int(LogLevel_FUNCTION) << false << " \\ " << QByteArray("\\ (f)\n");
        QTest::newRow("internal always trimmed")
            << int(LogLevel_INTERNAL) << false << " i " << QByteArray("ts [tid] [-] i\n");
        // The message is inserted as it is and not searched for tokens, so a text that happens to
        // contain <TS> is left alone.
        QTest::newRow("tokens in a message stay")
            << int(LogLevel_INFO) << true << "<TS> <FUNC> <LINE> <LL>" << QByteArray("<TS> <FUNC> <LINE> <LL>\n");
        // The console gets the local 8-bit encoding. The expected bytes are converted the same
        // way, so the row does not depend on the locale being UTF-8.
        QTest::newRow("non-ASCII text") << int(LogLevel_INFO) << true << QString::fromUtf8("Grüße ✓")
                                        << QString::fromUtf8("Grüße ✓\n").toLocal8Bit();
    }

    void consoleText()
    {
        QFETCH(int, level);
        QFETCH(bool, trimmed);
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        ENABLE_CONSOLE_COLOR = false;
        ENABLE_CONSOLE_TRIMMED = trimmed;
        m_console.buffer().clear();
        m_console.seek(0);
        m_logger->sinkConsoleLog()->slotLog(QStringLiteral("ts"), QStringLiteral("tid"), text, LogLevel(level),
                                            QStringLiteral("f"), QStringLiteral("src/x.cpp"), 1);
        QCOMPARE(m_console.buffer(), expected);
    }

    // What the program entry sets up: every level but the function trace, so
    // a traced function leaves no line on the console.
    void consoleThroughTheLogger()
    {
        ENABLE_LOG_LEVELS = allLevels(true);
        EnableLogLevels console = allLevels(true);
        // The global set still lets the trace through, so it is the sink's own level set that
        // drops it.
        console.logLevel_FUNCTION = false;
        m_logger->setLogLevels_console(console);
        ENABLE_CONSOLE_COLOR = false;
        {
            // The block makes the trace end before the buffer is compared, so a wrongly printed
            // exit line would be noticed as well.
            QTLOG_FUNCTION;
            QTLOG_DEBUG(QStringLiteral("request"));
            QTLOG_INFO(QStringLiteral("event"));
            QTLOG_ERROR(QStringLiteral("failure"));
        }
        QCOMPARE(m_console.buffer(), QByteArray("DEBUG: request\nevent\nERROR: failure\n"));

        m_console.buffer().clear();
        m_console.seek(0);
        ENABLE_LOG_SINK_CONSOLE = false;
        QTLOG_ERROR(QStringLiteral("unseen"));
        QCOMPARE(m_console.buffer(), QByteArray());
    }

    void formatTokens_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        // <TS> stands at both ends to show that a token is replaced wherever it occurs, not just
        // the first time.
        const QString all = QStringLiteral("<TS>|<TID>|<TID32>|<LL>|<FUNC>|<FILE>|<LINE>|<TEXT>|<TS>");
        QTest::newRow("ordinary record")
            << int(LogLevel_ERROR) << all
            << "2024-01-02 03:04:05.678|00007f0011223344|11223344|E|fn|src/a.cpp|77|msg|2024-01-02 03:04:05.678";
        // An internal record has no calling statement to describe, so the function, file and line
        // tokens stay in the output as written.
        QTest::newRow("internal record keeps the call tokens")
            << int(LogLevel_INTERNAL) << all
            << "2024-01-02 03:04:05.678|00007f0011223344|11223344|-|<FUNC>|<FILE>|<LINE>|msg|2024-01-02 03:04:05.678";
        QTest::newRow("file format") << int(LogLevel_NOTE) << QString::fromLatin1(DEFAULT_LOG_FORMAT)
                                     << "2024-01-02 03:04:05.678 [00007f0011223344] [N] msg (fn@src/a.cpp:77)";
        QTest::newRow("level characters") << int(LogLevel_FATAL) << "<LL>"
                                          << "!";
        QTest::newRow("warning character") << int(LogLevel_WARNING) << "<LL>"
                                           << "W";
        QTest::newRow("info character") << int(LogLevel_INFO) << "<LL>"
                                        << "I";
        QTest::newRow("debug character") << int(LogLevel_DEBUG) << "<LL>"
                                         << "D";
        QTest::newRow("function character") << int(LogLevel_FUNCTION) << "<LL>"
                                            << "F";
    }

    void formatTokens()
    {
        QFETCH(int, level);
        QFETCH(QString, format);
        QFETCH(QString, expected);
        // formatLine() is static and gets all it needs as arguments, so no sink or switch is
        // involved. With true as the last argument the blanks around the message are removed.
        QCOMPARE(Sink::formatLine(format, TS, TID, QStringLiteral(" msg "), LogLevel(level), QStringLiteral("fn"),
                                  QStringLiteral("src/a.cpp"), 77, true),
                 expected);
    }

    // A record passes when there is no filter or when at least one matches. The pattern may match
    // anywhere in the text: "conn" finds "reconnect now", while "^conn" does not.
    void filters_data()
    {
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("passes");
        QTest::newRow("no filter") << QStringList() << int(LogLevel_INFO) << "anything" << true;
        QTest::newRow("match anywhere") << QStringList{"conn"} << int(LogLevel_INFO) << "reconnect now" << true;
        QTest::newRow("no match") << QStringList{"^conn"} << int(LogLevel_INFO) << "reconnect now" << false;
        QTest::newRow("second filter matches")
            << QStringList{"x", "now$"} << int(LogLevel_ERROR) << "reconnect now" << true;
        // The filter does not match "rolling", yet the record passes, because filters do not apply
        // to internal records.
        QTest::newRow("internal passes regardless") << QStringList{"x"} << int(LogLevel_INTERNAL) << "rolling" << true;
        // The refused pattern leaves the filter list empty, and an empty list lets everything
        // through.
        QTest::newRow("invalid filter not added") << QStringList{"(open"} << int(LogLevel_INFO) << "anything" << true;
    }

    void filters()
    {
        QFETCH(QStringList, filters);
        QFETCH(int, level);
        QFETCH(QString, text);
        QFETCH(bool, passes);
        ENABLE_CONSOLE_COLOR = false;
        for (const QString &f : filters) {
            const QRegularExpression rx(f);
            // The return value has to agree with the validity of the pattern, which covers the
            // refused filter in the same loop.
            QCOMPARE(m_logger->addLogFilter_console(rx), rx.isValid());
        }
        // The sink does not report its decision, so it is read from whether any bytes were
        // written.
        QCOMPARE(consoleBytes(LogLevel(level), text).isEmpty(), !passes);
    }

    void levelSwitchesOfTheSink()
    {
        EnableLogLevels levels = allLevels(true);
        levels.logLevel_WARNING = false;
        m_logger->setLogLevels_console(levels);
        QCOMPARE(m_logger->getLogLevels_console(), levels);
        QVERIFY(consoleBytes(LogLevel_WARNING, QStringLiteral("w")).isEmpty());
        QVERIFY(!consoleBytes(LogLevel_ERROR, QStringLiteral("e")).isEmpty());
        // A level number outside the known range is dropped even though nearly all switches of the
        // sink are on.
        QVERIFY(consoleBytes(LogLevel(9), QStringLiteral("out of range")).isEmpty());
    }

    // Every sink starts with the default formats and level set; the console
    // sink shows the bare text.
    void sinkDefaults()
    {
        // The console's level set is not compared here, since init() has already replaced it.
        const EnableLogLevels defaults;
        QCOMPARE(m_logger->getLogLevels_qDebug(), defaults);
        QCOMPARE(m_logger->getLogLevels_signal(), defaults);
        QCOMPARE(m_logger->getLogLevels_file(), defaults);
        QCOMPARE(m_logger->sinkConsoleLog()->getLogFormat(), QStringLiteral("<TEXT>"));
        QCOMPARE(m_logger->sinkConsoleLog()->getLogFormatInt(), QString::fromLatin1(DEFAULT_LOG_FORMAT_INTERNAL));
        QCOMPARE(m_logger->sinkSignalLog()->getLogFormat(), QString::fromLatin1(DEFAULT_LOG_FORMAT));
        QCOMPARE(m_logger->sinkQDebugLog()->getLogFormat(), QString::fromLatin1(DEFAULT_LOG_FORMAT));
    }

    void signalSinkLine()
    {
        m_logger->setLogLevels_signal(allLevels(true));
        // The two formats differ visibly, so the output shows which one was used: the first for
        // ordinary records, the second for internal ones.
        m_logger->setLogFormat_signal(QStringLiteral("<LL>|<TEXT>|<FUNC>"), QStringLiteral("int:<TEXT>"));
        QSignalSpy spy(m_logger->sinkSignalLog(), &SinkSignalLog::signalLogMessage);
        m_logger->sinkSignalLog()->slotLog(TS, TID, QStringLiteral(" x "), LogLevel_INFO, QStringLiteral("f"),
                                           QString(), 1);
        // The level set alone is not enough: while the global switch of this sink is off, nothing
        // is emitted.
        QVERIFY(spy.isEmpty());
        ENABLE_LOG_SINK_SIGNAL = true;
        m_logger->sinkSignalLog()->slotLog(TS, TID, QStringLiteral(" x "), LogLevel_INFO, QStringLiteral("f"),
                                           QString(), 1);
        m_logger->sinkSignalLog()->slotLog(TS, TID, QStringLiteral("done"), LogLevel_INTERNAL, QString(), QString(), 0);
        // The first call must not have been kept for later, so just the two records sent after
        // switching on are counted.
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(0).at(0).value<LogLevel>(), LogLevel_INFO);
        QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("I|x|f"));
        QCOMPARE(spy.at(1).at(1).toString(), QStringLiteral("int:done"));
    }

    // The debug-output sink is built but not attached: records never reach
    // it through the logger, only through its own slot.
    void qDebugSinkIsNotAttached()
    {
        debugMessages.clear();
        // The handler applies to the whole process and replaces the one Qt Test uses for its own
        // output, so the old one is kept for putting back.
        previousHandler = qInstallMessageHandler(captureDebug);
        ENABLE_LOG_SINK_QDEBUG = true;
        m_logger->setLogLevels_qDebug(allLevels(true));
        QTLOG_ERROR(QStringLiteral("through the logger"));
        m_logger->sinkQDebugLog()->slotLog(TS, TID, QString::fromUtf8(" Grüße "), LogLevel_WARNING, QStringLiteral("f"),
                                           QStringLiteral("src/a.cpp"), 5);
        // Calling the slot directly does not get past the switch, so this record must leave no
        // message.
        ENABLE_LOG_SINK_QDEBUG = false;
        m_logger->sinkQDebugLog()->slotLog(TS, TID, QStringLiteral("off"), LogLevel_WARNING, QStringLiteral("f"),
                                           QStringLiteral("src/a.cpp"), 5);
        // Put back before the comparison, because a failing QCOMPARE returns at once and would
        // leave the capturing handler installed for the tests that follow.
        qInstallMessageHandler(previousHandler);
        // One message remains out of three attempts: the error went through the logger, which does
        // not feed this sink, and the last record met the switch turned off.
        QCOMPARE(debugMessages,
                 QStringList{TS + QStringLiteral(" [") + TID + QString::fromUtf8("] [W] Grüße (f@src/a.cpp:5)")});
    }
};

// A QCoreApplication is enough here, as the sinks write to memory, signals and a message handler.
QTEST_GUILESS_MAIN(TestLogSinks)
#include "tst_logsinks.moc"
