#ifndef SIMPLEQTLOGGERFUNC_H
#define SIMPLEQTLOGGERFUNC_H

#include <QString>

namespace simpleqtlogger {

// Scope object of the function trace: logs the entry when it is built and the
// exit when it goes away, each only while the FUNCTION level is switched on
// at that moment.
class SimpleQtLoggerFunc
{
public:
    SimpleQtLoggerFunc(const QString &text, const QString &functionName, const QString &fileName,
                       unsigned int lineNumber);
    virtual ~SimpleQtLoggerFunc();

    SimpleQtLoggerFunc(const SimpleQtLoggerFunc &) = delete;
    SimpleQtLoggerFunc &operator=(const SimpleQtLoggerFunc &) = delete;

private:
    QString m_text;
    QString m_functionName;
    QString m_fileName;
    unsigned int m_lineNumber;
};

} // namespace simpleqtlogger

#endif // SIMPLEQTLOGGERFUNC_H
