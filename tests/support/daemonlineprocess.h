#ifndef DAEMONLINEPROCESS_H
#define DAEMONLINEPROCESS_H

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// A helper program steered by the test over standard input, one command per
// line, that reports on standard output, one event per line ("@..."). The
// client program stand-ins of the daemon tests are driven this way.
class DaemonLineProcess : public QObject
{
    Q_OBJECT
public:
    explicit DaemonLineProcess(QObject *parent = nullptr);
    ~DaemonLineProcess() override;

    bool start(const QString &program, const QStringList &args = {},
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
               const QString &workDir = QString());
    void send(const QByteArray &line);
    // Sends a command and waits until "@done <verb>" comes back.
    bool command(const QByteArray &line, int timeoutMs = 30000);
    // Waits for the next line (after the last one waited for) that starts
    // with prefix; returns it, or a null text on time-out.
    QString waitForLine(const QString &prefix, int timeoutMs = 30000);
    // Whether any line so far starts with prefix.
    bool seen(const QString &prefix) const;
    // Waits until any line, however early, starts with prefix.
    bool waitSeen(const QString &prefix, int timeoutMs = 30000);
    int countLines(const QString &prefix) const;
    QStringList lines() const { return m_lines; }
    QProcess &process() { return m_process; }
    // Ends the program (stdin closed, then killed after a bound).
    void stop();

private:
    void readOut();
    QProcess m_process;
    QByteArray m_partial;
    QStringList m_lines;
    int m_cursor = 0;
};

#endif // DAEMONLINEPROCESS_H
