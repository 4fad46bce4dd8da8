#ifndef DIALOGCLOUD_H
#define DIALOGCLOUD_H

// The service objects a cloud dialog picks up, built in the main window's
// order against the local test cloud, and signed in.

#include "testcloudfixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>

class ClientConfig;
class CloudApi;
class DaemonClient;
class QHttpClient;
class ZelqControl;

class DialogCloud
{
public:
    // The demo account, signed in from the machine of the demo world's
    // "buildsrv01" (a member of the group "Office", 10.26.0.0/16).
    static const QString kUser;
    static const QString kPassword;
    static const QString kMac;

    explicit DialogCloud(const QString &name);
    ~DialogCloud();

    // Starts the cloud, builds the singletons and signs in. The HTTP client
    // then gives up on an exchange after requestTimeoutMs (per attempt), so
    // the tests of missing answers stay short. False with a reason.
    bool start(QString *error, int requestTimeoutMs = 500);
    // Before each test: no fault rules, no recorded requests.
    void clearFaults();

    TestCloud &cloud() { return fixture->cloud(); }
    QHttpClient *http() const { return m_http.get(); }
    CloudApi *api() const { return m_api.get(); }
    ZelqControl *engine() const { return m_engine.get(); }

    // Whether requests are one post: on a loaded machine the cloud's answer
    // can miss an exchange's time, and the client then sends the same body
    // once more after its pause, as it does for every cloud post. Any other
    // count, or a second post that differs, is a fault; why says which.
    static bool onePost(const QList<TestCloudRequest> &requests, int timeoutMs, QString *why);

    // Replaces the demo account's login log in the cloud's world.
    void setLoginLog(const QJsonArray &entries);
    // The demo world's member entry for kMac in the group "Office".
    QJsonObject ownMember() const;
    QJsonArray groups() const;

private:
    QString m_name;
    std::unique_ptr<TestCloudFixture> fixture;
    std::unique_ptr<ClientConfig> m_config;
    std::unique_ptr<DaemonClient> m_daemon;
    std::unique_ptr<ZelqControl> m_engine;
    std::unique_ptr<QHttpClient> m_http;
    std::unique_ptr<CloudApi> m_api;
};

#endif // DIALOGCLOUD_H
