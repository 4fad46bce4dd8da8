// Lines per second through the logger into its log file, beside the same
// lines written with a plain QFile and QTextStream in the same run. Run on
// demand: bench-bin/bench_logging.

#include "core/simpleqtlogger.h"
#include "core/sinkfilelog.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <QtTest>

#include <cstdio>

using namespace simpleqtlogger;

namespace {

const int LINES_PER_ROUND = 20000;
const QString TEXT = QStringLiteral("getTraffic_online answer: {\"node\":\"relay01\",\"in\":123456,\"out\":654321}");

struct Figure {
    qint64 lines = 0;
    qint64 nsecs = 0;
    double perSecond() const { return nsecs > 0 ? double(lines) * 1e9 / double(nsecs) : 0.0; }
};

// The line as the file sink writes it, built per line as a hand-written
// logger would.
QString plainLine(int i)
{
    return SimpleQtLogger::timeStamp() + QStringLiteral(" [") + SimpleQtLogger::threadId() + QStringLiteral("] [I] ") +
           TEXT + QStringLiteral(" (plainLines@tests/bench_logging/bench_logging.cpp:") + QString::number(i) +
           QLatin1Char(')');
}

} // namespace

class BenchLogging : public QObject
{
    Q_OBJECT

    QString m_dir;
    Figure m_logger;
    Figure m_plainBuffered;
    Figure m_plainFlushed;
    Figure m_plainPrebuilt;

private slots:
    void initTestCase()
    {
        m_dir = TestEnv::scratchDir(QStringLiteral("bench-logging"));
        ENABLE_LOG_SINK_FILE = true;
        ENABLE_LOG_SINK_CONSOLE = false;
        ENABLE_LOG_SINK_SIGNAL = false;
        ENABLE_CONSOLE_LOG_FILE_STATE = false;
        SimpleQtLogger *logger = SimpleQtLogger::createInstance(this);
        QVERIFY(logger->setLogFileName(m_dir + QStringLiteral("/Zelqnet.log"), 20971520, 1));
    }

    void throughTheLogger()
    {
        QBENCHMARK
        {
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < LINES_PER_ROUND; ++i)
                QTLOG_INFO(TEXT);
            m_logger.nsecs += clock.nsecsElapsed();
            m_logger.lines += LINES_PER_ROUND;
        }
    }

    void plainLines_data()
    {
        QTest::addColumn<bool>("flushEachLine");
        QTest::addColumn<bool>("prebuilt");
        QTest::newRow("lines built, one flush at the end") << false << false;
        QTest::newRow("lines built, flush after each line") << true << false;
        QTest::newRow("one prebuilt line, one flush at the end") << false << true;
    }

    void plainLines()
    {
        QFETCH(bool, flushEachLine);
        QFETCH(bool, prebuilt);
        Figure &figure = prebuilt ? m_plainPrebuilt : flushEachLine ? m_plainFlushed : m_plainBuffered;
        QFile file(
            m_dir +
            QStringLiteral("/plain-%1.log").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        const QString line = plainLine(0);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text));
        QTextStream out(&file);
        out.setCodec("UTF-8");
        QBENCHMARK
        {
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < LINES_PER_ROUND; ++i) {
                out << (prebuilt ? line : plainLine(i)) << '\n';
                if (flushEachLine)
                    out.flush();
            }
            out.flush();
            figure.nsecs += clock.nsecsElapsed();
            figure.lines += LINES_PER_ROUND;
        }
    }

    void cleanupTestCase()
    {
        const double logger = m_logger.perSecond();
        const double buffered = m_plainBuffered.perSecond();
        const double flushed = m_plainFlushed.perSecond();
        const double prebuilt = m_plainPrebuilt.perSecond();
        std::printf("\nlines per second\n");
        auto row = [logger](const char *name, double plain) {
            std::printf("  %-44s %12.0f  (logger / plain = %.3f)\n", name, plain, plain > 0 ? logger / plain : 0.0);
        };
        std::printf("  %-44s %12.0f\n", "logger, file sink on", logger);
        row("QFile + QTextStream, lines built, buffered", buffered);
        row("QFile + QTextStream, lines built, flushed", flushed);
        row("QFile + QTextStream, one prebuilt line", prebuilt);
        std::fflush(stdout);
    }
};

QTEST_GUILESS_MAIN(BenchLogging)
#include "bench_logging.moc"
