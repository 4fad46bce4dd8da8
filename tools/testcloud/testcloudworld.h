/*
 * Declares a JSON-backed world that turns a request into an answer with status, content type, body
 * and a flag telling whether the world changed. The JSON endpoints share one handler signature, so
 * a static table can hold the HTTP method, the token requirement and a member pointer for each
 * path string. A Context passes the request, its parsed body, the account and the changed flag to
 * the handler. Tokens live in a table beside the world, so clearing them leaves the world as it
 * was.
 */
#ifndef TESTCLOUDWORLD_H
#define TESTCLOUDWORLD_H

// The test cloud's world and the service's endpoints on it. No networking
// here: one request in, one answer out. Not thread-safe; the owner locks.

#include "testcloud.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

struct TestCloudAnswer {
    int httpStatus = 200;
    QByteArray contentType = "application/json;charset=UTF-8";
    QByteArray body;
    bool worldChanged = false;
};

class TestCloudWorld
{
public:
    bool load(const QString &file, QString *error);
    void setWorld(const QJsonObject &world, const QString &baseDir);
    // Returns an implicitly shared copy, so editing the result leaves m_world alone until
    // setWorld() hands it back.
    QJsonObject world() const { return m_world; }
    QString baseDir() const { return m_baseDir; }
    void setApiKey(const QString &key) { m_apiKey = key; }
    // The private keys (PEM files) that package signatures are made with.
    bool setSigningKeys(const QString &publisherKeyFile, const QString &foreignKeyFile, QString *error);

    TestCloudAnswer handle(const TestCloudRequest &request);

    void expireTokens() { m_tokens.clear(); }
    // The keys come out of a hash, so their order is arbitrary and callers must not rely on it.
    QStringList tokens() const { return m_tokens.keys(); }

    // Writes the world through a temporary file and a rename.
    bool save(const QString &file) const;

private:
    struct Context {
        // Borrowed, not owned: the request has to outlive the Context that points to it.
        const TestCloudRequest *request = nullptr;
        QJsonObject body;
        QString username; // signed-in account of the token
        QJsonObject account;
        bool changed = false;
    };
    using Handler = QJsonObject (TestCloudWorld::*)(Context &);
    struct Route {
        QByteArray method;
        bool needsToken;
        // A pointer to a member function needs an object to run on, as in
        // (this->*handler)(context).
        Handler handler;
    };
    static const QHash<QString, Route> &routes();

    QJsonObject auth(Context &c);
    QJsonObject keyReport(Context &c);
    QJsonObject groupList(Context &c);
    QJsonObject groupById(Context &c);
    QJsonObject proxyList(Context &c);
    QJsonObject join(Context &c);
    QJsonObject heartBeat(Context &c);
    QJsonObject loginLogList(Context &c);
    QJsonObject loginLogRecord(Context &c);
    QJsonObject info(Context &c);
    QJsonObject groupAdd(Context &c);
    QJsonObject checkPubKey(Context &c);
    QJsonObject teamUsers(Context &c);
    QJsonObject reportConnect(Context &c);
    QJsonObject reportDisconnect(Context &c);
    QJsonObject resetIp(Context &c);
    QJsonObject logout(Context &c);
    QJsonObject release(Context &c);
    QJsonObject modifyClient(Context &c);
    QJsonObject getClient(Context &c);
    QJsonObject mqttNodes(Context &c);
    QJsonObject allProxys(Context &c);

    TestCloudAnswer servePackage(const TestCloudRequest &request) const;
    TestCloudAnswer serveSignature(const QString &file) const;

    QJsonObject findAccount(const QString &username) const;
    QString accountName(const QString &userId) const;
    bool canSee(const QJsonObject &group, const Context &c) const;
    int groupIndex(const QString &id) const;
    QJsonObject groupAnswer(const QJsonObject &group, const QString &mac, bool members, bool users) const;
    QJsonObject memberAnswer(const QJsonObject &member) const;
    QJsonArray usersAnswer(const QJsonObject &group) const;
    QJsonObject setClientStatus(Context &c, int status, bool connect);
    void renameMembers(const QString &mac, const QString &labelName, const QString &alias);
    QString packagesDir() const;

    QJsonObject m_world;
    QString m_baseDir;
    QString m_apiKey;
    QByteArray m_publisherKey;        // PEM
    QByteArray m_foreignKey;          // PEM
    QHash<QString, QString> m_tokens; // token -> username
};

#endif // TESTCLOUDWORLD_H
