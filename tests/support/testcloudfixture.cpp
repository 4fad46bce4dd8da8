/*
 * Runs a cloud inside the test process and follows the client's traffic with it. start() writes an
 * installation file that trusts the test CA, makes it the process's own and then starts the cloud
 * with the chosen certificate. signIn() and waitForQueuedRequests() send real requests and watch
 * the answers through a CloudAnswerSpy, which collects them on the thread that made it. These
 * waits run the event loop, as the queued answers need it to arrive.
 */
#include "testcloudfixture.h"

#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "core/installsettings.h"
#include "testenv.h"

#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QtTest>

const QString TestCloudFixture::kDemoUser = QStringLiteral("demo@zelq.test");
const QString TestCloudFixture::kDemoPassword = QStringLiteral("demo-pass-1");

TestCloudFixture::TestCloudFixture(const QString &name) : m_dir(TestEnv::scratchDir(name)) {}

TestCloudFixture::~TestCloudFixture()
{
    stop();
}

QString TestCloudFixture::testCaDir()
{
    return QStringLiteral(ZELQ_TESTCA_DIR);
}
QString TestCloudFixture::demoWorldFile()
{
    return TestEnv::sourceDir() + QStringLiteral("/tools/world/demo-world.json");
}
QString TestCloudFixture::installSettingsFile() const
{
    return m_dir + QStringLiteral("/installation.ini");
}
QString TestCloudFixture::stateFile() const
{
    return m_dir + QStringLiteral("/world-state.json");
}
QString TestCloudFixture::url(const QString &path) const
{
    return QStringLiteral("https://") + hostAndPort() + path;
}

// A file that cannot be read or holds no JSON object gives an empty object.
QJsonObject TestCloudFixture::demoWorld()
{
    QFile f(demoWorldFile());
    if (!f.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(f.readAll()).object();
}

bool TestCloudFixture::start(const QJsonObject &world, Certificate certificate, QString *error)
{
    // The build's installation values, with the test CA added to the trust.
    {
        QSettings built(TestEnv::binDir() + QStringLiteral("/installation.ini"), QSettings::IniFormat);
        QSettings ini(installSettingsFile(), QSettings::IniFormat);
        built.beginGroup(QStringLiteral("installation"));
        ini.beginGroup(QStringLiteral("installation"));
        for (const QString &key : built.childKeys())
            ini.setValue(key, built.value(key));
        // Set after the copy, so it replaces a ca_files value taken from the build's file.
        ini.setValue(QStringLiteral("ca_files"), testCaDir() + QStringLiteral("/ca.pem"));
        ini.endGroup();
        // Puts the values on disk before the process is pointed at the file.
        ini.sync();
    }
    InstallSettings::setFilePath(installSettingsFile());
    InstallSettings::applyTlsTrust();

    static const char *const names[] = {"server", "untrusted", "localhost-only"};
    // The enum value is the index, so names must keep the order of Certificate: LocalhostOnly is 2
    // and leads to localhost-only.pem and localhost-only.key.
    const QString base = testCaDir() + QLatin1Char('/') + QLatin1String(names[int(certificate)]);
    TestCloudOptions options;
    options.certFile = base + QStringLiteral(".pem");
    options.keyFile = base + QStringLiteral(".key");
    options.installSettingsFile = installSettingsFile();
    options.world = world;
    options.baseDir = TestEnv::sourceDir() + QStringLiteral("/tools/world");
    options.stateFile = stateFile();
    return m_cloud.start(options, error);
}

void TestCloudFixture::stop()
{
    m_cloud.stop();
}

bool TestCloudFixture::signIn(CloudApi *api, QHttpClient *http, const QString &mac, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // The spy is connected before the request goes out, so the answer cannot slip past it.
    CloudAnswerSpy spy(http);
    api->setLogin(kDemoUser, kDemoPassword, mac);
    if (!api->auth())
        return fail(QStringLiteral("the sign-in was not sent"));
    if (!spy.waitFor(1))
        return fail(QStringLiteral("no answer to the sign-in"));
    const CloudAnswerSpy::Answer &answer = spy.answers.first();
    // An answer that is no JSON object has the code -1 and fails here too, with its text in the
    // error.
    if (answer.method != QLatin1String("auth") || answer.code() != 200)
        return fail(QStringLiteral("sign-in answer %1: %2").arg(answer.method, answer.data));
    api->unlockAuth();
    api->setLoginState(true);
    // A 200 alone is not enough: later requests need the token, so its absence fails the sign-in.
    if (http->getAuthToken().isEmpty())
        return fail(QStringLiteral("the HTTP client kept no token"));
    return true;
}

bool TestCloudFixture::waitForQueuedRequests(QHttpClient *http, int timeoutMs)
{
    // The counter is shared by all fixtures, so each call has a name of its own (queue-marker-1,
    // queue-marker-2). A late answer to a marker whose wait timed out is not taken for the current
    // one.
    static int markers = 0;
    const QString method = QStringLiteral("queue-marker-%1").arg(++markers);
    CloudAnswerSpy spy(http);
    const QString address = url(QStringLiteral("/zelq/info"));
    // Queued explicitly, so that the marker also goes behind waiting requests when the caller is
    // on the client's own thread; a direct call would overtake them.
    QMetaObject::invokeMethod(
        http, [http, address, method] { http->get(address, method); }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return !spy.forMethod(method).isEmpty(); }, timeoutMs);
}

QJsonObject CloudAnswerSpy::Answer::json() const
{
    return QJsonDocument::fromJson(data.toUtf8()).object();
}

int CloudAnswerSpy::Answer::code() const
{
    const QJsonDocument doc = QJsonDocument::fromJson(data.toUtf8());
    // A missing or non-numeric code counts as 0: {"code":200} gives 200, {} gives 0 and [] gives
    // -1.
    return doc.isObject() ? doc.object().value(QStringLiteral("code")).toInt() : -1;
}

CloudAnswerSpy::CloudAnswerSpy(QHttpClient *client)
{
    // The queued connection runs the slot on the spy's thread, so answers is filled there and
    // needs no lock.
    connect(client, &QHttpClient::finished, this, &CloudAnswerSpy::onFinished, Qt::QueuedConnection);
}

void CloudAnswerSpy::onFinished(const QString &data, bool bRet, const QString &method)
{
    answers.append(Answer{data, bRet, method});
}

bool CloudAnswerSpy::waitFor(int n, int timeoutMs)
{
    // Counts all answers since the spy was made or its list last emptied, not just those arriving
    // during this call.
    return QTest::qWaitFor([&] { return answers.size() >= n; }, timeoutMs);
}

QList<CloudAnswerSpy::Answer> CloudAnswerSpy::forMethod(const QString &method) const
{
    // Copies the matching answers in order of arrival; the list is empty when there are none.
    QList<Answer> out;
    for (const Answer &a : answers)
        if (a.method == method)
            out.append(a);
    return out;
}
