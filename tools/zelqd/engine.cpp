#include "engine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// The "next" build of the stand-in (zelqd-next, packed into engine packages
// by the update tests) reports a build of its own.
#ifdef ZELQD_STANDIN_VERSION
const char defaultVersion[] = "zelqd version 1.1.0 " ZELQD_STANDIN_VERSION " (stand-in)\n";
#else
// versionWord() takes the third word between spaces, here 1.1.0, so the word order of this text
// matters.
const char defaultVersion[] = "zelqd version 1.1.0 133_g08c40084 (stand-in)\n";
#endif
const int defaultPort = 50069;

// Decodes as Latin-1, one byte per character, so the literals passed in should stay plain ASCII.
QString text(const char *s)
{
    return QString::fromLatin1(s);
}

// The position in this list is the number edgesAnswer() sends: LINUX is 1, OPENWRT is 4, and a
// name not found here is sent as 0. Inserting or reordering entries changes those numbers.
QStringList operatingSystems()
{
    return {text("UNKNOWN_OS"), text("LINUX"),   text("WINDOWS"), text("MACOS"),
            text("OPENWRT"),    text("ANDROID"), text("IOS"),     text("LAST")};
}

// A missing knob, or one that is not a number, such as the string "5", gives the fallback. A
// number that is not a whole int, such as 1.5, gives 0 instead, because toInt() then uses its own
// default.
int intKnob(const QJsonObject &sim, const char *key, int fallback)
{
    const QJsonValue value = sim.value(QLatin1String(key));
    return value.isDouble() ? value.toInt() : fallback;
}

// Joins eight random 32-bit values, each padded to eight hex digits, so the cookie has 64
// characters whatever the values are. A value of 0xab contributes 000000ab; without the padding
// the length would vary.
QString newCookie()
{
    QString cookie;
    for (int i = 0; i < 8; ++i)
        cookie += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    return cookie;
}

} // namespace

// The clock started here is the time base for the group, link and counter marks, so those are
// milliseconds since construction and not wall-clock time. Both servers are wired up here, but no
// port opens until start().
Engine::Engine(const QString &confDir, const QString &pidFile, const QStringList &argv, QObject *parent)
    : QObject(parent), m_confDir(confDir), m_pidFile(pidFile), m_argv(argv)
{
    m_clock.start();
    connect(&m_server, &QTcpServer::newConnection, this, &Engine::onNewConnection);
    connect(&m_control, &QTcpServer::newConnection, this, &Engine::onControlConnection);
}

Engine::~Engine() = default;

QString Engine::versionText()
{
    // A file beside the program replaces the version, so that an update test
    // can install a "new" engine.
    QFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/engine-version.txt"));
    // The file is read anew on each call, so replacing it changes what a running engine reports.
    // An empty file gives an empty text, for which versionWord() falls back to 1.1.0.
    if (file.open(QIODevice::ReadOnly))
        return QString::fromUtf8(file.readAll());
    return text(defaultVersion);
}

// Returns 0 when the engine is ready and 1 when the settings, the control channel, the port or the
// pid file fail. A request log that cannot be opened and an owner that cannot be set are reported,
// and the start goes on.
int Engine::start()
{
    QString error;
    const QString simPath = m_confDir + QStringLiteral("/sim.json");
    m_sim = QFileInfo::exists(simPath) ? StandIn::readJsonObject(simPath, &error) : StandIn::installedSettings(&error);
    // Unreadable settings end the start, so a test with a broken sim.json does not run on default
    // knobs unnoticed.
    if (!error.isEmpty()) {
        std::fprintf(stderr, "zelqd: %s\n", qPrintable(error));
        return 1;
    }
    const QJsonObject nodes = m_sim.value(QStringLiteral("nodes")).toObject();
    // Overrides are kept by node name in a map of their own. The control channel's node command
    // edits this map and leaves the "nodes" object in m_sim as it was.
    for (auto it = nodes.begin(); it != nodes.end(); ++it)
        m_overrides.insert(it.key(), it.value().toObject());

    m_requestLog.setFileName(m_confDir + QStringLiteral("/sim-requests.log"));
    if (!m_requestLog.open(QIODevice::WriteOnly | QIODevice::Append))
        std::fprintf(stderr, "zelqd: cannot write %s\n", qPrintable(m_requestLog.fileName()));

    // The control port file is written before the pid file, so a test that waits for the pid file
    // can already find the control channel.
    if (!listenControl())
        return 1;

    const int port = intKnob(m_sim, "port", defaultPort);
    if (port < 0 || port > 65535) {
        std::fprintf(stderr, "zelqd: no TCP port: %d\n", port);
        return 1;
    }
    m_port = static_cast<quint16>(port);
    if (!m_server.listen(QHostAddress::LocalHost, m_port)) {
        std::fprintf(stderr, "zelqd: cannot listen on 127.0.0.1 port %d: %s\n", m_port,
                     qPrintable(m_server.errorString()));
        return 1;
    }
    // With the port knob at 0 the system picks a free port, so the real number is read back here.
    // The pid file names it, and listenEngine() uses it again after a refuse command.
    m_port = m_server.serverPort();
    // Nobody may be served before the pid file names the cookie.
    m_server.pauseAccepting();

    // Each start draws a new cookie, so one read from an earlier run's pid file no longer matches.
    // The file holds one line: process id, cookie, the address and the port.
    m_cookie = newCookie();
    const QByteArray pidText = QStringLiteral("%1 %2 127.0.0.1 port %3\n")
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(m_cookie)
                                   .arg(m_port)
                                   .toLatin1();
    // A real engine runs as root and may leave its pid file wider open and
    // owned by root; tests ask for that to see the client's access lines
    // close it again.
    const int pidMode = intKnob(m_sim, "pidFileMode", 0600);
    // JSON has no octal numbers, so the pidFileMode knob is given in decimal: 420 stands for 0644,
    // and the default of 0600 equals 384.
    if (!StandIn::writeFileAtomic(m_pidFile, pidText, pidMode)) {
        std::fprintf(stderr, "zelqd: cannot write the pid file %s\n", qPrintable(m_pidFile));
        return 1;
    }
    // Minus one, the default, leaves the owner alone. The group id of -1 tells chown() to keep the
    // file's group.
    const int pidOwner = intKnob(m_sim, "pidFileOwner", -1);
    if (pidOwner >= 0 && ::chown(QFile::encodeName(m_pidFile).constData(), uid_t(pidOwner), gid_t(-1)) != 0)
        std::fprintf(stderr, "zelqd: cannot give the pid file to uid %d\n", pidOwner);
    // With the listen knob false the port is given up again, although the pid file names it.
    // Clients are then refused until the control channel's listen command opens the same port.
    if (m_sim.value(QStringLiteral("listen")).toBool(true))
        m_server.resumeAccepting();
    else
        m_server.close();

    // The groups of zelq.connect are joined again at start.
    const QString connectPath = m_confDir + QStringLiteral("/zelq.connect");
    QFile connectFile(connectPath);
    if (!connectFile.exists()) {
        StandIn::writeFileAtomic(connectPath, QByteArray());
    } else if (connectFile.open(QIODevice::ReadOnly)) {
        // Trimming also removes a carriage return. Empty lines and lines with a space inside are
        // skipped, and a group listed twice is joined once, because connectGroup() ignores a group
        // it already holds. No connect events are scheduled for these groups.
        for (const QByteArray &line : connectFile.readAll().split('\n')) {
            const QString id = QString::fromUtf8(line).trimmed();
            if (!id.isEmpty() && !id.contains(QLatin1Char(' ')))
                connectGroup(id);
        }
    }
    // With no group joined, value(0) is an empty string, and updateOwnHost() then falls back to
    // the address the world gives this machine without naming a group.
    updateOwnHost(m_groupOrder.value(0));

    // Zero or less means no time limit. The timer needs the event loop, so it cannot fire before
    // start() has returned.
    const int exitAfter = intKnob(m_sim, "exitAfterMs", 0);
    if (exitAfter > 0)
        QTimer::singleShot(exitAfter, this, [this] { stopNow(0); });
    std::fprintf(stderr, "zelqd: stand-in engine pid %lld on 127.0.0.1 port %d\n",
                 static_cast<long long>(QCoreApplication::applicationPid()), m_port);
    return 0;
}

// Ends the engine in order: no new clients, open connections closed with their pending output
// sent, then the pid and control port files removed. A second call returns at once, for instance
// when the exitAfterMs timer fires after a stop request.
void Engine::stopNow(int status)
{
    if (m_stopping)
        return;
    // Set before the sockets are closed, because pump() and emitEvents() check it and then handle
    // no further lines and send no more events.
    m_stopping = true;
    m_server.close();
    // keys() makes a copy; closeGently() removes entries from m_conns, which would upset a loop
    // over the hash itself.
    const QList<QTcpSocket *> sockets = m_conns.keys();
    for (QTcpSocket *socket : sockets)
        closeGently(socket);
    QFile::remove(m_pidFile);
    QFile::remove(m_confDir + QStringLiteral("/sim-ctl.port"));
    m_requestLog.close();
    QCoreApplication::exit(status);
}

// ---------------------------------------------------------------- connections

void Engine::onNewConnection()
{
    // One signal may stand for several waiting clients, so the loop empties the queue. The Conn
    // entry is inserted before the signals are connected, because onReadyRead() ignores a socket
    // without one.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_conns.insert(socket, Conn());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { dropConnection(socket); });
    }
}

void Engine::closeGently(QTcpSocket *socket)
{
    // Unread input would turn the close into a reset, which can cost the
    // peer the answer it has not read yet.
    socket->readAll();
    socket->flush();
    // flush() writes what the system accepts at once. The rest gets up to 200 ms, during which the
    // whole engine waits, and abort() below then cuts a connection that has not finished closing.
    if (socket->bytesToWrite() > 0)
        socket->waitForBytesWritten(200);
    socket->disconnectFromHost();
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();
    dropConnection(socket);
}

// May be called twice for one socket, first by its disconnected signal and then by the code that
// closed it; the second call finds no entry and does nothing. Deletion is deferred because the
// call can come from inside one of the socket's own signals. Until then the pointer stays valid,
// which is why other code tests m_conns and not just its QPointer.
void Engine::dropConnection(QTcpSocket *socket)
{
    if (m_conns.remove(socket) > 0)
        socket->deleteLater();
}

void Engine::onReadyRead(QTcpSocket *socket)
{
    auto it = m_conns.find(socket);
    // A dropped socket lives on until its deferred deletion, so it can still signal input after
    // its entry is gone.
    if (it == m_conns.end())
        return;
    it->in += socket->readAll();
    pump(socket);
}

// Hands buffered lines to handleLine() one at a time and stops at an incomplete line or while an
// answer is outstanding. If "A\nB\n" arrives and the answer to A is delayed, B stays in the buffer
// until deliver() clears busy and calls pump() again. Answers therefore keep the order of their
// requests.
void Engine::pump(QTcpSocket *socket)
{
    auto it = m_conns.find(socket);
    // An answer given at once ends inside the loop below; the loop goes on
    // by itself, so that a burst of lines does not nest one call per line.
    if (it == m_conns.end() || it->pumping)
        return;
    it->pumping = true;
    for (;;) {
        // Looked up again in each round, because handling the previous line may have closed the
        // connection or changed the hash, which makes the old iterator invalid.
        it = m_conns.find(socket);
        if (it == m_conns.end())
            return;
        const int end = it->in.indexOf('\n');
        if (it->busy || m_stopping || end < 0) {
            it->pumping = false;
            return;
        }
        const QByteArray line = it->in.left(end);
        it->in.remove(0, end + 1);
        handleLine(socket, line);
    }
}

void Engine::logRequest(const QString &line)
{
    if (!m_requestLog.isOpen())
        return;
    m_requestLog.write(line.toUtf8() + '\n');
    // Flushed after each line so that a test reading the file sees a request as soon as it has
    // been taken.
    m_requestLog.flush();
}

// The first line of a connection has to be exactly "0 ^", the cookie and " 0"; a trailing carriage
// return is tolerated. Later lines are requests and go to handleRequest().
void Engine::handleLine(QTcpSocket *socket, const QByteArray &raw)
{
    QString line = QString::fromUtf8(raw);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    // A reference into the hash, valid until the entry is removed or the hash changes. pump() has
    // just checked that the entry exists, so the operator does not create a new one here.
    Conn &conn = m_conns[socket];
    if (conn.ignored)
        return;
    if (!conn.authed) {
        const bool ok = line == QStringLiteral("0 ^%1 0").arg(m_cookie);
        // The cookie controls the engine: the log only says whether it matched.
        logRequest(line.startsWith(QLatin1String("0 ^")) ? (ok ? text("0 ^<cookie> 0") : text("0 ^<wrong-cookie> 0"))
                                                         : line);
        if (!ok) {
            // In silent mode the connection stays open without an answer, and later lines are
            // taken from the buffer and dropped by the check above. Otherwise a wrong cookie
            // closes the connection.
            if (m_sim.value(QStringLiteral("wrongCookie")).toString() == QLatin1String("silent")) {
                conn.ignored = true;
                conn.in.clear();
            } else {
                // Cleared first, because closeGently() removes the entry that conn refers to.
                // Nothing may touch conn after that call; pump() finds the entry missing and ends.
                conn.in.clear();
                closeGently(socket);
            }
            return;
        }
        // Set before the answer goes out, so a client counts as signed in even when a knob delays
        // or suppresses the handshake answer.
        conn.authed = true;
        const QByteArray answer = QStringLiteral("0 %1 17\n4 0 %2\n")
                                      .arg(StandIn::lineWord(ownName()))
                                      .arg(QCoreApplication::applicationPid())
                                      .toUtf8();
        deliver(socket, text("handshake"), answer);
        return;
    }
    logRequest(line);
    handleRequest(socket, line);
}

// A request is "18", a number that selects the action, and its arguments, as in "18 25 connect
// g1". Missing words read as empty strings. The split keeps empty parts, so a double space shifts
// the words after it.
void Engine::handleRequest(QTcpSocket *socket, const QString &line)
{
    const QStringList words = line.split(QLatin1Char(' '));
    const QString sub = words.value(1);
    if (words.value(0) != QLatin1String("18")) {
        deliver(socket, text("unknown"), "18 -1\n");
        return;
    }
    if (sub == QLatin1String("19")) {
        // A subscription gets no answer. It marks the connection for emitEvents() and lasts until
        // the connection ends.
        m_conns[socket].subscribed = true;
        return;
    }
    if (sub == QLatin1String("0")) {
        const bool ignore = m_sim.value(QStringLiteral("ignoreStop")).toBool();
        // The stop runs after the answer has been written, so the client reads "18 0 0" before its
        // connection closes. With noAnswer set, the engine still stops, without a word.
        deliver(socket, text("stop"), "18 0 0\n", [this, ignore] {
            if (!ignore)
                stopNow(0);
        });
        return;
    }
    if (sub == QLatin1String("15")) {
        deliver(socket, text("traffic"), trafficAnswer(words.value(2)));
        return;
    }
    if (sub == QLatin1String("18")) {
        deliver(socket, text("nodeinfo"), nodeInfoAnswer(words.value(2)));
        return;
    }
    if (sub == QLatin1String("32")) {
        deliver(socket, text("edges"), edgesAnswer(words.value(2)));
        return;
    }
    if (sub == QLatin1String("8")) {
        deliver(socket, text("udpds"), udpdsAnswer());
        return;
    }
    if (sub == QLatin1String("25")) {
        const QString action = words.value(2);
        const QString groupId = words.value(3);
        if (action == QLatin1String("connect") || action == QLatin1String("disconnect")) {
            const bool join = action == QLatin1String("connect");
            // A request without a group id keeps this code. Otherwise nextCode() picks one, and
            // just -3 joins or leaves a group here; other codes are sent back and the state stays
            // as it is.
            int code = -1;
            std::function<void()> after;
            if (!groupId.isEmpty()) {
                code = join ? nextCode(text("connectCodes"), m_connectUsed, groupId)
                            : nextCode(text("disconnectCodes"), m_disconnectUsed, groupId);
            }
            if (code == -3 && join && !m_groups.contains(groupId)) {
                // Has to be read before connectGroup(), which makes m_groups non-empty. It decides
                // whether the relays are announced too. Joining a group that is already joined
                // skips this branch, so it is answered without new events.
                const bool first = m_groups.isEmpty();
                connectGroup(groupId);
                updateOwnHost(groupId);
                after = [this, groupId, first] { scheduleConnectEvents(groupId, first); };
            } else if (code == -3 && !join && m_groups.contains(groupId)) {
                // The group is left before the answer goes out, but its events wait for it: the
                // client reads "18 25 -3 disconnect" first and the host-down lines after it.
                const QByteArray events = disconnectGroup(groupId);
                after = [this, events] { emitEvents(events); };
            }
            deliver(socket, action, QStringLiteral("18 25 %1 %2\n").arg(code).arg(action).toUtf8(), after);
            return;
        }
        if (action == QLatin1String("sync")) {
            // Brings the own host file in line with the first joined group's address. The set of
            // joined groups does not change.
            updateOwnHost(m_groupOrder.value(0));
            deliver(socket, action, QStringLiteral("18 25 %1 sync\n").arg(intKnob(m_sim, "syncCode", 0)).toUtf8());
            return;
        }
        if (action == QLatin1String("list_json")) {
            deliver(socket, action, listAnswer());
            return;
        }
    }
    // A form no client prefix matches, so the client ignores it.
    deliver(socket, text("unknown"), QStringLiteral("18 -1 %1\n").arg(StandIn::lineWord(sub)).toUtf8());
}

// Sends an answer the way the "answers" knob asks for its kind, then runs after. Settings under
// "*" apply to all kinds, and those of the kind itself replace them key by key: with a delayMs of
// 100 under "*" and a split of "mid" under "traffic", a traffic answer is both delayed by 100 ms
// and split.
void Engine::deliver(QTcpSocket *socket, const QString &kind, const QByteArray &answer, std::function<void()> after)
{
    const QJsonObject answers = m_sim.value(QStringLiteral("answers")).toObject();
    QJsonObject knob = answers.value(QStringLiteral("*")).toObject();
    const QJsonObject own = answers.value(kind).toObject();
    for (auto it = own.begin(); it != own.end(); ++it)
        knob.insert(it.key(), it.value());

    // The effect of the request takes place even though the client hears nothing. busy is not set,
    // so the next line is handled straight away.
    if (knob.value(QStringLiteral("noAnswer")).toBool()) {
        if (after)
            after();
        return;
    }
    const int delay = knob.value(QStringLiteral("delayMs")).toInt();
    QPointer<QTcpSocket> guard(socket);
    // Holds copies of its data, because a delayed call runs long after deliver() has returned. If
    // the client has gone by then, after still runs, so a join or stop it asked for is completed.
    auto send = [this, guard, answer, knob, after] {
        if (!guard || !m_conns.contains(guard)) {
            if (after)
                after();
            return;
        }
        // The order matters here: busy is cleared, then after sends its events, then pump() takes
        // the next line, so events come before the answer to a later request. When the whole
        // answer goes out at once inside pump(), the pumping flag makes that inner call return.
        writeAnswer(guard, answer, knob, [this, guard, after] {
            if (guard && m_conns.contains(guard))
                m_conns[guard].busy = false;
            if (after)
                after();
            if (guard)
                pump(guard);
        });
    };
    auto it = m_conns.find(socket);
    if (it == m_conns.end())
        return;
    // Set before send, which may finish on the spot and clear it. Setting it afterwards would
    // leave the connection waiting for good.
    it->busy = true;
    if (delay > 0)
        QTimer::singleShot(delay, this, send);
    else
        send();
}

void Engine::writeAnswer(QTcpSocket *socket, const QByteArray &answer, const QJsonObject &knob,
                         std::function<void()> done)
{
    // cut is the number of bytes in the first part, and -1 means the answer goes out whole. done
    // runs once the last part is written, or once the connection is found to be gone.
    const QString split = knob.value(QStringLiteral("split")).toString();
    int cut = -1;
    if (split == QLatin1String("line")) {
        // The line end nearest to the middle, the last one excluded.
        for (int i = answer.indexOf('\n'); i >= 0 && i < answer.size() - 1; i = answer.indexOf('\n', i + 1)) {
            // For "aa\nbbbb\ncc\n" the size is 11 and the middle 5. The candidates are 3 and 8, at
            // distances 2 and 3, so the first part is "aa\n". An answer of one line has no
            // candidate and is not split.
            if (cut < 0 || qAbs(i + 1 - answer.size() / 2) < qAbs(cut - answer.size() / 2))
                cut = i + 1;
        }
    } else if (split == QLatin1String("mid") && answer.size() > 2) {
        // Cuts inside a line: "18 0 0\n" has 7 bytes, so the parts are "18 " and "0 0\n". When the
        // cut would fall right after a line end it moves one byte on, so that the first part still
        // ends in an unfinished line.
        cut = answer.size() / 2;
        if (answer.at(cut - 1) == '\n')
            ++cut;
        if (cut >= answer.size())
            cut = -1;
    }
    if (cut <= 0) {
        socket->write(answer);
        socket->flush();
        done();
        return;
    }
    QPointer<QTcpSocket> guard(socket);
    socket->write(answer.left(cut));
    socket->flush();
    // A failing write can close the connection at once, and m_conns[socket] below would then
    // create an entry for a dead socket.
    if (!guard || !m_conns.contains(socket)) {
        done();
        return;
    }
    // While this is set, emitEvents() puts its lines into held; written directly they would land
    // in the middle of the unfinished answer.
    m_conns[socket].splitting = true;
    const QByteArray rest = answer.mid(cut);
    QTimer::singleShot(knob.value(QStringLiteral("splitDelayMs")).toInt(40), this, [this, guard, rest, done] {
        if (guard && m_conns.contains(guard)) {
            Conn &conn = m_conns[guard];
            conn.splitting = false;
            // The rest of the answer and the held events leave in one write, in that order, so an
            // event starts on a line of its own.
            guard->write(rest + conn.held);
            conn.held.clear();
            guard->flush();
        }
        done();
    });
}

// Sends lines to the subscribed connections, or with toEveryClient to those past the handshake,
// subscribed or not. Does nothing once the engine is stopping.
void Engine::emitEvents(const QByteArray &lines, bool toEveryClient)
{
    if (lines.isEmpty() || m_stopping)
        return;
    // A failing write can drop a connection on the spot, so walk a copy.
    const QList<QTcpSocket *> sockets = m_conns.keys();
    for (QTcpSocket *socket : sockets) {
        auto it = m_conns.find(socket);
        if (it == m_conns.end() || !(toEveryClient ? it->authed && !it->ignored : it->subscribed))
            continue;
        if (it->splitting) {
            it->held += lines;
        } else {
            socket->write(lines);
            socket->flush();
        }
    }
}

// --------------------------------------------------------------- group state

int Engine::nextCode(const QString &knob, QHash<QString, int> &used, const QString &groupId) const
{
    // A knob maps a group id, or "*" for groups without an entry, to one code or a list of codes.
    // A single number is returned on each request. A missing entry or an empty list gives -3, the
    // code that lets the request succeed.
    const QJsonObject codes = m_sim.value(knob).toObject();
    QJsonValue seq = codes.value(groupId);
    if (seq.isUndefined())
        seq = codes.value(QStringLiteral("*"));
    if (seq.isDouble())
        return seq.toInt();
    const QJsonArray list = seq.toArray();
    if (list.isEmpty())
        return -3;
    // The last code repeats once the sequence is used up.
    const int index = used.value(groupId, 0);
    // The position is counted per group, even when the list comes from "*". With the list [-1, -3]
    // a group gets -1 first, then -3, and -3 from then on, because the index is capped at the last
    // entry.
    used[groupId] = index + 1;
    return list.at(qMin(index, list.size() - 1)).toInt(-3);
}

// Joins a group once; a repeated call changes nothing and keeps the original join time, so nodes
// that are already up do not start their delays over.
void Engine::connectGroup(const QString &groupId)
{
    if (m_groups.contains(groupId))
        return;
    if (m_groups.isEmpty()) {
        // The first group brings the link up: relay delays count from here, and the traffic
        // counters start running. Further groups leave both marks alone.
        m_linkSince = m_clock.elapsed();
        m_countSince = m_linkSince;
        m_relaysAnnounced = false;
    }
    GroupState state;
    state.since = m_clock.elapsed();
    // A fresh number for each join, by which timers from an earlier join of the same group notice
    // that they are out of date.
    state.generation = ++m_generation;
    m_groups.insert(groupId, state);
    m_groupOrder << groupId;
}

// Leaves a group and returns the event lines for the caller to send after its answer. The nodes
// are listed before the group is removed, because groupNodes() gives nothing for a group that is
// not joined.
QByteArray Engine::disconnectGroup(const QString &groupId)
{
    const StandIn::World w = world();
    QByteArray events;
    const QJsonArray nodes = groupNodes(w, groupId);
    const QString own = ownName();
    for (const QJsonValue &value : nodes) {
        const QJsonObject node = value.toObject();
        const QString role = node.value(QStringLiteral("role")).toString();
        // Relays are shared by the groups, so they are passed over here and reported down below,
        // when the last group goes.
        const bool relay = role.startsWith(QLatin1String("OVR")) || role.startsWith(QLatin1String("OVC"));
        if (relay || node.value(QStringLiteral("name")).toString() == own ||
            node.value(QStringLiteral("reachable")).toInt() < 1)
            continue;
        events += QStringLiteral("18 19 %1 host-down %2\n")
                      .arg(StandIn::lineWord(role), StandIn::lineWord(node.value(QStringLiteral("name")).toString()))
                      .toUtf8();
    }
    // Asked before the link mark is reset, since relaysUp() is false without one. relayNodes()
    // below depends on the mark in the same way.
    const bool relaysWereUp = relaysUp();
    m_groups.remove(groupId);
    m_groupOrder.removeAll(groupId);
    if (m_groups.isEmpty()) {
        if (relaysWereUp) {
            for (const QJsonValue &value : relayNodes(w)) {
                const QJsonObject relay = value.toObject();
                if (relay.value(QStringLiteral("reachable")).toInt() < 1)
                    continue;
                events += QStringLiteral("18 19 %1 host-down %2\n")
                              .arg(StandIn::lineWord(relay.value(QStringLiteral("role")).toString()),
                                   StandIn::lineWord(relay.value(QStringLiteral("name")).toString()))
                              .toUtf8();
            }
        }
        // The counters keep what they reached; they only ever grow.
        ownCounters(&m_bytesIn, &m_bytesOut);
        // Reset after the running amount has been added to the totals above. Minus one means not
        // counting, so ownCounters() then returns the stored totals alone, and the next join
        // continues from them.
        m_countSince = -1;
        m_linkSince = -1;
        m_relaysAnnounced = false;
    }
    events += QStringLiteral("18 19 %1 disconnect %2\n").arg(ownRole(w), StandIn::lineWord(groupId)).toUtf8();
    return events;
}

// Plans the events of a successful connect: relays if this is the first group, then the online
// members, then the connect line. They are sent from timers, so the delays do not hold up other
// requests.
void Engine::scheduleConnectEvents(const QString &groupId, bool firstGroup)
{
    const StandIn::World w = world();
    const int ownDelay = intKnob(m_sim, "ownDelayMs", 0);
    const int relayDelay = intKnob(m_sim, "relayDelayMs", 0);
    const int memberDelay = intKnob(m_sim, "memberDelayMs", 0);
    // Keyed by delay, so lines due at the same time are collected and sent in one write by one
    // timer.
    QMap<int, QByteArray> due;
    if (firstGroup) {
        for (const QJsonValue &value : w.relays()) {
            const QJsonObject relay = value.toObject();
            if (relay.value(QStringLiteral("status")).toInt() <= 0)
                continue;
            due[relayDelay] +=
                QStringLiteral("18 19 %1 host-up %2\n")
                    .arg(StandIn::lineWord(relay.value(QStringLiteral("engineRole")).toString(text("OVR"))),
                         StandIn::lineWord(relay.value(QStringLiteral("labelName")).toString()))
                    .toUtf8();
        }
    }
    const QString mac = StandIn::ownMac(m_confDir);
    for (const QJsonValue &value : w.group(groupId).value(QStringLiteral("members")).toArray()) {
        const QJsonObject member = value.toObject();
        const QJsonObject engine = member.value(QStringLiteral("engine")).toObject();
        if (member.value(QStringLiteral("mac")).toString() == mac || !engine.value(QStringLiteral("online")).toBool() ||
            engine.value(QStringLiteral("link")).toString() == QLatin1String("offline"))
            continue;
        due[memberDelay] +=
            QStringLiteral("18 19 %1 host-up %2\n")
                .arg(StandIn::lineWord(engine.value(QStringLiteral("engineRole")).toString(text("client"))),
                     StandIn::lineWord(member.value(QStringLiteral("labelName")).toString()))
                .toUtf8();
    }
    // The connect line comes no earlier than the last host-up line. With own 0, relay 100 and
    // member 50 it is due at 100 ms for the first group and at 50 ms for a later one. Lines with
    // the same delay keep their order, and this one is appended last.
    const int connectDelay = qMax(ownDelay, qMax(firstGroup ? relayDelay : 0, memberDelay));
    due[connectDelay] += QStringLiteral("18 19 %1 connect %2\n").arg(ownRole(w), StandIn::lineWord(groupId)).toUtf8();

    // Captured now and compared when the timer fires, since the group may have been joined anew by
    // then.
    const int generation = m_groups.value(groupId).generation;
    for (auto it = due.begin(); it != due.end(); ++it) {
        const QByteArray lines = it.value();
        QTimer::singleShot(it.key(), this, [this, groupId, generation, lines] {
            // A group left (or left and joined again) in the meantime shows
            // nothing of this connect.
            if (m_groups.value(groupId).generation == generation)
                emitEvents(lines);
        });
    }
}

// Writes this machine's address into its own host file, preferring the address in the given group
// and falling back to the one the world gives without a group. Without an address the file stays
// as it is.
void Engine::updateOwnHost(const QString &groupId)
{
    const QString name = ownName();
    // The name becomes a file name below hosts, so an empty one or one with a slash, which would
    // lead to a different path, is left out.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return;
    const StandIn::World w = world();
    const QString mac = StandIn::ownMac(m_confDir);
    QString vip = w.vipOf(mac, groupId);
    if (vip.isEmpty())
        vip = w.vipOf(mac);
    // An unchanged address ends here, so the file is not rewritten on each join or sync.
    if (vip.isEmpty() || vip == StandIn::hostSubnet(m_confDir, name))
        return;
    const QString path = m_confDir + QStringLiteral("/hosts/") + name;
    QByteArray rest;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // Blank lines and old Subnet lines are left out and the others kept, so the new file has
        // its one Subnet line at the top, followed by the other settings.
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.trimmed().isEmpty() && !line.startsWith("Subnet"))
                rest += line + '\n';
        }
    }
    QDir().mkpath(m_confDir + QStringLiteral("/hosts"));
    StandIn::writeFileAtomic(path, "Subnet = " + vip.toUtf8() + '\n' + rest);
}

// ------------------------------------------------------------- what it shows

StandIn::World Engine::world()
{
    // Loads the world on each call, so a change to the file shows in the next answer. Clearing the
    // remembered error after a good load lets the same message be printed again if the file breaks
    // once more.
    QString error;
    StandIn::World w = StandIn::World::load(m_confDir, m_sim, &error);
    if (!error.isEmpty()) {
        // The test cloud replaces the file by a rename, so this is a broken
        // world file: say so once and keep the last good one.
        if (error != m_worldError)
            std::fprintf(stderr, "zelqd: %s\n", qPrintable(error));
        m_worldError = error;
        return m_lastWorld;
    }
    m_worldError.clear();
    m_lastWorld = w;
    return w;
}

QString Engine::ownName() const
{
    const QString name = StandIn::confValue(m_confDir, QStringLiteral("Name"));
    return name.isEmpty() ? QString() : StandIn::lineWord(name);
}

// Returns the first role found for this machine while going through the world's groups, or
// "client" when none names one.
QString Engine::ownRole(const StandIn::World &w) const
{
    const QString mac = StandIn::ownMac(m_confDir);
    for (const QJsonValue &value : w.groups()) {
        const QJsonObject member = StandIn::World::member(value.toObject(), mac);
        const QString role =
            member.value(QStringLiteral("engine")).toObject().value(QStringLiteral("engineRole")).toString();
        if (!role.isEmpty())
            return StandIn::lineWord(role);
    }
    return text("client");
}

// Relays are up from relayDelayMs after the first join: with 500 they are down at 499 ms and up at
// 500. A negative mark means no group is joined.
bool Engine::relaysUp() const
{
    return m_linkSince >= 0 && sinceMs(m_linkSince) >= intKnob(m_sim, "relayDelayMs", 0);
}

void Engine::ownCounters(double *in, double *out) const
{
    *in = m_bytesIn;
    *out = m_bytesOut;
    if (m_countSince < 0)
        return;
    // Adds the running span to the stored totals. Two seconds at the default rates add 131072
    // bytes in and 65536 bytes out. The rates are read at each call.
    const double seconds = sinceMs(m_countSince) / 1000.0;
    *in += seconds * intKnob(m_sim, "inBytesPerSecond", 65536);
    *out += seconds * intKnob(m_sim, "outBytesPerSecond", 32768);
}

// From "zelqd version 1.1.0 ..." this takes 1.1.0, the third word. Trimming removes the line end
// when the text has nothing after it.
static QString versionWord()
{
    const QStringList words = Engine::versionText().split(QLatin1Char(' '));
    return words.size() >= 3 ? StandIn::lineWord(words.at(2).trimmed()) : text("1.1.0");
}

// Builds this machine's entry. reachable is 2 here and 1 or 0 for other nodes unless an override
// says otherwise, and nodeInfoAnswer() uses the 2 to recognise it. An empty or unjoined group
// gives an entry with online_status 0.
QJsonObject Engine::ownNode(const StandIn::World &w, const QString &groupId) const
{
    const QString mac = StandIn::ownMac(m_confDir);
    const QString name = ownName();
    QString ip = w.vipOf(mac, groupId);
    if (ip.isEmpty())
        ip = StandIn::hostSubnet(m_confDir, name);
    const QJsonObject engine = StandIn::World::member(w.group(groupId), mac).value(QStringLiteral("engine")).toObject();
    const bool online =
        m_groups.contains(groupId) && sinceMs(m_groups.value(groupId).since) >= intKnob(m_sim, "ownDelayMs", 0);
    double in = 0, out = 0;
    ownCounters(&in, &out);
    QJsonObject node{{text("name"), name},
                     {text("ip"), ip},
                     {text("role"), engine.value(QStringLiteral("engineRole")).toString(ownRole(w))},
                     {text("reachable"), 2},
                     {text("online_status"), online ? 1 : 0},
                     {text("rtt"), 0},
                     {text("in_bytes"), static_cast<qint64>(in)},
                     {text("out_bytes"), static_cast<qint64>(out)},
                     {text("unexthop"), QString()},
                     {text("nexthop"), QString()},
                     {text("udp_confirmed"), 0},
                     {text("ostype"), engine.value(QStringLiteral("ostype")).toString(text("LINUX"))},
                     {text("sub_net"), engine.value(QStringLiteral("sub_net")).toString()},
                     {text("version"), versionWord()}};
    return applyOverride(node);
}

// Lists the world's relays, the same for each group. A relay is on when the link's relay delay has
// passed and its status is above 0; otherwise it is listed with zero latency and no hops.
QJsonArray Engine::relayNodes(const StandIn::World &w) const
{
    QJsonArray nodes;
    const bool up = relaysUp();
    for (const QJsonValue &value : w.relays()) {
        const QJsonObject relay = value.toObject();
        const QString name = relay.value(QStringLiteral("labelName")).toString();
        const bool on = up && relay.value(QStringLiteral("status")).toInt() > 0;
        QJsonObject node{{text("name"), name},
                         {text("ip"), relay.value(QStringLiteral("ip")).toString()},
                         {text("role"), relay.value(QStringLiteral("engineRole")).toString(text("OVR"))},
                         {text("reachable"), on ? 1 : 0},
                         {text("online_status"), on ? 1 : 0},
                         {text("rtt"), on ? relay.value(QStringLiteral("rtt")).toInt() : 0},
                         {text("in_bytes"), 0},
                         {text("out_bytes"), 0},
                         {text("unexthop"), on ? name : QString()},
                         {text("nexthop"), on ? name : QString()},
                         {text("udp_confirmed"), on ? 1 : 0},
                         {text("ostype"), text("LINUX")},
                         {text("sub_net"), QString()},
                         {text("version"), relay.value(QStringLiteral("version")).toString()}};
        nodes.append(applyOverride(node));
    }
    return nodes;
}

// Builds another machine's entry. It is up when its group is joined, the world has it online, its
// link is not "offline" and memberDelayMs has passed since the join.
QJsonObject Engine::memberNode(const QJsonObject &member, const QString &groupId, const QString &relayName) const
{
    const QJsonObject engine = member.value(QStringLiteral("engine")).toObject();
    const QString name = member.value(QStringLiteral("labelName")).toString();
    const QString link = engine.value(QStringLiteral("link")).toString(text("direct"));
    const bool up = m_groups.contains(groupId) && engine.value(QStringLiteral("online")).toBool() &&
                    link != QLatin1String("offline") &&
                    sinceMs(m_groups.value(groupId).since) >= intKnob(m_sim, "memberDelayMs", 0);
    const bool direct = up && link == QLatin1String("direct");
    const bool relayed = up && link == QLatin1String("relay");
    // A direct member is its own next hop, and a relayed one names the relay. A link value other
    // than direct or relay leaves the hop empty and the latency at 0, even while the member is up.
    const QString hop = direct ? name : (relayed ? relayName : QString());
    QJsonObject node{{text("name"), name},
                     {text("ip"), member.value(QStringLiteral("ip")).toString()},
                     {text("role"), engine.value(QStringLiteral("engineRole")).toString(text("client"))},
                     {text("reachable"), up ? 1 : 0},
                     {text("online_status"), up ? 1 : 0},
                     {text("rtt"), (direct || relayed) ? engine.value(QStringLiteral("rtt")).toInt() : 0},
                     {text("in_bytes"), engine.value(QStringLiteral("in_bytes")).toDouble()},
                     {text("out_bytes"), engine.value(QStringLiteral("out_bytes")).toDouble()},
                     {text("unexthop"), hop},
                     {text("nexthop"), hop},
                     {text("udp_confirmed"), direct ? 1 : 0},
                     {text("ostype"), engine.value(QStringLiteral("ostype")).toString(text("UNKNOWN_OS"))},
                     {text("sub_net"), engine.value(QStringLiteral("sub_net")).toString()},
                     {text("version"), engine.value(QStringLiteral("version")).toString()}};
    return applyOverride(node);
}

// Lays the test's values for this node name over the computed ones; keys the node did not have are
// added. The node builders end here, so events, lists and counts derived from their entries see
// the override too.
QJsonObject Engine::applyOverride(QJsonObject node) const
{
    const auto it = m_overrides.constFind(node.value(QStringLiteral("name")).toString());
    if (it == m_overrides.constEnd())
        return node;
    for (auto key = it->begin(); key != it->end(); ++key)
        node.insert(key.key(), key.value());
    // An unreachable node has no latency, unless the test says otherwise.
    if (it->value(QStringLiteral("reachable")).toInt(1) == 0 && !it->contains(QStringLiteral("rtt")))
        node.insert(QStringLiteral("rtt"), 0);
    return node;
}

// Lists the nodes of a joined group: this machine, then the relays, then the other members. A
// group that is not joined gives an empty list, and the answers built on it rely on that.
QJsonArray Engine::groupNodes(const StandIn::World &w, const QString &groupId) const
{
    QJsonArray nodes;
    if (!m_groups.contains(groupId))
        return nodes;
    nodes.append(ownNode(w, groupId));
    const QJsonArray relays = relayNodes(w);
    QString relayName;
    for (const QJsonValue &value : relays) {
        // The first relay that is reachable, overrides included, serves as the hop for the group's
        // relayed members. With none reachable, the hop name stays empty.
        if (value.toObject().value(QStringLiteral("reachable")).toInt() > 0) {
            relayName = value.toObject().value(QStringLiteral("name")).toString();
            break;
        }
    }
    for (const QJsonValue &value : relays)
        nodes.append(value);
    const QString mac = StandIn::ownMac(m_confDir);
    for (const QJsonValue &value : w.group(groupId).value(QStringLiteral("members")).toArray()) {
        const QJsonObject member = value.toObject();
        // This machine was added at the top, so its member entry is skipped. While its own MAC is
        // unknown, no member is skipped.
        if (mac.isEmpty() || member.value(QStringLiteral("mac")).toString() != mac)
            nodes.append(memberNode(member, groupId, relayName));
    }
    return nodes;
}

// A group that is not joined gets the end line "18 15" alone, so the client still sees the answer
// finish.
QByteArray Engine::trafficAnswer(const QString &groupId)
{
    // Every node line and the end line leave in one write.
    QByteArray answer;
    for (const QJsonValue &value : groupNodes(world(), groupId))
        answer += "18 15 " + StandIn::compactJson(value.toObject()) + '\n';
    return answer + "18 15\n";
}

// Describes one node in a single line. "myself" or the own name means this machine in the first
// joined group; another name is looked up among the candidates, and the first match wins. An
// unknown or empty name gives "18 18 -1".
QByteArray Engine::nodeInfoAnswer(const QString &name)
{
    const StandIn::World w = world();
    const QString own = ownName();
    QJsonObject node;
    if (name == QLatin1String("myself") || (!own.isEmpty() && name == own)) {
        node = ownNode(w, m_groupOrder.value(0));
    } else if (!name.isEmpty()) {
        QJsonArray candidates = relayNodes(w);
        for (const QString &id : m_groupOrder)
            for (const QJsonValue &value : groupNodes(w, id))
                candidates.append(value);
        // Comes last, so that members of known but unjoined groups are found as well; they show as
        // down. A member of a joined group has already matched above, with its proper relay hop.
        for (const QString &id : w.groupsOf(StandIn::ownMac(m_confDir)))
            for (const QJsonValue &value : w.group(id).value(QStringLiteral("members")).toArray())
                candidates.append(memberNode(value.toObject(), id, QString()));
        for (const QJsonValue &value : candidates) {
            if (value.toObject().value(QStringLiteral("name")).toString() == name) {
                node = value.toObject();
                break;
            }
        }
    }
    if (node.isEmpty())
        return "18 18 -1\n";
    const int reachable = node.value(QStringLiteral("reachable")).toInt();
    const qint64 in = static_cast<qint64>(node.value(QStringLiteral("in_bytes")).toDouble());
    const qint64 out = static_cast<qint64>(node.value(QStringLiteral("out_bytes")).toDouble());
    const QString nodeName = node.value(QStringLiteral("name")).toString();
    const QString nexthop = node.value(QStringLiteral("nexthop")).toString();
    // Derived from the name, so a node keeps its id for the whole run. The 32-bit value is padded
    // to twelve hex digits, which leaves at least four zeros in front.
    const quint32 id = static_cast<quint32>(qHash(nodeName));
    // The fields are read by position, so none may be left out or moved. This machine names itself
    // as both hops. The packet counts are derived from the bytes at 1200 per packet: 65536 bytes
    // give 54.
    const QStringList fields{text("18"),
                             text("3"),
                             StandIn::lineWord(nodeName),
                             QStringLiteral("%1").arg(id, 12, 16, QLatin1Char('0')),
                             StandIn::lineWord(node.value(QStringLiteral("ip")).toString()),
                             text("port"),
                             text("655"),
                             text("427"),
                             text("672"),
                             text("4"),
                             text("0"),
                             QString::number(reachable > 0 ? 0x32 : 0x12, 16),
                             text("600000c"),
                             StandIn::lineWord(reachable == 2 ? nodeName : nexthop),
                             StandIn::lineWord(reachable == 2 ? nodeName : nexthop),
                             QString::number(reachable > 0 ? 1 : 0),
                             text("1518"),
                             text("1518"),
                             text("1518"),
                             QString::number(node.value(QStringLiteral("rtt")).toInt()),
                             QString::number(in / 1200),
                             QString::number(in),
                             QString::number(out / 1200),
                             QString::number(out),
                             QString::number(QDateTime::currentSecsSinceEpoch()),
                             QString::number(node.value(QStringLiteral("udp_confirmed")).toInt()),
                             StandIn::lineWord(node.value(QStringLiteral("version")).toString()),
                             StandIn::lineWord(node.value(QStringLiteral("role")).toString())};
    return fields.join(QLatin1Char(' ')).toUtf8() + '\n';
}

QByteArray Engine::listAnswer()
{
    const StandIn::World w = world();
    QStringList ids = w.groupsOf(StandIn::ownMac(m_confDir));
    // Groups the world assigns to this machine come first; joined groups that the world does not
    // list for it are added behind them, so a joined group is not missing from the answer.
    for (const QString &id : m_groupOrder)
        if (!ids.contains(id))
            ids << id;
    QJsonArray list;
    for (const QString &id : ids) {
        // Counts this machine and the members that are online, but no relays. With this machine
        // and one of two members online the count is 2; a group that is not joined gives 0.
        int online = 0;
        for (const QJsonValue &value : groupNodes(w, id)) {
            const QJsonObject node = value.toObject();
            const QString role = node.value(QStringLiteral("role")).toString();
            if (!role.startsWith(QLatin1String("OVR")) && !role.startsWith(QLatin1String("OVC")) &&
                node.value(QStringLiteral("online_status")).toInt() > 0)
                ++online;
        }
        list.append(QJsonObject{
            {text("Name"), id}, {text("Status"), m_groups.contains(id) ? 1 : 0}, {text("OnlineCount"), online}});
    }
    return "18 25 " + StandIn::compactJson(list) + " zelqlist_json\n";
}

// Lists the nodes that are both reachable and online, leaving out relays. This machine is among
// them, with a reachable value of 2, once its own delay has passed.
QByteArray Engine::edgesAnswer(const QString &groupId)
{
    const QStringList systems = operatingSystems();
    QJsonArray edges;
    for (const QJsonValue &value : groupNodes(world(), groupId)) {
        const QJsonObject node = value.toObject();
        const QString role = node.value(QStringLiteral("role")).toString();
        if (role.startsWith(QLatin1String("OVR")) || role.startsWith(QLatin1String("OVC")) ||
            node.value(QStringLiteral("reachable")).toInt() < 1 ||
            node.value(QStringLiteral("online_status")).toInt() < 1)
            continue;
        // The name is put in upper case first, so "linux" and "LINUX" both give 1. A name not in
        // the list gives -1 here and is sent as 0.
        int os = systems.indexOf(node.value(QStringLiteral("ostype")).toString().toUpper());
        edges.append(QJsonObject{{text("to_name"), node.value(QStringLiteral("name"))},
                                 {text("to_ip"), node.value(QStringLiteral("ip"))},
                                 {text("reachable"), node.value(QStringLiteral("reachable")).toInt()},
                                 {text("ostype"), os < 0 ? 0 : os},
                                 {text("role"), role},
                                 {text("confirmed"), node.value(QStringLiteral("udp_confirmed")).toInt() > 0},
                                 // Microseconds, as in the traffic answer.
                                 {text("rtt"), node.value(QStringLiteral("rtt")).toInt()},
                                 {text("subnet"), node.value(QStringLiteral("sub_net")).toString()},
                                 {text("version"), node.value(QStringLiteral("version")).toString()}});
    }
    return "18 32 " + StandIn::compactJson(edges) + '\n';
}

// Sends one "name:ip" line for each node with confirmed UDP, group by group, and then the end
// line. A node found in two joined groups appears twice.
QByteArray Engine::udpdsAnswer()
{
    const StandIn::World w = world();
    QByteArray answer;
    for (const QString &id : m_groupOrder) {
        for (const QJsonValue &value : groupNodes(w, id)) {
            const QJsonObject node = value.toObject();
            if (node.value(QStringLiteral("udp_confirmed")).toInt() > 0)
                answer += "18 8 " +
                          StandIn::lineWord(node.value(QStringLiteral("name")).toString() + QLatin1Char(':') +
                                            node.value(QStringLiteral("ip")).toString())
                              .toUtf8() +
                          '\n';
        }
    }
    return answer + "18 8\n";
}

// ------------------------------------------------------ test control channel

bool Engine::listenControl()
{
    // Port 0 lets the system choose, so several engines can run side by side. The number goes into
    // sim-ctl.port, where a test looks it up; stopNow() removes that file.
    if (!m_control.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "zelqd: cannot open the control channel: %s\n", qPrintable(m_control.errorString()));
        return false;
    }
    const QString path = m_confDir + QStringLiteral("/sim-ctl.port");
    if (!StandIn::writeFileAtomic(path, QByteArray::number(m_control.serverPort()) + '\n', 0600)) {
        std::fprintf(stderr, "zelqd: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

void Engine::onControlConnection()
{
    while (QTcpSocket *socket = m_control.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // Each line holds one JSON object and gets one line in reply. An incomplete line stays
            // in the socket until the rest arrives, and several commands in one packet are
            // answered in turn.
            while (socket->canReadLine()) {
                QJsonParseError error;
                const QJsonDocument doc = QJsonDocument::fromJson(socket->readLine(), &error);
                QJsonObject reply;
                if (error.error != QJsonParseError::NoError || !doc.isObject())
                    reply = QJsonObject{{text("ok"), false}, {text("error"), error.errorString()}};
                else
                    reply = controlCommand(doc.object());
                socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
                socket->flush();
            }
        });
    }
}

// Opens the engine port again after it was closed. It is the port the pid file names, so clients
// need no new file. A port that is already open counts as success.
bool Engine::listenEngine()
{
    if (m_server.isListening())
        return true;
    return m_server.listen(QHostAddress::LocalHost, m_port);
}

// Carries out one test command. The reply starts as ok and gains fields as needed; a command that
// fails returns an object of its own with ok false and an error text.
QJsonObject Engine::controlCommand(const QJsonObject &cmd)
{
    const QString name = cmd.value(QStringLiteral("cmd")).toString();
    QJsonObject reply{{text("ok"), true}};
    if (name == QLatin1String("ping")) {
        reply.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
        reply.insert(QStringLiteral("port"), m_port);
    } else if (name == QLatin1String("state")) {
        int subscribed = 0;
        for (const Conn &conn : qAsConst(m_conns))
            subscribed += conn.subscribed ? 1 : 0;
        reply.insert(QStringLiteral("port"), m_port);
        reply.insert(QStringLiteral("listening"), m_server.isListening());
        reply.insert(QStringLiteral("connections"), m_conns.size());
        reply.insert(QStringLiteral("subscribed"), subscribed);
        reply.insert(QStringLiteral("groups"), QJsonArray::fromStringList(m_groupOrder));
    } else if (name == QLatin1String("set")) {
        const QJsonObject knobs = cmd.value(QStringLiteral("knobs")).toObject();
        for (auto it = knobs.begin(); it != knobs.end(); ++it) {
            // Replaces whole top-level values, so setting "answers" drops the kinds it does not
            // mention. Knobs read on demand act from their next use, while those read in start(),
            // such as port or exitAfterMs, no longer matter.
            m_sim.insert(it.key(), it.value());
            if (it.key() == QLatin1String("connectCodes"))
                m_connectUsed.clear();
            if (it.key() == QLatin1String("disconnectCodes"))
                m_disconnectUsed.clear();
        }
    } else if (name == QLatin1String("event")) {
        QByteArray line = cmd.value(QStringLiteral("line")).toString().toUtf8();
        // Without a line end the next event or answer would run on in the same line.
        if (!line.endsWith('\n'))
            line += '\n';
        emitEvents(line);
    } else if (name == QLatin1String("node")) {
        const QString node = cmd.value(QStringLiteral("name")).toString();
        if (node.isEmpty())
            return QJsonObject{{text("ok"), false}, {text("error"), text("node needs a name")}};
        if (cmd.value(QStringLiteral("clear")).toBool()) {
            m_overrides.remove(node);
        } else {
            // Starts from the values already set for this node, so successive commands add up. The
            // clear form removes them altogether, including those that came from the settings at
            // start.
            QJsonObject values = m_overrides.value(node);
            for (auto it = cmd.begin(); it != cmd.end(); ++it)
                if (it.key() != QLatin1String("cmd") && it.key() != QLatin1String("name"))
                    values.insert(it.key(), it.value());
            m_overrides.insert(node, values);
        }
    } else if (name == QLatin1String("refuse")) {
        // Keeps running, but nobody gets through any more.
        m_server.close();
        // Unlike closeGently(), this throws away output that is still waiting. The connections are
        // listed beforehand because dropping one changes the hash.
        const QList<QTcpSocket *> sockets = m_conns.keys();
        for (QTcpSocket *socket : sockets) {
            socket->abort();
            dropConnection(socket);
        }
    } else if (name == QLatin1String("listen")) {
        if (!listenEngine())
            return QJsonObject{{text("ok"), false}, {text("error"), m_server.errorString()}};
    } else if (name == QLatin1String("write")) {
        // Bytes no request asked for, to every client past the handshake:
        // stray, broken or endless lines.
        QByteArray bytes;
        // The parts are joined without separators or an added line end. hex wins over text when
        // both are given, and times repeats the piece: "a" with times 3 gives "aaa", and a
        // negative count gives nothing.
        for (const QJsonValue &value : cmd.value(QStringLiteral("parts")).toArray()) {
            const QJsonObject part = value.toObject();
            const QByteArray piece = part.contains(QStringLiteral("hex"))
                                         ? QByteArray::fromHex(part.value(QStringLiteral("hex")).toString().toLatin1())
                                         : part.value(QStringLiteral("text")).toString().toUtf8();
            bytes += piece.repeated(qMax(0, part.value(QStringLiteral("times")).toInt(1)));
        }
        emitEvents(bytes, true);
        reply.insert(QStringLiteral("bytes"), bytes.size());
    } else if (name == QLatin1String("crash")) {
        // Dies as if killed: no answer, no clean-up, the pid file stays. An
        // engine on its way out may close its connections a while before
        // its process is gone.
        const int lingerMs = cmd.value(QStringLiteral("lingerMs")).toInt(0);
        // With a delay, the port and the connections close now, while the process and its pid file
        // remain until the timer fires.
        if (lingerMs > 0) {
            m_server.close();
            const QList<QTcpSocket *> sockets = m_conns.keys();
            for (QTcpSocket *socket : sockets) {
                socket->abort();
                dropConnection(socket);
            }
        }
        // SIGKILL cannot be caught, so neither stopNow() nor a destructor runs. Even with a delay
        // of 0 the timer waits for the event loop, which lets the reply to this command be written
        // first.
        QTimer::singleShot(qMax(0, lingerMs), [] { ::raise(SIGKILL); });
    } else if (name == QLatin1String("exit")) {
        const int status = cmd.value(QStringLiteral("status")).toInt(0);
        // Delayed in the same way, so the reply gets out before the engine ends. This path goes
        // through stopNow() and removes the files; a negative afterMs counts as 0.
        QTimer::singleShot(qMax(0, cmd.value(QStringLiteral("afterMs")).toInt()), this,
                           [this, status] { stopNow(status); });
    } else {
        return QJsonObject{{text("ok"), false}, {text("error"), QStringLiteral("unknown command %1").arg(name)}};
    }
    return reply;
}
