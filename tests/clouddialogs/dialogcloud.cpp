/*
 * Brings up a local test cloud and the client objects that talk to it, signs them in, and lets
 * tests read and change the cloud's world. start() has to succeed first, because the other members
 * reach the cloud through the fixture it creates. World changes are made on a JSON copy that is
 * then written back whole, while ownMember() searches the current groups for kMac. onePost() uses
 * none of this state and judges a list of recorded requests by count, body and time gap.
 */
#include "dialogcloud.h"

#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "core/clientconfig.h"
#include "engine/daemonclient.h"
#include "engine/zelqcontrol.h"
#include "testenv.h"

#include <QSignalSpy>

const QString DialogCloud::kUser = QStringLiteral("demo@zelq.test");
const QString DialogCloud::kPassword = QStringLiteral("demo-pass-1");
const QString DialogCloud::kMac = QStringLiteral("mac/1a2b3c4d");

DialogCloud::DialogCloud(const QString &name) : m_name(name) {}

DialogCloud::~DialogCloud()
{
    // Reverse of the creation order in start(), so the API and HTTP objects go before the cloud
    // they signed in to. Resetting an empty pointer does nothing, which covers a start() that
    // returned early.
    m_api.reset();
    m_http.reset();
    m_engine.reset();
    m_daemon.reset();
    m_config.reset();
    fixture.reset();
}

bool DialogCloud::start(QString *error, int requestTimeoutMs)
{
    TestEnv::isolateDataHome(m_name);
    fixture = std::make_unique<TestCloudFixture>(m_name);
    if (!fixture->start(TestCloudFixture::demoWorld(), TestCloudFixture::Certificate::Trusted, error))
        return false;
    m_config = std::make_unique<ClientConfig>();
    // The address is read after the fixture has started, and is in the config before the service
    // objects are built.
    m_config->setConfig(QStringLiteral("seed_server"), fixture->hostAndPort());
    m_daemon = std::make_unique<DaemonClient>();
    m_engine = std::make_unique<ZelqControl>();
    m_http = std::make_unique<QHttpClient>();
    m_api = std::make_unique<CloudApi>();

    if (!TestCloudFixture::signIn(m_api.get(), m_http.get(), kMac, error))
        return false;
    // Set after the sign-in, so the short limit does not apply to it.
    m_http->setRequestTimeout(requestTimeoutMs);
    return true;
}

void DialogCloud::clearFaults()
{
    cloud().clearRules();
    cloud().clearRequests();
}

void DialogCloud::setLoginLog(const QJsonArray &entries)
{
    QJsonObject world = cloud().world();
    // A missing log object reads as an empty one, and logs of other accounts are kept.
    QJsonObject logs = world.value(QStringLiteral("loginlog")).toObject();
    logs.insert(kUser, entries);
    world.insert(QStringLiteral("loginlog"), logs);
    cloud().setWorld(world);
}

QJsonArray DialogCloud::groups() const
{
    return fixture->cloud().world().value(QStringLiteral("groups")).toArray();
}

QJsonObject DialogCloud::ownMember() const
{
    for (const QJsonValue &g : groups())
        for (const QJsonValue &m : g.toObject().value(QStringLiteral("members")).toArray())
            if (m.toObject().value(QStringLiteral("mac")).toString() == kMac)
                return m.toObject();
    return QJsonObject();
}

bool DialogCloud::onePost(const QList<TestCloudRequest> &requests, int timeoutMs, QString *why)
{
    if (requests.size() == 1)
        return true;
    // With timeoutMs 500, equal bodies at 1000 and 1500 ms pass as one post; at 1000 and 1499 ms
    // the second is too soon.
    if (requests.size() == 2 && requests.at(1).body == requests.at(0).body &&
        requests.at(1).msecs - requests.at(0).msecs >= timeoutMs)
        return true;
    *why = QStringLiteral("%1 requests").arg(requests.size());
    if (requests.size() == 2)
        *why += requests.at(1).body == requests.at(0).body ? QStringLiteral(", the second too soon")
                                                           : QStringLiteral(", the second differs");
    return false;
}
