#ifndef DAEMONCLIENT_H
#define DAEMONCLIENT_H

#include "core/singleton.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>

class PrivilegeThread;
class QTcpSocket;
class QThreadPool;

// The client's side of ZelqDaemon: starts it through the administrator
// prompt, keeps the loopback connection to it and sends it command lines.
// A command is sent or it is dropped. The daemon answers only a refusal that
// stops the engine's start (its configuration proposal refused, or the
// engine start refused or failed), as sig_daemonRefused.
//
// Each start binds the daemon to this process: a fresh random start secret
// goes to a file only this user can read, whose path (never the secret) is
// on the start line with the user id. Every connection begins with the
// secret, and only after the client has seen that root owns the other end:
// a stranger listening on the daemon's port gets no line at all.
class DaemonClient : public QObject, public Singleton<DaemonClient>
{
    Q_OBJECT
public:
    explicit DaemonClient(QObject *parent = nullptr);
    ~DaemonClient() override;

    // Makes sure the daemon runs (opening the prompt when it does not) and
    // that a connection is made.
    void startDaemon();
    // Sends one command line; it must not hold a line break or NUL. A command
    // that only stops or kills something is dropped when no daemon runs: it
    // never opens the administrator prompt.
    void sendMsg(const QString &cmd);
    // Whether cmd only stops: the engine's or the daemon's stop, or taking an
    // interface down.
    static bool isStopOnly(const QString &cmd);

    // The folder of ZelqDaemon and its port file ZelqDaemon.ini: the
    // application folder unless one was set.
    QString appDir() const;
    void setAppDir(const QString &dir);
    // The shell line the administrator prompt runs to start the daemon:
    // its path, the start parameter, our user id and the secret file.
    QString startCommand() const;
    // Makes a new start secret and writes it to a new file (mode 0600, in
    // the private folder daemon-start of the user data folder); an earlier
    // file the daemon never took is removed. startDaemon() does this before
    // each start through the prompt. False, with an error logged, when no
    // secret could be made.
    bool makeStartSecret();
    QByteArray startSecret() const { return m_secret; }
    QString startSecretFile() const { return m_secretFile; }
    // "localport" of ZelqDaemon.ini in appDir(); 23334 when absent or invalid,
    // and when the file is not a regular file of root's: only the daemon
    // writes it.
    quint16 readPort() const;
    static quint16 portFromFile(const QString &iniPath);

    // Timings; the defaults are the product's values, tests shorten them.
    void setCheckInterval(int ms);     // poll while the daemon starts (2000)
    void setConnectTimeout(int ms);    // connect in a check (10000)
    void setDisconnectTimeout(int ms); // reconnect after a lost connection (3000)
    void setReconnectPause(int ms);    // between background attempts (1000)
    void setReconnectTimeout(int ms);  // one background attempt (30000)
    void setResendPause(int ms);       // after a resend (400)
    void setStartPause(int ms);        // after opening the prompt, before the resend (500)

    bool isConnected() const;
    int sendFailureCount() const { return m_sendFailures; }
    int checkCount() const { return m_checkCount; }
    bool isStartFinished() const { return m_startFinished; }
    bool isChecking() const { return m_checkTimer.isActive(); }
    bool isReconnecting() const { return m_reconnecting; }
    // Whether a connect of a check (or of the reconnect after a loss), or the
    // look for the daemon after a failed send, is under way; lines sent
    // meanwhile wait for it, in order.
    bool isConnecting() const { return m_purpose != Purpose::None || m_sendChecks > 0; }
    // Whether a look over the processes for the daemon is still out; they
    // run off the window's thread and answer queued.
    bool isLookingForDaemon() const { return !m_checks.isEmpty(); }

    // Who owns the daemon's end of a connection (Platform::loopbackPeerOwner
    // by default); it runs off the window's thread. Tests slow it down.
    using OwnerLookup = std::function<qint64(quint16 ownPort, quint16 peerPort)>;
    void setOwnerLookup(OwnerLookup lookup);
    // The walk for root's ZelqDaemon of a folder (Platform::installedProcessIds
    // by default); it runs off the window's thread, several at once, and the
    // answers are taken in the order asked. Tests hold single walks up.
    using ProcessLook = std::function<QList<qint64>(const QString &folder)>;
    void setProcessLook(ProcessLook look);

signals:
    void sig_deamonConnected();
    // The daemon refused a line the engine's start depends on: what is
    // "config" (the configuration proposal) or "engine" (the engine start);
    // reason is the daemon's own text.
    void sig_daemonRefused(const QString &what, const QString &reason);

public slots:
    void slotDisConnect();
    void slot_startFinish();
    void slot_deamonRequest(const QString &cmd);
    void slotReadData();
    void slot_checkDaemon();

private slots:
    void reconnectAttempt();
    void onSocketConnected();
    void onSocketError();
    void onAttemptTimeout();
    void reconnectAfterLoss();
    void releaseHeld();
    void onConnectTimeout();

private:
    // What a connect under way is for; each ends in its own way.
    enum class Purpose { None, Check, Loss, Background };

    using DaemonsFound = std::function<void(const QList<qint64> &pids)>;
    // Looks, off this thread, for root's ZelqDaemon of appDir(); then(pids)
    // comes back queued here, never after the client is gone. While the
    // client ends (m_checksNow) the look is made here and now.
    void lookForDaemons(DaemonsFound then);
    // Answers every look still out here and now; their late answers are dropped.
    void finishLooksNow();
    // The walk itself: root's ZelqDaemon of appDir(), all of them.
    QList<qint64> daemonsOfFolder() const;
    // Those of pids that did not turn this client away.
    QList<qint64> servingDaemons(const QList<qint64> &pids) const;
    // The daemons of pids will not serve us: they count as gone, so that the
    // next start opens the prompt for a daemon of our own, which takes their
    // place.
    void markRefused(const QList<qint64> &pids);
    // A check with its answer in hand: connects when the daemon runs, and
    // stops the poll at its bound.
    void checkDaemonWith(bool running);
    // startDaemon(), with done() called once it has decided.
    void startDaemonThen(std::function<void()> done);
    // mayPrompt: whether this request may still open the prompt; each request
    // opens it at most once.
    void sendLine(const QString &cmd, bool mayPrompt);
    // What a failed send does once it knows whether the daemon runs.
    // failures: the count of failed sends this one made.
    void afterFailedSend(const QString &cmd, bool mayPrompt, int failures, bool running);
    void attemptWith(bool running);
    void reconnectWithDaemon();
    // Starts a connect for a check or the reconnect after a loss; it ends in
    // finishConnect().
    void beginConnect(Purpose purpose, int timeoutMs);
    void finishConnect(bool up);
    // Right after a connect: looks up, off this thread and a few times if
    // need be, who owns the other end, then greetWith() checks that it is
    // root and sends the start secret.
    void beginGreet();
    void lookUpOwner();
    void ownerKnown(qint64 owner);
    bool greetWith(qint64 owner);
    // The daemon's stop comes right before the client ends: a connect under
    // way is finished here and now, so that what waits can still go.
    void finishConnectNow();
    // Finishes what is under way and sends every held line.
    void sendAllNow();
    void removeSecretFile();
    void takeAnswer(const QString &line);
    // Starts a pause after which the held commands go out in order (the
    // pause after a resend, and after opening the prompt).
    void holdFor(int ms);
    void startReconnect();
    void stopReconnect();

    QTcpSocket *m_socket;
    PrivilegeThread *m_startThread;
    QTimer m_checkTimer;
    quint16 m_port = 23334;
    int m_sendFailures = 0;
    int m_checkCount = 0;
    bool m_startFinished = true;

    QTimer m_reconnectTimer; // pause before the next background attempt
    QTimer m_attemptTimer;   // bound of one background attempt
    bool m_reconnecting = false;
    bool m_attemptRunning = false;
    Purpose m_purpose = Purpose::None; // a connect of a check or after a loss is under way
    bool m_resendPending = false;      // the first held line is a resend waiting for that connect
    QTimer m_connectTimer;             // bound of that connect
    bool m_finishingNow = false;       // finishConnectNow() waits for the connect
    bool m_greeting = false;           // the owner of the other end is being looked up
    int m_lookups = 0;                 // lookups done for this connection
    quint64 m_connection = 0;          // counts connections; an answer for an older one is dropped
    QTimer m_lookupTimer;              // pause before the next lookup
    OwnerLookup m_ownerLookup;
    ProcessLook m_processLook;
    bool m_disconnectRetried = false; // the lost-connection retry was used since the last good send
    bool m_greeted = false;           // the connection is up, checked, and began with the secret
    struct Held {
        QString cmd;
        bool mayPrompt;
    };
    QList<Held> m_held; // commands waiting for a pause to end
    QTimer m_holdTimer;
    bool m_lostGreeted = false;  // the connection just lost had been greeted
    QList<qint64> m_greetedPids; // the daemons that ran when we last greeted
    QSet<qint64> m_refusedPids;  // daemons that would not serve us
    struct Look {
        quint64 id;
        DaemonsFound then;
        bool done; // answered, waiting for the looks asked before it
        QList<qint64> found;
    };
    static QThreadPool *lookPool();
    // Hands the answers that are in to their callers, in the order asked.
    void deliverLooks();
    bool m_delivering = false;
    QList<Look> m_checks; // looks for the daemon still out, in the order started
    quint64 m_lastLook = 0;
    bool m_checksNow = false;       // the client ends: looks are made here and now
    bool m_tickCheckOut = false;    // the poll's own look is out: a tick starts no second one
    bool m_attemptCheckOut = false; // a background attempt's look is out
    int m_sendChecks = 0;           // a failed send waits for its look (or its start)
    QByteArray m_secret;
    QString m_secretFile;
    QByteArray m_answer; // the daemon's answer line being received
    static constexpr int kMaxAnswerBytes = 64 * 1024;
    QString m_appDir;
    int m_connectTimeout = 10000;
    int m_disconnectTimeout = 3000;
    int m_reconnectTimeout = 30000;
    int m_resendPause = 400;
    int m_startPause = 500;
};

#endif // DAEMONCLIENT_H
