#ifndef TESTCLOUDSERVER_H
#define TESTCLOUDSERVER_H

// The test cloud's HTTPS transport. Qt 5.15 has no TLS server class, so each
// accepted descriptor is wrapped in a QSslSocket that starts the server side
// of the handshake itself.

#include "testcloud.h"
#include "testcloudworld.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

class QSslSocket;

// State shared between the server's thread and the callers of TestCloud.
struct TestCloudShared {
    struct ActiveRule {
        TestCloudRule rule;
        int seen = 0;
        int applied = 0;
    };

    mutable QMutex mutex;
    TestCloudWorld world;
    QList<TestCloudRequest> requests;
    QList<ActiveRule> rules;
    QString stateFile;
    QString recordFile;
    QElapsedTimer clock;
    int seq = 0;

    // Records the request and returns the effects of every rule it meets.
    TestCloudRule admit(TestCloudRequest &request);
    TestCloudAnswer serve(const TestCloudRequest &request);
};

class TestCloudServer : public QTcpServer
{
    Q_OBJECT
public:
    TestCloudServer(std::shared_ptr<TestCloudShared> shared, const QSslCertificate &cert, const QSslKey &key);

    bool listenOn(quint16 port, QString *error);
    void shutdown();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void onReadyRead(QSslSocket *socket);
    void respond(QPointer<QSslSocket> socket, const TestCloudRequest &request, const TestCloudRule &effects);
    static void writeAnswer(QSslSocket *socket, int status, const QByteArray &contentType, const QByteArray &body);

    struct Pending {
        QByteArray buffer;
        bool taken = false; // a whole request arrived; later bytes are ignored
    };

    std::shared_ptr<TestCloudShared> m_shared;
    QHash<QSslSocket *, Pending> m_pending;
    QSslCertificate m_cert;
    QSslKey m_key;
};

#endif // TESTCLOUDSERVER_H
