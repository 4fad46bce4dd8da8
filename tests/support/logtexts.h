#ifndef LOGTEXTS_H
#define LOGTEXTS_H

#include <QObject>
#include <QString>
#include <QStringList>

// Keeps the text of every log record written while it exists, so a test can
// assert that a line was logged (or that a secret was not). Creates the
// process-wide logger when there is none yet.
class LogTexts : public QObject
{
public:
    LogTexts();

    QStringList texts;

    bool has(const QString &part) const;
    void clear() { texts.clear(); }
};

#endif // LOGTEXTS_H
