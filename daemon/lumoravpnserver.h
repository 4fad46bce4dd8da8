#ifndef LUMORAVPNSERVER_H
#define LUMORAVPNSERVER_H

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QProcess>
#include <QString>

#include <sys/types.h>

class QTcpServer;
class QTcpSocket;

// Listens on the loopback address, serves the one client program beside the
// daemon and runs the lines it sends that have one of the client's own forms
// (LineForms), as detached processes or in the daemon itself. It never
// answers.
//
// The client is the process that asked for this daemon: a connection of the
// user who started it, from the client program beside the daemon, whose
// first line is the start secret. Until that line has come a connection is
// only pending: nothing it sends is run and it holds no place, so whoever
// connects first cannot keep the real client out.
class LumoraVPNServer : public QObject
{
    Q_OBJECT
public:
    // programDir: the folder of the daemon's executable, where the port file
    // lies and where the client program must lie.
    // uid and secret: the user the daemon serves and the start secret.
    LumoraVPNServer(const QString &programDir, uid_t uid, const QByteArray &secret, QObject *parent = nullptr);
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

    // Removes ZelqDaemon.ini: a port file outliving the daemon would point
    // the client at whoever takes the port next.
    void removePortFile();

private slots:
    void slotPendingRead();
    void slotPendingGone();
    void slotPendingTimeout();

private:
    bool acceptPeer(QTcpSocket *socket, QString *reason) const;
    bool peerIsUser(QTcpSocket *socket, QString *reason) const;
    void refuse(QTcpSocket *socket, const QString &reason);
    void promote(QTcpSocket *socket, const QByteArray &rest);
    void takeBytes(const QByteArray &data);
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
    uid_t m_uid;
    QByteArray m_secret;
    // Connections of the right user that have not sent their first line yet,
    // with what they sent so far.
    QHash<QTcpSocket *, QByteArray> m_pending;
    static constexpr int kMaxPending = 8;
    static constexpr int kHandshakeMs = 10000;
    static constexpr int kMaxFirstLineBytes = 1024;
    qint64 m_servedUid = -1;
};

#endif // LUMORAVPNSERVER_H
