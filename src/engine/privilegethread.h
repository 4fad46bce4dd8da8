#ifndef PRIVILEGETHREAD_H
#define PRIVILEGETHREAD_H

#include <QAtomicInt>
#include <QString>
#include <QStringList>
#include <QThread>

// Runs one shell line with administrator rights through the system's
// administrator prompt. The prompt program does not return before the line
// has ended, so it waits on a thread of its own; finished() tells the end.
class PrivilegeThread : public QThread
{
    Q_OBJECT
public:
    PrivilegeThread();
    ~PrivilegeThread() override;

    // commandLine is a shell line (build it with shellLine()); it is escaped
    // for the prompt's script here. While a run is under way this does nothing.
    void startThread(const QString &commandLine);

    // One word for the shell, whatever it holds: in single quotes, each single
    // quote of its own written as '\''.
    static QString shellQuote(const QString &word);
    // The words quoted one by one and joined by blanks.
    static QString shellLine(const QStringList &words);
    // The prompt's script for a shell line and a prompt text, filled in one
    // pass so that neither text can place anything into the other.
    static QString buildScript(const QString &commandLine, const QString &prompt);

protected:
    void run() override;

private:
    QString m_command;
    QAtomicInt m_stop;
};

#endif // PRIVILEGETHREAD_H
