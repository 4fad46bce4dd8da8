#ifndef ZELQCONTROL_H
#define ZELQCONTROL_H

#include "core/singleton.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

class ClientConfig;
class QTcpSocket;
class QTimer;

// The one object that steers the network engine zelqd: it has the helper
// daemon start and kill it, talks to it over its control connection and turns
// every answer and notification into a reply on sig_tinc_data_return. It lives
// on a thread of its own and may block there (engine start, connection,
// answers). The engine's files, keys, version and the password cipher are
// handled in the caller's thread.
class ZelqControl : public QObject, public Singleton<ZelqControl>
{
    Q_OBJECT
public:
    // Every wait of the controller. The defaults are the product's values;
    // tests shorten them.
    struct Timings {
        int startSettleMs = 2000;  // every start, before its "start" answer
        int checkIntervalMs = 500; // launched engine: process check
        int pidFileWaitMs = 10000; // longest wait for a launched engine's pid file
        int stopPauseMs = 100;     // after the stop request
        int stopCheckMs = 1500;    // stop -> check whether the engine is gone
        int killPauseMs = 10;      // after each interface line of a kill
        int restartDelayMs = 500;  // that check -> start of a restart
        int connectWaitMs = 5000;  // control connection
        int answerWaitMs = 30000;  // first answer data of a request
        int versionWaitMs = 30000; // zelqd --version
    };
    // Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;

    explicit ZelqControl(QObject *parent = nullptr);
    ~ZelqControl() override;

    // Set before the controller's thread runs it (tests).
    void setTimings(const Timings &timings);
    Timings timings() const { return m_timings; }
    void setClock(Clock clock);
    // Folder of zelqd and zelqcli; the client's own folder unless set.
    void setApplicationDir(const QString &dir);
    QString applicationDir() const;

    // While held, nothing launches the engine (a start, a restart, the
    // recovery of a lost engine): its programs are being replaced. Called
    // directly from other threads.
    void holdEngineStart(bool hold);
    bool isEngineStartHeld() const;
    // While an update asks the new programs for their version, that run of
    // zelqd is no engine: the check whether a stopped engine is gone waits
    // until it has ended. Called directly from other threads.
    void setEngineVersionCheck(bool running);

    // Called directly from other threads.
    void setCurrentGroupId(const QString &id);
    QString getMySelf();
    void setMySelf(const QString &name);
    QJsonArray getOvrList();
    void setVPNServer(QStringList &servers);

    // Engine configuration folder, files and programs (caller's thread).
    // The client's own folder: it writes the configuration there and
    // proposes it to the helper daemon at every engine start.
    QString getZelqConfigPath();
    // The folder the helper daemon keeps for this user, where the engine
    // runs: <engine root of the installation>/<uid>. zelq.pid and
    // zelq.connect lie there, handed to the user.
    // Empty when the installation names no engine root.
    static QString engineFolder();
    static QString connectFilePath();
    QString getZelqdPath();
    // Whether the engine program may be started as root: it and every folder
    // above it root-owned and writable by no one else. reason says why not.
    static bool engineProgramTrusted(const QString &program, QString *reason);
    QString getConfValue(const QString &key);
    void setConfValue(const QString &key, const QString &value);
    QString getMyVip();
    QStringList getLocalZelqConnect();
    void updateLocalZelqConnect(int op, const QString &id);
    void initZelqConf();
    // Runs zelqd --version and waits for it (up to versionWaitMs): only for
    // threads that may block.
    QString getZelqdVersion();
    // The same without waiting: done gets the version in context's thread,
    // unless context is gone by then. A version read from the program file
    // as it still is (same file, size and times) comes back at once, before
    // this returns; otherwise the query runs on a worker thread and its
    // answer is kept for the next caller. "N/A" (no answer in time, or none
    // that names a version) is passed on but not kept.
    void zelqdVersionLater(QObject *context, std::function<void(const QString &version)> done);
    // The query itself, on any thread: the version word of program's
    // --version output, or "N/A".
    static QString queryZelqdVersion(const QString &program, int waitMs);
    bool rsa_keygen(const char *dir, int bits, bool ask);
    bool checkLocalPortUsed(int port);
    bool portCheck(const QString &ip, int port);

    // Stored form of a remembered password (caller's thread, no state). Both
    // give an empty text, and log why, when the installation's key is not 16
    // bytes: the password is then not stored, nor a stored one read.
    static QString encrypt_password(const QString &text);
    static QString decrypt_password(const QString &hex);

signals:
    void sig_tinc_data_return(QString fun, QVariant data);
    void sig_daemonRequest(const QString &msg);

public slots:
    void slot_zelqRequest(QString fun, QVariant params);
    void slot_checkTincd();
    void slot_stopZelqdTimeout();
    void slot_delay_statusNotify();
    void socket_stateChanged(QAbstractSocket::SocketState state);
    void socket_Read_Data();
    // The helper daemon refused a line of the engine's start (what "config"
    // or "engine", DaemonClient::sig_daemonRefused). Answered as the reply
    // "config_refused" (the proposed configuration was refused, so the
    // engine was not started) or "start_refused" (the engine was not
    // started), each with the daemon's reason as text.
    void slot_daemonRefused(const QString &what, const QString &reason);

private:
    void start();
    void stop();
    void restart();
    void is_connected();

    int connect_zelqd();
    int sendZelqdCmd(const QString &line);
    int pubsub();
    int getTraffic2(const QString &groupId);
    int getUdpds();
    int getNodeInfo(const QString &nodeName);
    int connect_zelq(const QString &groupId);
    int disconnect_zelq(const QString &groupId);
    int sync_zelq();
    int getZelqList();
    int dump_udges_json(const QString &arg);

    void takeLines(const QByteArray &chunk);
    void dropLine(const QByteArray &why, bool endSeen);
    void beginAnswer(const QString &line);
    bool engineGoneWithin(int ms);
    void dispatchLine(const QByteArray &line);
    void dispatchTrafficLine(const QByteArray &line);
    void dispatchEvent(const QString &line);
    void resetControlStream();
    void sendPidFileAccess(const QString &pidFile);

    QString confDirCopy() const;
    QString pidFilePath() const;
    QString confFilePath(const char *name) const;
    qint64 now() const;
    qint64 secondsSince(qint64 stamp) const;

    // Members shared with other threads, under m_shared.
    mutable QMutex m_shared;
    QString mySelf;
    QString confDir;
    QStringList vpnServers;
    QJsonArray ovrList;
    QString currentGroupId;
    QString m_appDir;
    std::atomic<bool> m_startHeld{false};
    std::atomic<bool> m_versionCheck{false};

    // Controller thread only.
    bool stopping = false;
    bool restarting = false;
    QTimer *tincdCheckTimer = nullptr;
    QTcpSocket *controlSocket = nullptr;
    qint64 lastStatusNotify = -1; // -1: unset
    qint64 lastTrafficRefresh = -1;
    qint64 lastBogusData = -1;
    ClientConfig *config = nullptr;
    int connect_zelqd_err = 0;

    // Control stream: the incomplete line still being received, and complete
    // lines waiting for dispatch. A request sent while lines are dispatched
    // only queues its answer's lines behind the ones already there, so the
    // engine's lines are handled once each and in their order.
    QByteArray rxBuffer;
    bool bFollow = false;
    // The rest of a dropped line (too long, or holding a NUL byte) is skipped
    // up to its line feed.
    bool m_skipLine = false;
    std::deque<QByteArray> m_pendingLines;
    bool m_dispatching = false;
    // A traffic (or list) answer is gathered until its end line, however the
    // engine's bytes were split across reads.
    QJsonArray m_trafficNodes;
    QJsonArray m_trafficRelays;
    QJsonArray m_trafficOnline;
    QStringList m_udpdList;
    // A traffic (or list) request was sent and its end line has not come:
    // lines of that kind belong to its answer. Otherwise what was gathered
    // came outside any answer and is thrown away by the next request.
    bool m_trafficOpen = false;
    bool m_listOpen = false;

    // Launched engine: when its pid file is due.
    QDateTime m_launchTime;
    QDateTime m_stopTime; // the last stop request
    QElapsedTimer m_pidFileWait;

    // The engine's version as last read, for zelqdVersionLater; shared with
    // the query's watcher, which may end after the controller.
    struct VersionCache;
    std::shared_ptr<VersionCache> m_versionCache;

    Timings m_timings;
    Clock m_clock;
    QElapsedTimer m_monotonic;
};

#endif // ZELQCONTROL_H
