#ifndef TESTCLOUD_H
#define TESTCLOUD_H

// The local test cloud: an HTTPS server on 127.0.0.1 that answers the
// client's cloud requests from an in-memory world. Not part of the product.
// It runs on a thread of its own, so a test process can use it in-process
// while its own thread waits in event loops; every public function may be
// called from any thread.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <memory>

class QThread;
class TestCloudServer;
struct TestCloudShared;

// One request as it arrived, for assertions.
struct TestCloudRequest {
    int seq = 0;                                  // 1-based number since the cloud started
    qint64 msecs = 0;                             // arrival, milliseconds since the cloud started
    QByteArray method;                            // "GET", "POST"
    QString path;                                 // without the query
    QString query;                                // raw text after '?', empty when none
    QList<QPair<QByteArray, QByteArray>> headers; // in arrival order, names as sent
    QByteArray body;                              // raw bytes

    // First value of a header, by name in any letter case; empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    // The body parsed as a JSON object (empty when it is not one).
    QJsonObject json() const;
};

// A fault to inject. A rule watches the requests whose path equals `path`
// (every request when `path` is empty), counted from the moment the rule was
// added; it applies from the `nth` of them (1-based) on, to `times` requests
// (-1: to every later one). Several rules may apply to one request; their
// effects add up.
struct TestCloudRule {
    QString path;
    int nth = 1;
    int times = 1;

    int code = 0;              // answer {"code": code} instead of serving the request
    int httpStatus = 0;        // answer this HTTP status instead of serving the request
    int delayMs = 0;           // wait before serving or answering
    bool silent = false;       // never answer, keep the connection open
    bool drop = false;         // close the connection without an answer
    bool expireTokens = false; // expire every token before serving the request
    bool malformed = false;    // answer HTTP 200 with a body that is no JSON

    static TestCloudRule answerCode(const QString &path, int code, int times = 1);
    static TestCloudRule answerStatus(const QString &path, int status, int times = 1);
    static TestCloudRule delay(const QString &path, int ms, int times = 1);
    static TestCloudRule noAnswer(const QString &path, int times = 1);
    static TestCloudRule dropConnection(const QString &path, int times = 1);
    static TestCloudRule expire(const QString &path, int times = 1);
    static TestCloudRule malformedJson(const QString &path, int times = 1);
};

struct TestCloudOptions {
    QString certFile;            // PEM server certificate
    QString keyFile;             // PEM private key (RSA)
    QString installSettingsFile; // installation.ini whose "apikey" requests must carry; empty: no check
    QString worldFile;           // world to load; when empty, `world` is used
    QJsonObject world;
    QString baseDir;    // folder that a relative packagesDir starts from when `world` is used
    QString stateFile;  // live world written here after every change; empty: not written
    QString recordFile; // every request appended here as one JSON line; empty: not written
    // Ed25519 private keys (PEM) the packages are signed with: the test
    // publisher key that a test build trusts, and one that nobody trusts.
    QString signingKeyFile = QStringLiteral(ZELQ_SIGNKEY_DIR "/update-test.key");
    QString foreignKeyFile = QStringLiteral(ZELQ_SIGNKEY_DIR "/update-foreign.key");
    quint16 port = 0; // 0: any free port
};

class TestCloud : public QObject
{
    Q_OBJECT
public:
    explicit TestCloud(QObject *parent = nullptr);
    ~TestCloud() override;

    // Loads the world and listens on 127.0.0.1. False with a reason on failure.
    bool start(const TestCloudOptions &options, QString *error = nullptr);
    void stop();
    bool isRunning() const;
    quint16 port() const;
    // "127.0.0.1:<port>", the form the client's seed_server setting takes.
    QString hostAndPort() const;

    QList<TestCloudRequest> requests() const;
    int requestCount() const;
    // Requests whose path equals `path`, in arrival order.
    QList<TestCloudRequest> requestsTo(const QString &path) const;
    void clearRequests();

    void addRule(const TestCloudRule &rule);
    void clearRules();

    // Every token issued so far stops being accepted; requests that need one
    // are answered with code 401 until the next login.
    void expireTokens();
    QStringList validTokens() const;

    // The live world (a copy) and its replacement.
    QJsonObject world() const;
    void setWorld(const QJsonObject &world);

private:
    std::shared_ptr<TestCloudShared> m_shared;
    QThread *m_thread = nullptr;
    TestCloudServer *m_server = nullptr;
    quint16 m_port = 0;
};

#endif // TESTCLOUD_H
