/*
 * Collects log texts by connecting to the logger's signal.
 */
#include "logtexts.h"

#include "core/simpleqtlogger.h"

#include <QCoreApplication>

LogTexts::LogTexts()
{
    using simpleqtlogger::SimpleQtLogger;
    SimpleQtLogger *logger = SimpleQtLogger::getInstance();
    // The new logger gets qApp as its parent, so the application object should exist before this
    // one.
    if (!logger)
        logger = SimpleQtLogger::createInstance(qApp);
    connect(logger, &SimpleQtLogger::signalLog, this,
            [this](const QString &, const QString &, const QString &text) { texts << text; });
}

bool LogTexts::has(const QString &part) const
{
    for (const QString &text : texts)
        if (text.contains(part))
            return true;
    return false;
}
