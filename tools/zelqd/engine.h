#ifndef ENGINE_H
#define ENGINE_H

// The stand-in network engine: serves the control protocol on 127.0.0.1 from
// the shared test world, and lets tests steer it through the knobs of sim.json
// and a small control channel. Not part of the product.

#include "standin.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

class Engine : public QObject
{
    Q_OBJECT
public:
    Engine(const QString &confDir, const QString &pidFile, const QStringList &argv, QObject *parent = nullptr);
    ~Engine() override;

    // Reads the knobs, listens and writes the pid file. Returns 0 when the
    // engine runs, otherwise the exit status.
    int start();

    // Clean end: answers already written go out, connections close, the pid
    // file goes away, the event loop ends with the status.
    void stopNow(int status);

    static QString versionText();

private:
    struct Conn {
        QByteArray in;
        bool authed = false;
        bool subscribed = false;
        bool ignored = false;   // after a wrong cookie with wrongCookie "silent"
        bool busy = false;      // a delayed answer holds the following lines back
        bool splitting = false; // between the two halves of a split answer
        bool pumping = false;
        QByteArray held; // events that arrived while splitting
    };
    struct GroupState {
        qint64 since = 0;
        int generation = 0;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void pump(QTcpSocket *socket);
    void handleLine(QTcpSocket *socket, const QByteArray &raw);
    void handleRequest(QTcpSocket *socket, const QString &line);
    void deliver(QTcpSocket *socket, const QString &kind, const QByteArray &answer, std::function<void()> after = {});
    void writeAnswer(QTcpSocket *socket, const QByteArray &answer, const QJsonObject &knob, std::function<void()> done);
    // To the subscribed connections, or to every client past the handshake.
    void emitEvents(const QByteArray &lines, bool toEveryClient = false);
    void dropConnection(QTcpSocket *socket);
    void closeGently(QTcpSocket *socket);
    void logRequest(const QString &line);

    // State changes behind the requests.
    int nextCode(const QString &knob, QHash<QString, int> &used, const QString &groupId) const;
    void connectGroup(const QString &groupId);
    QByteArray disconnectGroup(const QString &groupId);
    void scheduleConnectEvents(const QString &groupId, bool firstGroup);
    void updateOwnHost(const QString &groupId);

    // What the engine shows.
    StandIn::World world();
    QString ownName() const;
    QString ownRole(const StandIn::World &w) const;
    qint64 sinceMs(qint64 stamp) const { return m_clock.elapsed() - stamp; }
    bool relaysUp() const;
    QJsonObject ownNode(const StandIn::World &w, const QString &groupId) const;
    QJsonArray relayNodes(const StandIn::World &w) const;
    QJsonObject memberNode(const QJsonObject &member, const QString &groupId, const QString &relayName) const;
    QJsonArray groupNodes(const StandIn::World &w, const QString &groupId) const;
    QJsonObject applyOverride(QJsonObject node) const;
    QByteArray trafficAnswer(const QString &groupId);
    QByteArray nodeInfoAnswer(const QString &name);
    QByteArray listAnswer();
    QByteArray edgesAnswer(const QString &groupId);
    QByteArray udpdsAnswer();
    void ownCounters(double *in, double *out) const;

    // Test control channel.
    bool listenControl();
    void onControlConnection();
    QJsonObject controlCommand(const QJsonObject &cmd);
    bool listenEngine();

    QString m_confDir;
    QString m_pidFile;
    QStringList m_argv;
    QJsonObject m_sim;
    QTcpServer m_server;
    QTcpServer m_control;
    quint16 m_port = 0;
    QString m_cookie;
    QHash<QTcpSocket *, Conn> m_conns;
    QHash<QString, GroupState> m_groups; // groups the engine is connected to
    QStringList m_groupOrder;
    qint64 m_linkSince = -1; // first group connected, -1 while none
    bool m_relaysAnnounced = false;
    double m_bytesIn = 0;
    double m_bytesOut = 0;
    qint64 m_countSince = -1;
    QHash<QString, int> m_connectUsed;
    QHash<QString, int> m_disconnectUsed;
    QHash<QString, QJsonObject> m_overrides;
    int m_generation = 0;
    StandIn::World m_lastWorld;
    QString m_worldError;
    QFile m_requestLog;
    QElapsedTimer m_clock;
    bool m_stopping = false;
};

#endif // ENGINE_H
