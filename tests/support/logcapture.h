#ifndef LOGCAPTURE_H
#define LOGCAPTURE_H

#include <QObject>
#include <QString>
#include <QStringList>

// Keeps the text of every log record written while it exists, so a test can
// assert that a line was logged (or that a secret was not). Creates the
// process-wide logger when there is none yet.
class LogCapture : public QObject
{
public:
    LogCapture();

    QStringList texts;

    bool has(const QString &part) const;
    void clear() { texts.clear(); }
};

#endif // LOGCAPTURE_H
