#ifndef CPING_H
#define CPING_H

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>

// Result of one ping: the average round-trip time in milliseconds.
struct PingReply {
    float avg = 0;
};

// Runs the system's ping once against a host, either waiting for it or in
// the background with the outcome reported through sig_pingResult.
class CPing : public QObject
{
    Q_OBJECT
public:
    explicit CPing(QObject *parent = nullptr);
    ~CPing() override;

    // Waits up to 1500 ms; true when the host answered.
    bool ping(const QString &host, PingReply &reply);
    // Returns at once; sig_pingResult follows once the ping has ended.
    void ping(const QString &host);

    // Reads ping's output: true when its summary shows an answer and the
    // round-trip times could be read.
    static bool parsePingOutput(const QByteArray &output, PingReply &reply);
    // A host goes to ping as one argument; it must be an address or a host
    // name, never something ping would take for an option.
    static bool isValidHost(const QString &host);

    // The ping program (tests use a stand-in).
    void setProgram(const QString &program) { m_program = program; }

signals:
    void sig_pingResult(bool bResult, long avg);

private slots:
    void pingDataOver(int exitCode, QProcess::ExitStatus exitStatus);
    void readyPingLineData();

private:
    QString m_program = QStringLiteral("ping");
};

#endif // CPING_H
