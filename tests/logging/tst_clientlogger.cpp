#include "logtestsupport.h"
#include "core/simpleqtlogger.h"
#include "core/sinkconsolelog.h"
#include "core/sinkfilelog.h"
#include "testenv.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtTest>

#include <sys/stat.h>

using namespace simpleqtlogger;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

EnableLogLevels allButFunction()
{
    EnableLogLevels levels = allLevels(true);
    levels.logLevel_FUNCTION = false;
    return levels;
}

// A traced function inside a traced function, as the client's own are.
void innerTraced()
{
    QTLOG_FUNCTION;
    QTLOG_DEBUG(QStringLiteral("inside"));
}

void outerTraced()
{
    QTLOG_FUNCTION;
    innerTraced();
}

} // namespace

// The logger as the client's entry leaves it, before anything else logs.
class TestClientLogger : public QObject
{
    Q_OBJECT

    QString m_dataHome;
    QPointer<SimpleQtLogger> m_logger;
    QBuffer m_console;

    QString logFile() const { return m_dataHome + QStringLiteral("/Zelqnet/Zelqnet.log"); }

private slots:
    void init()
    {
        resetLogSwitches();
        // The data folder's parent is missing, as on a fresh account.
        m_dataHome = TestEnv::isolateDataHome(QStringLiteral("clientlogger")) + QStringLiteral("/share");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome));
        m_logger = setUpClientLogger(this);
        m_console.setData(QByteArray());
        QVERIFY(m_console.open(QIODevice::WriteOnly | QIODevice::Truncate));
        m_logger->sinkConsoleLog()->setOutputDevice(&m_console);
    }

    void cleanup()
    {
        delete m_logger.data();
        m_console.close();
        resetLogSwitches();
    }

    void switchesAndLevels()
    {
        QVERIFY(SimpleQtLogger::getInstance() == m_logger);
        QCOMPARE(m_logger->parent(), this);
        QVERIFY(!ENABLE_LOG_SINK_FILE);
        QVERIFY(ENABLE_LOG_SINK_CONSOLE);
        QVERIFY(!ENABLE_LOG_SINK_QDEBUG);
        QVERIFY(!ENABLE_LOG_SINK_SIGNAL);
        QVERIFY(ENABLE_FUNCTION_STACK_TRACE);
        QVERIFY(ENABLE_CONSOLE_COLOR);
        QVERIFY(ENABLE_CONSOLE_TRIMMED);
        QVERIFY(ENABLE_CONSOLE_LOG_FILE_STATE);
        QVERIFY(ENABLE_LOG_LEVELS == allLevels(true));

        QVERIFY(m_logger->getLogLevels_file() == allLevels(true));
        QVERIFY(m_logger->getLogLevels_console() == allButFunction());
        QVERIFY(m_logger->getLogLevels_qDebug() == allLevels(true));
        QVERIFY(m_logger->getLogLevels_signal() == allLevels(true));
    }

    void fileOpenedButEmpty()
    {
        const SinkFileLog *sink = m_logger->sinkFileLog();
        QVERIFY(sink);
        QCOMPARE(sink->getLogFileName(), logFile());
        QCOMPARE(sink->getLogFileRotationSize(), 20971520u);
        // 0 passed, raised to the least number of backups.
        QCOMPARE(sink->getLogFileMaxNumber(), 1u);
        QVERIFY(sink->isLogFileOpen());
        QVERIFY(QFileInfo(logFile()).isFile());
        QCOMPARE(QFileInfo(logFile()).size(), 0);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(logFile()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(sink->backupFileName(1), m_dataHome + QStringLiteral("/Zelqnet/Zelqnet_01.log"));
    }

    // From the first call the console shows every level but the function
    // trace; the file stays empty until the file log is switched on, and then
    // takes the trace as well.
    void consoleAtOnceFileOnlyWhenSwitchedOn()
    {
        QTLOG_ERROR(QStringLiteral("e"));
        QTLOG_WARNING(QStringLiteral("w"));
        QTLOG_INFO(QStringLiteral("i"));
        QTLOG_DEBUG(QStringLiteral("d"));
        outerTraced();
        QCOMPARE(m_console.data(), QByteArray("\033[0;47;31;1mERROR\033[0;31m: e\033[0m\n"
                                              "\033[0;40;36;1mWARNING\033[0;36m: w\033[0m\n"
                                              "i\n"
                                              "\033[0;47;35;1mDEBUG\033[0;35m: d\033[0m\n"
                                              "\033[0;47;35;1mDEBUG\033[0;35m: inside\033[0m\n"));
        QCOMPARE(QFileInfo(logFile()).size(), 0);

        ENABLE_LOG_SINK_FILE = true;
        outerTraced();
        const QList<QByteArray> lines = readAll(logFile()).split('\n');
        QCOMPARE(lines.size(), 6);
        QVERIFY(lines.last().isEmpty());
        const QByteArray expected[] = {"[F] \\ (outerTraced@", "[F] .\\ (innerTraced@", "[D] inside (innerTraced@",
                                       "[F] ./ (innerTraced@", "[F] / (outerTraced@"};
        for (int i = 0; i < 5; ++i) {
            QVERIFY2(lines.at(i).contains(expected[i]), lines.at(i).constData());
            QVERIFY2(lines.at(i).contains("@tests/logging/tst_clientlogger.cpp:"), lines.at(i).constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestClientLogger)
#include "tst_clientlogger.moc"
