#ifndef CONTROLFIXTURE_H
#define CONTROLFIXTURE_H

// Fixtures of the engine controller's tests: a process that the controller's
// process check takes for the engine, a scripted control server in the test's
// thread, and a recorder of the controller's replies and daemon lines that can
// play the helper daemon's part.

#include "engine/zelqcontrol.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

class ClientConfig;
class QTcpSocket;

// A copy of sleep(1) named zelqd: the process check finds it by its
// executable's file name, and nothing else of the engine is needed to steer
// the controller against the scripted server.
class FakeEngineProcess
{
public:
    // processView: the process table of the test (see ControlHarness), which
    // the started process joins.
    FakeEngineProcess(const QString &folder, const QString &processView);
    ~FakeEngineProcess();
    QString program() const { return m_program; }
    bool start();
    void kill();
    bool running() const;
    qint64 pid() const;

private:
    QString m_program;
    QString m_view;
    std::unique_ptr<QProcess> m_process;
};

// Runs a daemon line as ZelqDaemon does (words, no shell, detached); the pid.
qint64 runLikeTheDaemon(const QString &line);

// Makes a process of the machine visible in a test's process table.
void showProcess(const QString &processView, qint64 pid);

// The engine's control port as the test scripts it: records every line, answers
// the handshake, and sends the answer chunks registered for a request line
// (the chunks apart in time, so each arrives in a read of its own).
class ScriptedEngine : public QObject
{
    Q_OBJECT
public:
    explicit ScriptedEngine(QObject *parent = nullptr);
    ~ScriptedEngine() override;
    bool listen(quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }
    // Stops accepting and drops every connection.
    void closeAll();
    // Stops accepting; open connections stay.
    void stopListening() { m_server.close(); }

    void setAnswer(const QString &line, const QList<QByteArray> &chunks) { m_answers.insert(line, chunks); }
    void setAnswer(const QString &line, const QByteArray &answer) { m_answers.insert(line, {answer}); }
    void setChunkDelay(int ms) { m_chunkDelayMs = ms; }
    void setHandshakeAnswer(const QByteArray &answer) { m_handshakeAnswer = answer; }
    // Called for a line without a registered answer.
    std::function<void(QTcpSocket *, const QString &)> onLine;

    // Writes to the newest connection, chunk by chunk.
    void push(const QList<QByteArray> &chunks);
    void push(const QByteArray &bytes) { push(QList<QByteArray>{bytes}); }

    QStringList lines() const { return m_lines; }
    QByteArray rawBytes() const { return m_raw; }
    int connectionCount() const { return m_connectionCount; }
    QTcpSocket *current() const { return m_sockets.isEmpty() ? nullptr : m_sockets.last(); }

signals:
    void lineReceived(const QString &line);
    void connected();

private:
    void onReadyRead(QTcpSocket *socket);
    void send(QTcpSocket *socket, const QList<QByteArray> &chunks);

    QTcpServer m_server;
    QList<QTcpSocket *> m_sockets;
    QHash<QTcpSocket *, QByteArray> m_partial;
    QHash<QString, QList<QByteArray>> m_answers;
    QByteArray m_handshakeAnswer = "0 standin 17\n4 0 4242\n";
    int m_chunkDelayMs = 80;
    QStringList m_lines;
    QByteArray m_raw;
    int m_connectionCount = 0;
};

struct RecordedReply {
    QString fun;
    QVariant data;
    qint64 atMs;
};

// Receives the controller's replies and daemon lines in the test's thread.
class Recorder : public QObject
{
    Q_OBJECT
public:
    Recorder();
    QList<RecordedReply> replies;
    QStringList daemonLines;
    QList<qint64> daemonAt;
    // Plays the daemon: called for each daemon line as it arrives.
    std::function<void(const QString &)> onDaemon;
    QElapsedTimer clock;

    int count(const QString &fun) const;
    QList<RecordedReply> of(const QString &fun) const;
    QStringList funs() const;
    // Waits (bounded) until `fun` has been replied n times.
    bool waitFor(const QString &fun, int n = 1, int timeoutMs = 30000);
    bool waitForDaemonLines(int n, int timeoutMs = 30000);

public slots:
    void reply(QString fun, QVariant data);
    void daemon(const QString &line);

signals:
    void recorded();
};

// The controller on its own thread, as the main window runs it, with the
// waits shortened, a settings store and a configuration folder of the test's
// own, and a recorder connected to both of its signals. Its process check
// looks at a process table of the test's own (links to the processes the test
// started), so engines of other test runs on the machine are not seen.
class ControlHarness
{
public:
    // Shortened waits; the tests count on their order, not on their size.
    static ZelqControl::Timings fastTimings();

    explicit ControlHarness(const QString &testName, const ZelqControl::Timings &timings = fastTimings(),
                            ZelqControl::Clock clock = {});
    ~ControlHarness();

    void request(const QString &fun, const QVariant &params = QVariant());
    // pid file "<pid> <cookie> 127.0.0.1 port <port>\n"
    void writePidFile(quint16 port, const QString &cookie = QStringLiteral("c00kie"));
    void writeRawPidFile(const QByteArray &text);
    QString pidFile() const { return engineDir + QStringLiteral("/zelq.pid"); }
    QString readConnectFile() const;

    // Plays the helper daemon: the launch line starts the fake engine and the
    // pid file follows after pidDelayMs (never when negative; the file of an
    // earlier engine is removed unless keepStalePidFile); killall kills it;
    // the pid-file access lines record whether the new engine's file had been
    // written when they came.
    void playDaemon(FakeEngineProcess *engine, quint16 port, int pidDelayMs = 150);
    QList<bool> accessLinesFoundPidFile;
    bool engineIgnoresKill = false;
    bool keepStalePidFile = false;
    bool freshPidFileWritten = false;

    QString dataHome;
    QString confDir;   // the client's own folder
    QString engineDir; // the engine folder the daemon keeps (installation's engine_root/<uid>)
    QString appDir;
    QString processView;
    std::unique_ptr<ClientConfig> config;
    ZelqControl *control = nullptr;
    QThread thread;
    Recorder recorder;
};

#endif // CONTROLFIXTURE_H
