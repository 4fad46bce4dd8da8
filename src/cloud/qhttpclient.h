#ifndef QHTTPCLIENT_H
#define QHTTPCLIENT_H

#include "core/singleton.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

class QThread;

// The one object through which the client speaks HTTPS to the cloud. It lives
// on a worker thread of its own: the cloud API wrapper queues requests to its
// slots, and every answer leaves through finished(), which each receiver
// filters by the method name it issued. The exchanges are also offered as
// plain synchronous functions for callers that need the answer at once; those
// run in the caller's thread, without re-login and without finished().
class QHttpClient : public QObject, public Singleton<QHttpClient>
{
    Q_OBJECT
public:
    explicit QHttpClient(QObject *parent = nullptr);
    ~QHttpClient() override;

    // Called after a successful sign-in; the token goes with every later request.
    void setUserClientId(const QString &userName, const QString &clientId, const QString &token);
    QString getAuthToken();

    // One JSON POST exchange in the calling thread. On success result holds
    // the answer (an HTTP 401 answer counts as one); on failure the number of
    // the network error as text; after two time-outs it is left untouched.
    bool post(QString url, const QByteArray &body, QString &result, int timeout);
    // One GET exchange in the calling thread; every failure leaves result untouched.
    bool get(QString url, QString &result, int timeout);

    // Time-out of the slots' exchanges (60000 ms). Tests shorten it.
    void setRequestTimeout(int ms) { requestTimeout = ms; }
    int getRequestTimeout() const { return requestTimeout; }

signals:
    void finished(const QString &data, bool bRet, const QString &method);

public slots:
    // Sign-out: forgets the token and the login request kept for re-login,
    // so no later request can sign the machine in again. Queue it behind
    // the cloud's sign-out request, which still needs the token.
    void forgetLogin();

    void post(QString url, const QMap<QString, QByteArray> &formData);
    void post2(QString url, const QMap<QString, QByteArray> &formData);
    void post(QString url, const QByteArray &jsonData, const QString &method);
    void get(QString url, const QString &method);

private:
    enum class Kind { JsonPost, Get };

    // The re-login of the slots: replays the last successful login and, when
    // it brings a new token, sends the request once more.
    void renewAndRepeat(Kind kind, const QString &url, const QByteArray &body, QString &result, bool &ok);
    void setAuthToken(const QString &token);

    QThread *workerThread = nullptr;
    std::atomic<int> requestTimeout{60000};
    QString userName;
    QString clientId;
    QString authToken;
    QString authUrl;
    QByteArray authData;
    QMutex tokenMutex; // guards authToken, userName and clientId
};

#endif // QHTTPCLIENT_H
