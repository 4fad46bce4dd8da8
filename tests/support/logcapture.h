#ifndef LOGCAPTURE_H
#define LOGCAPTURE_H

// Collects the finished lines the client logs while it lives, through the
// logger's signal sink. Records of other threads arrive queued, so the test's
// event loop must run before they can be counted.

#include "core/simpleqtlogger.h"
#include "core/sinksignallog.h"

#include <QSignalSpy>
#include <QString>

#include <memory>

class LogCapture
{
public:
    // withDebug false: debug records stay off, for tests whose debug output
    // would be large.
    explicit LogCapture(bool withDebug = true)
        : m_logger(simpleqtlogger::SimpleQtLogger::createInstance(nullptr)),
          m_levelsWere(simpleqtlogger::ENABLE_LOG_LEVELS), m_signalWas(simpleqtlogger::ENABLE_LOG_SINK_SIGNAL)
    {
        simpleqtlogger::ENABLE_LOG_LEVELS.logLevel_DEBUG = withDebug;
        simpleqtlogger::ENABLE_LOG_LEVELS.logLevel_ERROR = true;
        simpleqtlogger::ENABLE_LOG_SINK_SIGNAL = true;
        simpleqtlogger::EnableLogLevels all = simpleqtlogger::ENABLE_LOG_LEVELS;
        m_logger->setLogLevels_signal(all);
        m_lines =
            std::make_unique<QSignalSpy>(m_logger->sinkSignalLog(), &simpleqtlogger::SinkSignalLog::signalLogMessage);
    }
    ~LogCapture()
    {
        m_lines.reset();
        simpleqtlogger::ENABLE_LOG_LEVELS = m_levelsWere;
        simpleqtlogger::ENABLE_LOG_SINK_SIGNAL = m_signalWas;
        delete m_logger;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QString text() const
    {
        QString all;
        for (const QList<QVariant> &line : qAsConst(*m_lines))
            all += line.at(1).toString() + QLatin1Char('\n');
        return all;
    }

private:
    simpleqtlogger::SimpleQtLogger *m_logger;
    simpleqtlogger::EnableLogLevels m_levelsWere;
    bool m_signalWas;
    std::unique_ptr<QSignalSpy> m_lines;
};

#endif // LOGCAPTURE_H
