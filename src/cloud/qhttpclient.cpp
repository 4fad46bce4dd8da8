#include "cloud/qhttpclient.h"

#include "core/installsettings.h"
#include "core/simpleqtlogger.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {

const int kDefaultExchangeTimeout = 40000;

// One attempt of an exchange: what came back, or that nothing did in time.
struct Attempt {
    bool answered = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QString errorString;
};

int effectiveTimeout(int timeout)
{
    return timeout >= 1 ? timeout : kDefaultExchangeTimeout;
}

// Runs one request in a local event loop of the calling thread, with a
// manager of its own that goes away with the attempt.
//
// The attempt is judged by its reply, not by its timer: on the worker thread
// a request queued while this one waits starts inside this wait, and this
// one can only return once that nested exchange has ended. An answer that
// arrived in the meantime is an answer, even if the timer ran out while the
// nested exchange went on; sending the request again would repeat a join, a
// group creation or a heartbeat the cloud has already carried out.
template <typename SendFn> Attempt runAttempt(int timeout, SendFn send)
{
    Attempt out;
    InstallSettings::ensureTlsTrust();
    QNetworkAccessManager manager;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeout);
    QNetworkReply *reply = send(manager);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::errorOccurred, &loop, &QEventLoop::quit);
    // Once the worker thread is told to stop, every event loop of the thread
    // returns at once (-1) and no timer fires any more: the attempt ends
    // unanswered instead of spinning until the owner gives up waiting.
    const auto stopping = []() { return QThread::currentThread()->isInterruptionRequested(); };
    bool stopped = false;
    if (!reply->isFinished())
        stopped = loop.exec() < 0 || stopping();
    // The error signal comes just before the reply completes; let it complete
    // while the attempt's own time is not up.
    while (!stopped && !reply->isFinished() && timer.isActive())
        stopped = loop.exec() < 0 || stopping();
    if (!reply->isFinished()) {
        // Dropped here; destroying the manager aborts it.
        reply->deleteLater();
        return out;
    }
    timer.stop();
    out.answered = true;
    out.error = reply->error();
    out.body = reply->readAll();
    out.errorString = reply->errorString();
    return out;
}

// The form exchanges: no cloud headers, two attempts without a pause, and
// any reply error ends them.
template <typename SendFn> bool formExchange(const QString &url, int timeout, QString &result, SendFn send)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Attempt a = runAttempt(effectiveTimeout(timeout), send);
        if (!a.answered) {
            QTLOG_ERROR(QStringLiteral("post to url:%1 over time, time = %2 , post times:%3")
                            .arg(url)
                            .arg(timeout)
                            .arg(attempt));
            continue;
        }
        if (a.error != QNetworkReply::NoError) {
            QTLOG_ERROR(QStringLiteral("Failed: %1").arg(a.errorString));
            return false;
        }
        result = QString::fromUtf8(a.body);
        QTLOG_DEBUG(QStringLiteral("%1 Result:\n%2").arg(url, result));
        return true;
    }
    return false;
}

QNetworkRequest cloudRequest(const QString &url, const QByteArray &contentType, const QString &token)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setRawHeader("Apikey", InstallSettings::apiKey().toUtf8());
    if (!token.isEmpty())
        request.setRawHeader("Token", token.toUtf8());
    // The process-wide trust (system store plus the installation's CA files);
    // the peer is always verified.
    InstallSettings::ensureTlsTrust();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    return request;
}

QJsonObject answerObject(const QString &text, bool *isObject)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    *isObject = error.error == QJsonParseError::NoError && doc.isObject();
    return doc.object();
}

// The answer's "code": 0 when absent or no number, -1 when the text is no JSON object.
int answerCode(const QString &text)
{
    bool isObject = false;
    const QJsonObject o = answerObject(text, &isObject);
    return isObject ? o.value(QStringLiteral("code")).toInt() : -1;
}

QString answerToken(const QString &text)
{
    bool isObject = false;
    const QJsonObject o = answerObject(text, &isObject);
    return o.value(QStringLiteral("data")).toObject().value(QStringLiteral("token")).toString();
}

} // namespace

QHttpClient::QHttpClient(QObject *parent) : QObject(parent)
{
    msSingleton = this;
    // Every network access of the process trusts the same set of CAs, read
    // anew for this client at its first exchange.
    InstallSettings::applyTlsTrustLater();
    // The thread is not a child of this object: moved onto itself, it could
    // never be deleted after it finished.
    workerThread = new QThread;
    workerThread->setObjectName(QStringLiteral("QHttpClient"));
    moveToThread(workerThread);
    connect(workerThread, &QThread::finished, workerThread, &QObject::deleteLater);
    workerThread->start(QThread::InheritPriority);
}

QHttpClient::~QHttpClient()
{
    // The product keeps the client for the life of the process; a test that
    // destroys it from another thread waits for the worker to end first.
    if (workerThread && QThread::currentThread() != workerThread) {
        // An exchange under way ends unanswered rather than after its time-out.
        workerThread->requestInterruption();
        workerThread->quit();
        workerThread->wait();
        delete workerThread;
    } else if (workerThread) {
        workerThread->quit();
    }
    workerThread = nullptr;
}

void QHttpClient::setUserClientId(const QString &userName, const QString &clientId, const QString &token)
{
    QMutexLocker lock(&tokenMutex);
    this->userName = userName;
    this->clientId = clientId;
    authToken = token;
}

QString QHttpClient::getAuthToken()
{
    QMutexLocker lock(&tokenMutex);
    return authToken;
}

void QHttpClient::forgetLogin()
{
    // The login request (with the password) is used on this object's own
    // thread only, like the re-login that reads it.
    authUrl.clear();
    authData.clear();
    setAuthToken(QString());
}

void QHttpClient::setAuthToken(const QString &token)
{
    QMutexLocker lock(&tokenMutex);
    authToken = token;
}

bool QHttpClient::post(QString url, const QByteArray &body, QString &result, int timeout)
{
    const QNetworkRequest request = cloudRequest(url, "text/xml;charset=UTF-8", getAuthToken());
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Attempt a =
            runAttempt(effectiveTimeout(timeout), [&](QNetworkAccessManager &m) { return m.post(request, body); });
        if (!a.answered) {
            QTLOG_ERROR(QStringLiteral("post to url:%1 over time, time = %2 , post times:%3")
                            .arg(url)
                            .arg(timeout)
                            .arg(attempt));
            QThread::sleep(1);
            continue;
        }
        if (a.error == QNetworkReply::NoError) {
            result = QString::fromUtf8(a.body);
            if (url.contains(QLatin1String("auth"))) {
                // The login body holds the password and its answer the token:
                // neither reaches the log.
                QString shown = result;
                const QString token = answerToken(result);
                if (!token.isEmpty())
                    shown.replace(token, QString());
                QTLOG_DEBUG(QStringLiteral("%1 \nResult:\n%2").arg(url, shown));
            } else {
                QTLOG_DEBUG(QStringLiteral("%1 \n%2 Result:\n%3").arg(url, QString::fromUtf8(body), result));
            }
            return true;
        }
        if (a.error == QNetworkReply::AuthenticationRequiredError) {
            result = QString::fromUtf8(a.body);
            return true;
        }
        result = QString::number(int(a.error));
        QTLOG_ERROR(QStringLiteral("Failed: %1").arg(a.errorString));
        return false;
    }
    return false;
}

bool QHttpClient::get(QString url, QString &result, int timeout)
{
    const QNetworkRequest request = cloudRequest(url, "application/x-www-form-urlencoded", getAuthToken());
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Attempt a =
            runAttempt(effectiveTimeout(timeout), [&](QNetworkAccessManager &m) { return m.get(request); });
        if (!a.answered) {
            QTLOG_ERROR(
                QStringLiteral("get url:%1 over time, time = %2 , post times:%3").arg(url).arg(timeout).arg(attempt));
            QThread::sleep(1);
            continue;
        }
        if (a.error == QNetworkReply::NoError) {
            result = QString::fromUtf8(a.body);
            QTLOG_DEBUG(QStringLiteral("%1 Result:\n%2").arg(url, result));
            return true;
        }
        QTLOG_ERROR(QStringLiteral("Failed: %1").arg(a.errorString));
        return false;
    }
    return false;
}

void QHttpClient::renewAndRepeat(Kind kind, const QString &url, const QByteArray &body, QString &result, bool &ok)
{
    // Before the first successful login there is nothing to replay.
    if (authUrl.isEmpty())
        return;
    QString replay;
    if (!post(authUrl, authData, replay, requestTimeout)) {
        // The login did not get through: the request failed, whatever its
        // first answer said.
        result = replay;
        ok = false;
        return;
    }
    const QString token = answerCode(replay) == 200 ? answerToken(replay) : QString();
    if (token.isEmpty())
        return; // no new token: the first answer goes on as it came
    setAuthToken(token);
    QString again;
    ok = kind == Kind::Get ? get(url, again, requestTimeout) : post(url, body, again, requestTimeout);
    result = again;
}

void QHttpClient::post(QString url, const QByteArray &jsonData, const QString &method)
{
    QString result;
    bool ok = post(url, jsonData, result, requestTimeout);
    const int code = answerCode(result);
    if (method != QLatin1String("auth") && code == 401) {
        renewAndRepeat(Kind::JsonPost, url, jsonData, result, ok);
    } else if (method == QLatin1String("auth") && code == 200) {
        authUrl = url;
        authData = jsonData;
        setAuthToken(answerToken(result));
    }
    emit finished(result, ok, method);
}

void QHttpClient::get(QString url, const QString &method)
{
    QString result;
    bool ok = get(url, result, requestTimeout);
    if (answerCode(result) == 401)
        renewAndRepeat(Kind::Get, url, QByteArray(), result, ok);
    emit finished(result, ok, method);
}

void QHttpClient::post(QString url, const QMap<QString, QByteArray> &formData)
{
    QString result;
    const bool ok = formExchange(url, requestTimeout, result, [&](QNetworkAccessManager &m) {
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (auto it = formData.constBegin(); it != formData.constEnd(); ++it) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QByteArray("form-data; name=\"") + it.key().toUtf8() + '"');
            part.setBody(it.value());
            multi->append(part);
        }
        QNetworkRequest request{QUrl(url)};
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArray("multipart/form-data;boundary=") + multi->boundary());
        QNetworkReply *reply = m.post(request, multi);
        multi->setParent(reply);
        return reply;
    });
    emit finished(result, ok, QString());
}

void QHttpClient::post2(QString url, const QMap<QString, QByteArray> &formData)
{
    QByteArray body;
    for (auto it = formData.constBegin(); it != formData.constEnd(); ++it) {
        if (!body.isEmpty())
            body += '&';
        body += it.key().toUtf8() + '=' + it.value();
    }
    QString result;
    const bool ok = formExchange(url, requestTimeout, result, [&](QNetworkAccessManager &m) {
        QNetworkRequest request{QUrl(url)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        return m.post(request, body);
    });
    emit finished(result, ok, QString());
}
