/*
 * Drives the test cloud from the caller's side: start() fills the shared state and puts the server
 * on a thread of its own, stop() takes both down, and the other methods mostly read or edit that
 * state. Callers and the server's thread meet in TestCloudShared, which its mutex guards, while
 * the listening socket is reached through blocking calls into the server's thread. Those calls
 * wait for that thread's event loop, so start() and stop() must not be called from it.
 */
#include "testcloud.h"

#include "testcloudserver.h"

#include <QFile>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QSettings>
#include <QThread>

QByteArray TestCloudRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

// Tells a header sent with an empty value from one that is missing, which header() cannot.
bool TestCloudRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QJsonObject TestCloudRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

namespace {
// nth keeps its default of 1, so a rule built here starts with the first matching request after it
// is added.
TestCloudRule ruleFor(const QString &path, int times)
{
    TestCloudRule r;
    r.path = path;
    r.times = times;
    return r;
}
} // namespace

// The code goes into the JSON body of an HTTP 200 answer, whereas answerStatus() changes the HTTP
// status line itself.
TestCloudRule TestCloudRule::answerCode(const QString &path, int code, int times)
{
    TestCloudRule r = ruleFor(path, times);
    r.code = code;
    return r;
}

TestCloudRule TestCloudRule::answerStatus(const QString &path, int status, int times)
{
    TestCloudRule r = ruleFor(path, times);
    r.httpStatus = status;
    return r;
}

TestCloudRule TestCloudRule::delay(const QString &path, int ms, int times)
{
    TestCloudRule r = ruleFor(path, times);
    r.delayMs = ms;
    return r;
}

TestCloudRule TestCloudRule::noAnswer(const QString &path, int times)
{
    TestCloudRule r = ruleFor(path, times);
    r.silent = true;
    return r;
}

TestCloudRule TestCloudRule::dropConnection(const QString &path, int times)
{
    TestCloudRule r = ruleFor(path, times);
    r.drop = true;
    return r;
}

TestCloudRule TestCloudRule::expire(const QString &path, int times)
{
    TestCloudRule r = ruleFor(path, times);
    r.expireTokens = true;
    return r;
}

TestCloudRule TestCloudRule::malformedJson(const QString &path, int times)
{
    TestCloudRule r = ruleFor(path, times);
    r.malformed = true;
    return r;
}

TestCloud::TestCloud(QObject *parent) : QObject(parent), m_shared(std::make_shared<TestCloudShared>()) {}

TestCloud::~TestCloud()
{
    stop();
}

// Restarts a running cloud. Rules added and requests recorded earlier stay, because m_shared lives
// as long as this object.
bool TestCloud::start(const TestCloudOptions &options, QString *error)
{
    stop();
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };

    QFile certFile(options.certFile), keyFile(options.keyFile);
    if (!certFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read the certificate %1").arg(options.certFile));
    if (!keyFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read the key %1").arg(options.keyFile));
    const QSslCertificate cert(certFile.readAll(), QSsl::Pem);
    const QSslKey key(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
    if (cert.isNull() || key.isNull())
        return fail(QStringLiteral("the certificate or key is not PEM"));

    {
        // The lock ends with this block, before the blocking calls below: the server's thread may
        // be waiting for the mutex in admit() and could then never run them.
        QMutexLocker lock(&m_shared->mutex);
        if (!options.worldFile.isEmpty()) {
            QString why;
            if (!m_shared->world.load(options.worldFile, &why))
                return fail(why);
        } else {
            m_shared->world.setWorld(options.world, options.baseDir);
        }
        QString apiKey;
        if (!options.installSettingsFile.isEmpty()) {
            QSettings ini(options.installSettingsFile, QSettings::IniFormat);
            apiKey = ini.value(QStringLiteral("installation/apikey")).toString();
            if (apiKey.isEmpty())
                return fail(QStringLiteral("no apikey in %1").arg(options.installSettingsFile));
        }
        // Set even when empty, so that a restart without a settings file drops the key of the run
        // before.
        m_shared->world.setApiKey(apiKey);
        QString why;
        if (!m_shared->world.setSigningKeys(options.signingKeyFile, options.foreignKeyFile, &why))
            return fail(why);
        m_shared->stateFile = options.stateFile;
        m_shared->recordFile = options.recordFile;
        m_shared->clock.start();
        // Writes the state file once before any request, so it exists from the start and an
        // unwritable path fails here.
        if (!options.stateFile.isEmpty() && !m_shared->world.save(options.stateFile))
            return fail(QStringLiteral("cannot write the state file %1").arg(options.stateFile));
    }

    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("testcloud"));
    // Created without a parent, as moveToThread() refuses an object that has one.
    m_server = new TestCloudServer(m_shared, cert, key);
    m_server->moveToThread(m_thread);
    m_thread->start();
    bool listening = false;
    QString why;
    QMetaObject::invokeMethod(
        m_server, [&] { listening = m_server->listenOn(options.port, &why); }, Qt::BlockingQueuedConnection);
    if (!listening) {
        stop();
        return fail(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(options.port).arg(why));
    }
    // With options.port 0 the system picks the port, so the real one is read back from the server.
    QMetaObject::invokeMethod(
        m_server, [&] { m_port = m_server->serverPort(); }, Qt::BlockingQueuedConnection);
    return true;
}

// The order matters: sockets are destroyed in the thread they belong to, then the event loop ends,
// and the server is deleted only when no thread can still run its code.
void TestCloud::stop()
{
    if (!m_thread)
        return;
    if (m_server)
        QMetaObject::invokeMethod(
            m_server, [this] { m_server->shutdown(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_server;
    m_server = nullptr;
    delete m_thread;
    m_thread = nullptr;
    m_port = 0;
}

bool TestCloud::isRunning() const
{
    return m_thread != nullptr;
}
quint16 TestCloud::port() const
{
    return m_port;
}
QString TestCloud::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QList<TestCloudRequest> TestCloud::requests() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->requests;
}

int TestCloud::requestCount() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->requests.size();
}

QList<TestCloudRequest> TestCloud::requestsTo(const QString &path) const
{
    QMutexLocker lock(&m_shared->mutex);
    QList<TestCloudRequest> out;
    for (const TestCloudRequest &r : qAsConst(m_shared->requests))
        if (r.path == path)
            out.append(r);
    return out;
}

// The numbering goes on: after three requests and a clear, the next one still gets seq 4.
void TestCloud::clearRequests()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->requests.clear();
}

void TestCloud::addRule(const TestCloudRule &rule)
{
    QMutexLocker lock(&m_shared->mutex);
    // Both counters start at zero, so requests that came before the rule do not count towards nth.
    m_shared->rules.append(TestCloudShared::ActiveRule{rule, 0, 0});
}

void TestCloud::clearRules()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->rules.clear();
}

void TestCloud::expireTokens()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->world.expireTokens();
}

QStringList TestCloud::validTokens() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->world.tokens();
}

QJsonObject TestCloud::world() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->world.world();
}

void TestCloud::setWorld(const QJsonObject &world)
{
    QMutexLocker lock(&m_shared->mutex);
    // Keeps the base folder, so a relative packagesDir still points to the same place. Tokens
    // issued so far stay accepted.
    m_shared->world.setWorld(world, m_shared->world.baseDir());
    if (!m_shared->stateFile.isEmpty())
        m_shared->world.save(m_shared->stateFile);
}
