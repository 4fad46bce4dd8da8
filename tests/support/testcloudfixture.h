#ifndef TESTCLOUDFIXTURE_H
#define TESTCLOUDFIXTURE_H

// The local test cloud for tests of the client's cloud traffic: runs it in
// this process (on a thread of its own) with a certificate the build made,
// and points the installation settings at a copy of the build's file that
// names the test CA, so the client verifies the cloud as it would any peer.

#include "testcloud.h"

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

class CloudApi;
class QHttpClient;

class TestCloudFixture
{
public:
    enum class Certificate {
        Trusted,       // issued by the test CA for 127.0.0.1 and localhost
        Untrusted,     // the same names, from a CA nobody trusts
        LocalhostOnly, // from the test CA, valid only for the name localhost
    };

    // `name` names the scratch folder of this fixture under the build tree.
    explicit TestCloudFixture(const QString &name);
    ~TestCloudFixture();

    // Writes the test installation settings, makes them the process's
    // (InstallSettings::setFilePath, applyTlsTrust) and starts the cloud.
    bool start(const QJsonObject &world = demoWorld(), Certificate certificate = Certificate::Trusted,
               QString *error = nullptr);
    void stop();

    TestCloud &cloud() { return m_cloud; }
    // "127.0.0.1:<port>", the client's seed_server setting for this cloud.
    QString hostAndPort() const { return m_cloud.hostAndPort(); }
    // "https://127.0.0.1:<port>" followed by path.
    QString url(const QString &path) const;
    QString dir() const { return m_dir; }
    QString installSettingsFile() const;
    QString stateFile() const;

    // The shared demo world (tools/world/demo-world.json).
    static QJsonObject demoWorld();
    static QString demoWorldFile();
    // The folder where the build writes the test certificates.
    static QString testCaDir();

    // The demo world's account.
    static const QString kDemoUser;
    static const QString kDemoPassword;

    // A real sign-in of the demo account from the machine `mac`, as far as
    // the HTTP client and the cloud API go: the auth answer is 200, the
    // client keeps the cloud's token and the API counts as signed in. False
    // with the step that failed in `error`.
    static bool signIn(CloudApi *api, QHttpClient *http, const QString &mac, QString *error = nullptr);

    // Waits until every request queued to `http` before this call has had
    // its answer, and every receiver of those answers has had it too: a
    // marker request goes behind them on the client's one thread, and its
    // answer comes after theirs. The marker reaches the cloud's log as a GET
    // of /zelq/info.
    bool waitForQueuedRequests(QHttpClient *http, int timeoutMs = 30000);

private:
    QString m_dir;
    TestCloud m_cloud;
};

// Collects QHttpClient::finished on the thread that made the spy (the test's
// thread), queued, as the client's own receivers get it.
class CloudAnswerSpy : public QObject
{
    Q_OBJECT
public:
    struct Answer {
        QString data;
        bool ok = false;
        QString method;
        QJsonObject json() const;
        int code() const; // "code" of data, -1 when data is no JSON object
    };

    explicit CloudAnswerSpy(QHttpClient *client);

    QList<Answer> answers;
    int count() const { return answers.size(); }
    // Waits until at least n answers arrived, at most timeoutMs.
    bool waitFor(int n, int timeoutMs = 30000);
    QList<Answer> forMethod(const QString &method) const;

private slots:
    void onFinished(const QString &data, bool bRet, const QString &method);
};

// Fault rules as columns of data tables.
Q_DECLARE_METATYPE(TestCloudRule)

#endif // TESTCLOUDFIXTURE_H
