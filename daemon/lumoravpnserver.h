#ifndef LUMORAVPNSERVER_H
#define LUMORAVPNSERVER_H

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>

class QTcpServer;
class QTcpSocket;

// Listens on the loopback address, serves the one client program beside the
// daemon and runs the lines it sends that have one of the client's own forms
// (LineForms), as detached processes or in the daemon itself. It never
// answers.
class LumoraVPNServer : public QObject
{
    Q_OBJECT
public:
    // programDir: the folder of the daemon's executable, where the port file
    // lies and where the client program must lie.
    explicit LumoraVPNServer(const QString &programDir, QObject *parent = nullptr);
    ~LumoraVPNServer() override;

    // The user the daemon serves, when the start told it; otherwise it is
    // taken from the client's connection when the first line comes.
    void setServedUid(qint64 uid);

public slots:
    void slotListen();
    void slotSend();
    void slotNewConnect();
    void slotReadData();
    void slotDisConnect();
    void slot_process_finish(int exitCode, QProcess::ExitStatus exitStatus);

private:
    bool acceptPeer(QTcpSocket *socket, QString *reason) const;
    void runLine(const QString &line);
    qint64 servedUid();

    QTcpServer *m_server;
    quint16 m_port = 23334;
    QTcpSocket *m_client = nullptr;
    // The line being received, and whether it is being skipped to its line
    // feed because it grew too long.
    QByteArray m_buffer;
    bool m_skipLine = false;
    static constexpr int kMaxLineBytes = 64 * 1024;
    QString m_dir;
    qint64 m_servedUid = -1;
};

#endif // LUMORAVPNSERVER_H
