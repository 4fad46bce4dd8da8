/*
 * Carries the test cloud's requests over TLS: bytes gather per connection until a whole HTTP
 * request is there, the fault rules are weighed, and one answer goes out before the connection
 * closes. Control runs from incomingConnection() through onReadyRead() to admit(), then, at once
 * or after a delay, to respond() and from there to serve() or an injected effect. Sockets and
 * their buffers belong to the server's thread alone. admit() and serve() each lock the shared
 * mutex for themselves, so a delayed request holds up neither other clients nor the callers of
 * TestCloud.
 */
#include "testcloudserver.h"

#include <QJsonDocument>
#include <QMutexLocker>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace {
// kMaxHead bounds what is buffered before the blank line appears, kMaxBody the announced
// Content-Length, which also keeps the later cast of the length to int from overflowing.
constexpr int kMaxHead = 64 * 1024;
constexpr int kMaxBody = 8 * 1024 * 1024;

// Statuses outside the list still form a valid status line: 418 becomes "418 Status".
QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}
} // namespace

TestCloudRule TestCloudShared::admit(TestCloudRequest &request)
{
    QMutexLocker lock(&mutex);
    // Numbered and stored under one lock, so seq follows the order of the list.
    request.seq = ++seq;
    request.msecs = clock.elapsed();
    requests.append(request);
    if (!recordFile.isEmpty()) {
        QJsonObject headers;
        for (const auto &h : request.headers)
            headers.insert(QString::fromLatin1(h.first), QString::fromLatin1(h.second));
        const QJsonObject line{{QStringLiteral("seq"), request.seq},
                               {QStringLiteral("msecs"), request.msecs},
                               {QStringLiteral("method"), QString::fromLatin1(request.method)},
                               {QStringLiteral("path"), request.path},
                               {QStringLiteral("query"), request.query},
                               {QStringLiteral("headers"), headers},
                               {QStringLiteral("body"), QString::fromUtf8(request.body)}};
        QFile f(recordFile);
        if (f.open(QIODevice::WriteOnly | QIODevice::Append))
            f.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    }

    TestCloudRule effects;
    effects.times = 0;
    for (ActiveRule &active : rules) {
        const TestCloudRule &r = active.rule;
        if (!r.path.isEmpty() && r.path != request.path)
            continue;
        ++active.seen;
        // With nth 2 and times 1 the first match has seen 1 and is skipped, the second has seen 2
        // and applied 0 and takes effect, the third finds applied 1 and is skipped. A negative
        // times never runs out.
        if (active.seen < qMax(1, r.nth) || (r.times >= 0 && active.applied >= r.times))
            continue;
        ++active.applied;
        // For the two codes a later rule replaces an earlier one, while delays add up: 100 and 250
        // ms make 350.
        if (r.code)
            effects.code = r.code;
        if (r.httpStatus)
            effects.httpStatus = r.httpStatus;
        effects.delayMs += r.delayMs;
        effects.silent = effects.silent || r.silent;
        effects.drop = effects.drop || r.drop;
        effects.expireTokens = effects.expireTokens || r.expireTokens;
        effects.malformed = effects.malformed || r.malformed;
    }
    // Done before serve() looks at the token, so this very request already meets the expired
    // tokens.
    if (effects.expireTokens)
        world.expireTokens();
    return effects;
}

TestCloudAnswer TestCloudShared::serve(const TestCloudRequest &request)
{
    QMutexLocker lock(&mutex);
    TestCloudAnswer answer = world.handle(request);
    if (answer.worldChanged && !stateFile.isEmpty() && !world.save(stateFile))
        qWarning("test cloud: cannot write the state file %s", qPrintable(stateFile));
    return answer;
}

TestCloudServer::TestCloudServer(std::shared_ptr<TestCloudShared> shared, const QSslCertificate &cert,
                                 const QSslKey &key)
    : m_shared(std::move(shared)), m_cert(cert), m_key(key)
{
}

// Must run in the server's thread, because the listening socket belongs to the thread that creates
// it.
bool TestCloudServer::listenOn(quint16 port, QString *error)
{
    if (listen(QHostAddress::LocalHost, port))
        return true;
    if (error)
        *error = errorString();
    return false;
}

void TestCloudServer::shutdown()
{
    close();
    const QList<QSslSocket *> sockets = m_pending.keys();
    m_pending.clear();
    for (QSslSocket *s : sockets) {
        // Cut off first, because abort() can emit disconnected, and the handler would then
        // schedule a second deletion of the socket.
        s->disconnect(this);
        s->abort();
        delete s;
    }
}

void TestCloudServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(m_cert);
    socket->setPrivateKey(m_key);
    socket->setProtocol(QSsl::TlsV1_2OrLater);
    // The process-wide default may say VerifyPeer (the client's trust in a
    // test process); as a server the cloud asks no client certificate.
    socket->setPeerVerifyMode(QSslSocket::AutoVerifyPeer);
    // Registered before the signals are connected, as onReadyRead() ignores sockets it does not
    // find here.
    m_pending.insert(socket, Pending());
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        m_pending.remove(socket);
        // Deletion waits for the event loop, since the socket is still emitting this signal.
        socket->deleteLater();
    });
    // A client that rejects the certificate ends the handshake; nothing to do.
    connect(socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), socket, [] {});
    socket->startServerEncryption();
}

// Runs for each chunk and parses the buffer from its start again until head and body are complete;
// only then is the request taken.
void TestCloudServer::onReadyRead(QSslSocket *socket)
{
    auto it = m_pending.find(socket);
    if (it == m_pending.end())
        return;
    const QByteArray chunk = socket->readAll();
    if (it->taken)
        return;
    it->buffer += chunk;

    const int headEnd = it->buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (it->buffer.size() > kMaxHead) {
            it->taken = true;
            writeAnswer(socket, 400, "text/plain", "request head too large\n");
        }
        return;
    }
    const QList<QByteArray> lines = it->buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.")) {
        it->taken = true;
        writeAnswer(socket, 400, "text/plain", "bad request line\n");
        return;
    }
    TestCloudRequest request;
    request.method = requestLine.at(0);
    const QByteArray target = requestLine.at(1);
    // A target "/zelq/release/get?kind=1" gives that path and the query "kind=1"; percent escapes
    // stay as sent.
    const int q = target.indexOf('?');
    request.path = QString::fromUtf8(q < 0 ? target : target.left(q));
    request.query = q < 0 ? QString() : QString::fromUtf8(target.mid(q + 1));
    qint64 length = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    if (request.header("transfer-encoding").toLower().contains("chunked")) {
        it->taken = true;
        writeAnswer(socket, 411, "text/plain", "length required\n");
        return;
    }
    // Without a Content-Length the body counts as empty.
    bool ok = true;
    if (request.hasHeader("content-length"))
        length = request.header("content-length").toLongLong(&ok);
    if (!ok || length < 0 || length > kMaxBody) {
        it->taken = true;
        writeAnswer(socket, 413, "text/plain", "bad body length\n");
        return;
    }
    // The 4 is the length of the separator after the head: a head of 100 bytes with a body of 20
    // is complete at 124 bytes.
    if (it->buffer.size() < headEnd + 4 + length)
        return;
    request.body = it->buffer.mid(headEnd + 4, int(length));
    it->taken = true;
    it->buffer.clear();

    // From here on the iterator must not be used, as a closing socket removes its map entry.
    const TestCloudRule effects = m_shared->admit(request);
    // The client may go away during the delay; the guard then turns null instead of dangling.
    QPointer<QSslSocket> guard(socket);
    if (effects.delayMs > 0)
        QTimer::singleShot(effects.delayMs, this,
                           [this, guard, request, effects] { respond(guard, request, effects); });
    else
        respond(guard, request, effects);
}

// The order of the tests is the precedence when several effects meet, and an injected effect that
// replaces the answer keeps the request away from the world.
void TestCloudServer::respond(QPointer<QSslSocket> socket, const TestCloudRequest &request,
                              const TestCloudRule &effects)
{
    if (effects.silent)
        return; // the connection stays open until the client gives up
    if (effects.drop) {
        if (socket)
            socket->disconnectFromHost();
        return;
    }
    if (effects.httpStatus) {
        if (socket)
            writeAnswer(socket, effects.httpStatus, "application/json;charset=UTF-8",
                        QByteArray("{\"code\":") + QByteArray::number(effects.httpStatus) + "}");
        return;
    }
    if (effects.malformed) {
        if (socket)
            writeAnswer(socket, 200, "application/json;charset=UTF-8", "{\"code\":200,\"data\":[{\"id\":");
        return;
    }
    if (effects.code) {
        if (socket)
            writeAnswer(socket, 200, "application/json;charset=UTF-8",
                        QByteArray("{\"code\":") + QByteArray::number(effects.code) + ",\"message\":\"injected\"}");
        return;
    }
    // Served even when the client has gone, so the world changes as if the answer had been lost on
    // the way.
    const TestCloudAnswer answer = m_shared->serve(request);
    if (socket)
        writeAnswer(socket, answer.httpStatus, answer.contentType, answer.body);
}

void TestCloudServer::writeAnswer(QSslSocket *socket, int status, const QByteArray &contentType, const QByteArray &body)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + body);
    // Lets the pending bytes out before it closes.
    socket->disconnectFromHost();
}
