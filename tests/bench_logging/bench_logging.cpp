// Lines per second through the logger into its log file, beside the same
// lines written with a plain QFile and QTextStream in the same run. Run on
// demand: bench-bin/bench_logging. The last line it prints is the logger's
// speed against plain writes flushed after each line, as the logger writes.

#include "core/simpleqtlogger.h"
#include "core/sinkfilelog.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <QtTest>

#include <QVector>

#include <algorithm>
#include <cstdio>

using namespace simpleqtlogger;

namespace {

const int LINES_PER_ROUND = 20000;
const int TURNS = 31;
const int LINES_PER_TURN = 5000;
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
    QVector<double> m_turnRatios; // sorted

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

    // The figures above are taken one after the other, and on a busy machine
    // each of them meets a different load. Here the logger and the flushed
    // plain writes take turns in short rounds, each going first every other
    // round; the median of the rounds' ratios is the figure that counts.
    void takingTurns()
    {
        QFile file(m_dir + QStringLiteral("/plain-taking-turns.log"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text));
        QTextStream out(&file);
        out.setCodec("UTF-8");
        auto throughTheLogger = []() {
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < LINES_PER_TURN; ++i)
                QTLOG_INFO(TEXT);
            return clock.nsecsElapsed();
        };
        auto plainFlushed = [&out]() {
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < LINES_PER_TURN; ++i) {
                out << plainLine(i) << '\n';
                out.flush();
            }
            return clock.nsecsElapsed();
        };
        m_turnRatios.clear();
        for (int turn = 0; turn < TURNS; ++turn) {
            qint64 logger = 0;
            qint64 plain = 0;
            if (turn % 2 == 0) {
                logger = throughTheLogger();
                plain = plainFlushed();
            } else {
                plain = plainFlushed();
                logger = throughTheLogger();
            }
            // The same number of lines: the ratio of lines per second is
            // the inverse ratio of the times.
            m_turnRatios.append(logger > 0 ? double(plain) / double(logger) : 0.0);
        }
        std::sort(m_turnRatios.begin(), m_turnRatios.end());
    }

public:
    // The table, printed once the test run is over; its last line is the
    // figure that counts: the logger against plain writes flushed after each
    // line, as the logger flushes.
    void printFigures() const
    {
        const double logger = m_logger.perSecond();
        const double buffered = m_plainBuffered.perSecond();
        const double flushed = m_plainFlushed.perSecond();
        const double prebuilt = m_plainPrebuilt.perSecond();
        auto ratio = [logger](double plain) { return plain > 0 ? logger / plain : 0.0; };
        std::printf("\nlines per second\n");
        auto row = [&ratio](const char *name, double plain) {
            std::printf("  %-44s %12.0f  (logger / plain = %.3f)\n", name, plain, ratio(plain));
        };
        std::printf("  %-44s %12.0f\n", "logger, file sink on", logger);
        row("QFile + QTextStream, lines built, buffered", buffered);
        row("QFile + QTextStream, lines built, flushed", flushed);
        row("QFile + QTextStream, one prebuilt line", prebuilt);
        std::printf("  %-44s %12s  (logger / plain = %.3f)\n", "taking turns with the flushed lines, median", "",
                    median());
        std::printf("logger / plain flushed = %.3f (median of %d turns, spread %.3f-%.3f; one after the other %.3f; "
                    "goal at least 0.8)\n",
                    median(), int(m_turnRatios.size()), m_turnRatios.value(0),
                    m_turnRatios.value(m_turnRatios.size() - 1), ratio(flushed));
        std::fflush(stdout);
    }

private:
    double median() const { return m_turnRatios.isEmpty() ? 0.0 : m_turnRatios.at(m_turnRatios.size() / 2); }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchLogging bench;
    QTEST_SET_MAIN_SOURCE_PATH
    const int status = QTest::qExec(&bench, argc, argv);
    bench.printFigures();
    return status;
}

#include "bench_logging.moc"
