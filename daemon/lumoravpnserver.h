#ifndef LUMORAVPNSERVER_H
#define LUMORAVPNSERVER_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <sys/types.h>

class QSocketNotifier;
class QTcpSocket;

// Listens on the loopback address, serves the one client program beside the
// daemon and runs the lines it sends that have one of the client's own forms
// (LineForms), as detached processes or in the daemon itself. It answers
// only what stops the client's engine start: a refused configuration
// proposal ("zelq-refused config REASON") and a refused or failed engine
// start ("zelq-refused engine REASON"), one line each; a client that reads
// nothing loses nothing by them.
//
// The listening socket is its own rather than a QTcpServer's: its queue of
// connections not yet taken is sized so that another account cannot fill it
// (QTcpServer's holds 50), and each connection is taken as a bare descriptor,
// so that one of another account costs one look at its owner and a close.
// No connection is ever left waiting in the queue for want of a look.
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

    // How long the daemon waits for its client after its start; it ends when
    // none has been served by then (a client that went away between the
    // prompt and its first connection would otherwise leave it for good).
    static constexpr int kDefaultFirstClientMs = 60000;
    void setFirstClientBound(int ms);
    // How many refused connections are logged one by one in a second; the
    // rest of that second are counted and logged as one line, so that
    // another account's flood of connections cannot fill the disk.
    static constexpr int kDefaultForeignBudget = 50;
    void setForeignBudget(int perSecond);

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
    void slotNoClient();
    void slotResumeAccepting();
    void slotTellUnlogged();
    void slotPendingRead();
    void slotPendingGone();
    void slotPendingTimeout();

private:
    bool listenAt(quint16 port);
    bool takeConnection(int fd);
    void drop(int fd, quint16 peerPort, const QString &reason);
    void logRefusal(quint16 peerPort, const QString &reason);
    bool acceptPeer(QTcpSocket *socket, QString *reason) const;
    bool peerIsUser(QTcpSocket *socket, QString *reason) const;
    bool peerIsUser(quint32 peer, quint16 peerPort, quint32 local, quint16 localPort, QString *reason) const;
    void refuse(QTcpSocket *socket, const QString &reason);
    void readPending(QTcpSocket *socket);
    void promote(QTcpSocket *socket, const QByteArray &rest);
    void takeBytes(const QByteArray &data);
    void runLine(const QString &line);
    void answerRefused(const char *what, const QString &reason);
    qint64 servedUid();
    void stopEngines();
    void endItself(const char *why);

    int m_listenFd = -1;
    QSocketNotifier *m_acceptNotifier = nullptr;
    // The kernel caps it at its own limit (net.core.somaxconn,
    // kern.ipc.somaxconn).
    static constexpr int kListenBacklog = 4096;
    // Connections taken from the queue in one turn of the event loop: the
    // sockets already taken get their turn in between.
    static constexpr int kAcceptsPerTurn = 64;
    // A pause when no descriptor is left for a new connection; looking at
    // the queue again at once would spin.
    static constexpr int kAcceptRetryMs = 100;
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
    // The same connections, oldest first: when the places are full the
    // oldest goes, so no one can keep a newcomer out by holding them.
    QList<QTcpSocket *> m_pendingOrder;
    // Whether a pending connection's peer is the client program, asked only
    // once the places are full and then kept: a connection of another of
    // the user's programs goes before any of the client's.
    QHash<QTcpSocket *, bool> m_pendingFromClient;
    QTcpSocket *pendingToTurnAway();
    static constexpr int kMaxPending = 8;
    static constexpr int kHandshakeMs = 10000;
    static constexpr int kMaxFirstLineBytes = 1024;
    qint64 m_servedUid = -1;
    QTimer m_firstClientTimer;
    QTimer m_resumeTimer;
    // The second of the refusals logged, how many were logged in it and how
    // many were only counted; the count is told when the second is over.
    QElapsedTimer m_refusalSecond;
    int m_refusalsLogged = 0;
    int m_refusalsUnlogged = 0;
    QTimer m_unloggedTimer;
    int m_foreignBudget = kDefaultForeignBudget;
    // The last configuration proposal was refused: the engine folder holds
    // an older configuration than the client's.
    bool m_proposalRefused = false;
    // The engines this daemon started, with the program each was started from.
    QList<QPair<qint64, QString>> m_engines;
};

#endif // LUMORAVPNSERVER_H
