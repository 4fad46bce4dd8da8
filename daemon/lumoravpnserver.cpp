#include "lumoravpnserver.h"

#include "lineforms.h"
#include "linerunner.h"
#include "peercheck.h"
#include "startsecret.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSettings>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The port file's path for the signal handler, which may use no Qt.
char g_portFile[4096];

void onEndSignal(int sig)
{
    if (g_portFile[0])
        ::unlink(g_portFile);
    // The process still ends by the signal, as its parent expects.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

const char *kPendingTimer = "zelqHandshakeTimer";

} // namespace

LumoraVPNServer::LumoraVPNServer(const QString &programDir, uid_t uid, const QByteArray &secret, QObject *parent)
    : QObject(parent), m_dir(programDir), m_uid(uid), m_secret(secret)
{
    // The user the start named is the only one served: the lines bound to a
    // user (the engine's files, its folder, the update's copy) are for them.
    setServedUid(qint64(uid));
    m_firstClientTimer.setSingleShot(true);
    connect(&m_firstClientTimer, &QTimer::timeout, this, &LumoraVPNServer::slotNoClient);
    m_firstClientTimer.start(kDefaultFirstClientMs);
    m_resumeTimer.setSingleShot(true);
    connect(&m_resumeTimer, &QTimer::timeout, this, &LumoraVPNServer::slotResumeAccepting);
    m_unloggedTimer.setSingleShot(true);
    // A coarse timer may tell the count before the second is over, and the
    // refusals logged then would count in the second that is not.
    m_unloggedTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_unloggedTimer, &QTimer::timeout, this, &LumoraVPNServer::slotTellUnlogged);
    slotListen();
}

void LumoraVPNServer::setFirstClientBound(int ms)
{
    if (!m_client)
        m_firstClientTimer.start(qMax(0, ms));
}

void LumoraVPNServer::setForeignBudget(int perSecond)
{
    m_foreignBudget = qMax(1, perSecond);
}

void LumoraVPNServer::slotNoClient()
{
    if (m_client)
        return;
    endItself("no client was served in time");
}

void LumoraVPNServer::endItself(const char *why)
{
    qDebug().noquote() << "daemon ends:" << why;
    removePortFile();
    std::fflush(stderr);
    ::_exit(0);
}

void LumoraVPNServer::logRefusal(quint16 peerPort, const QString &reason)
{
    if (!m_refusalSecond.isValid() || m_refusalSecond.elapsed() >= 1000) {
        slotTellUnlogged();
        m_refusalSecond.start();
        m_refusalsLogged = 0;
    }
    if (m_refusalsLogged < m_foreignBudget) {
        ++m_refusalsLogged;
        qDebug() << "refused connection from port" << peerPort << ":" << reason;
        return;
    }
    // Told once the second is over, also when nothing comes after.
    if (m_refusalsUnlogged++ == 0)
        m_unloggedTimer.start(int(qMax<qint64>(1, 1000 - m_refusalSecond.elapsed())));
}

void LumoraVPNServer::slotTellUnlogged()
{
    m_unloggedTimer.stop();
    if (m_refusalsUnlogged == 0)
        return;
    qDebug().noquote() << "refused" << m_refusalsUnlogged << "more connections in that second, not logged one by one";
    m_refusalsUnlogged = 0;
}

void LumoraVPNServer::slotResumeAccepting()
{
    if (m_acceptNotifier)
        m_acceptNotifier->setEnabled(true);
    slotNewConnect();
}

LumoraVPNServer::~LumoraVPNServer()
{
    removePortFile();
    delete m_acceptNotifier;
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

bool LumoraVPNServer::listenAt(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    // As QTcpServer does on these systems: a port whose last connections
    // linger in TIME_WAIT can be bound again, one that is listened on cannot.
    const int one = 1;
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, kListenBacklog) != 0) {
        ::close(fd);
        return false;
    }
    m_listenFd = fd;
    m_acceptNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_acceptNotifier, &QSocketNotifier::activated, this, [this] { slotNewConnect(); });
    return true;
}

void LumoraVPNServer::slotListen()
{
    for (;;) {
        if (listenAt(m_port)) {
            const QString iniPath = m_dir + QStringLiteral("/ZelqDaemon.ini");
            QSettings ini(iniPath, QSettings::IniFormat);
            ini.setValue(QStringLiteral("localport"), m_port);
            // The client polls for this file right after start; it must be on
            // disk before the first connection can come.
            ini.sync();
            if (ini.status() != QSettings::NoError)
                qDebug() << "cannot write" << iniPath;
            const QByteArray encoded = QFile::encodeName(iniPath);
            if (size_t(encoded.size()) < sizeof g_portFile) {
                std::memcpy(g_portFile, encoded.constData(), size_t(encoded.size()) + 1);
                for (int sig : {SIGTERM, SIGINT, SIGHUP})
                    ::signal(sig, onEndSignal);
            }
            qDebug().nospace().noquote() << "listen sucess : " << m_port << "\n" << iniPath;
            return;
        }
        qDebug() << "listen failed : " << m_port;
        if (m_port == 65535)
            break;
        ++m_port;
    }
    // Without a port the client can never reach the daemon; staying alive
    // would only hold the lock.
    qDebug() << "no port from 23334 to 65535 can be bound";
    removePortFile(); // one left by an earlier daemon names a port that is not ours
    std::fflush(stderr);
    ::_exit(2);
}

void LumoraVPNServer::slotSend()
{
    if (!m_client)
        return;
    m_client->write("code:200");
    m_client->flush();
}

bool LumoraVPNServer::acceptPeer(QTcpSocket *socket, QString *reason) const
{
    bool v4 = false;
    const quint32 peer = socket->peerAddress().toIPv4Address(&v4);
    bool localV4 = false;
    const quint32 local = socket->localAddress().toIPv4Address(&localV4);
    if (!v4 || !localV4) {
        *reason = QStringLiteral("not an IPv4 loopback peer");
        return false;
    }
    return PeerCheck::isClientConnection(peer, socket->peerPort(), local, socket->localPort(),
                                         m_dir + QStringLiteral("/Zelqnet"), reason);
}

bool LumoraVPNServer::peerIsUser(QTcpSocket *socket, QString *reason) const
{
    bool v4 = false;
    const quint32 peer = socket->peerAddress().toIPv4Address(&v4);
    bool localV4 = false;
    const quint32 local = socket->localAddress().toIPv4Address(&localV4);
    if (!v4 || !localV4) {
        *reason = QStringLiteral("not an IPv4 loopback peer");
        return false;
    }
    return peerIsUser(peer, socket->peerPort(), local, socket->localPort(), reason);
}

bool LumoraVPNServer::peerIsUser(quint32 peer, quint16 peerPort, quint32 local, quint16 localPort,
                                 QString *reason) const
{
    const qint64 uid = PeerCheck::peerUid(peer, peerPort, local, localPort, reason);
    if (uid < 0)
        return false;
    if (uid != qint64(m_uid)) {
        *reason = QStringLiteral("peer of user %1, not of user %2").arg(uid).arg(m_uid);
        return false;
    }
    return true;
}

void LumoraVPNServer::refuse(QTcpSocket *socket, const QString &reason)
{
    logRefusal(socket->peerPort(), reason);
    m_pending.remove(socket);
    m_pendingOrder.removeOne(socket);
    m_pendingFromClient.remove(socket);
    // Its end is no concern of ours: a refused connection changes nothing.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void LumoraVPNServer::drop(int fd, quint16 peerPort, const QString &reason)
{
    // A plain close, as for any refused connection: the peer sees its
    // connection made and ended, never a connect that failed.
    ::close(fd);
    logRefusal(peerPort, reason);
}

void LumoraVPNServer::slotNewConnect()
{
    if (m_listenFd < 0 || m_resumeTimer.isActive())
        return;
    for (int taken = 0; taken < kAcceptsPerTurn; ++taken) {
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                qDebug() << "cannot take a connection now:" << std::strerror(errno);
                m_acceptNotifier->setEnabled(false);
                m_resumeTimer.start(kAcceptRetryMs);
            }
            return; // the queue is empty
        }
        // The served user's connection goes first: its first line is read
        // before more of the queue is looked at.
        if (takeConnection(fd))
            return;
    }
    // The rest of the queue comes at the next turn; the notifier fires again.
}

bool LumoraVPNServer::takeConnection(int fd)
{
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    sockaddr_in peer, local;
    socklen_t peerLength = sizeof peer, localLength = sizeof local;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0 || peer.sin_family != AF_INET ||
        local.sin_family != AF_INET) {
        drop(fd, 0, QStringLiteral("not an IPv4 loopback peer"));
        return false;
    }
    const quint16 peerPort = ntohs(peer.sin_port);
    // One client for the daemon's whole life. Anything else is dropped
    // before a byte is read.
    if (m_client) {
        drop(fd, peerPort, QStringLiteral("a client is already served"));
        return false;
    }
    // Another account is turned away at once, so it can hold no place
    // among the pending connections either.
    QString reason;
    if (!peerIsUser(ntohl(peer.sin_addr.s_addr), peerPort, ntohl(local.sin_addr.s_addr), ntohs(local.sin_port),
                    &reason)) {
        drop(fd, peerPort, reason);
        return false;
    }
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(fd)) {
        drop(fd, peerPort, QStringLiteral("cannot take the connection: ") + socket->errorString());
        delete socket;
        return false;
    }
    // The newcomer is never the one turned away: whoever holds the
    // places would keep the client out.
    if (m_pending.size() >= kMaxPending)
        refuse(pendingToTurnAway(), QStringLiteral("too many connections wait for their first line"));
    qDebug() << "connection from port" << socket->peerPort() << "waits for its first line";
    m_pending.insert(socket, QByteArray());
    m_pendingOrder.append(socket);
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    timer->setObjectName(QLatin1String(kPendingTimer));
    connect(timer, &QTimer::timeout, this, &LumoraVPNServer::slotPendingTimeout);
    connect(socket, &QTcpSocket::readyRead, this, &LumoraVPNServer::slotPendingRead);
    connect(socket, &QTcpSocket::disconnected, this, &LumoraVPNServer::slotPendingGone);
    // What it sent before it was taken is told by its first readyRead.
    timer->start(kHandshakeMs);
    return true;
}

QTcpSocket *LumoraVPNServer::pendingToTurnAway()
{
    // The oldest that is not the client program's. A process of the user
    // that takes back every place it loses would otherwise make the client
    // the oldest before it has sent its secret (it looks up who listens
    // first) and have it turned away again and again. Only when every
    // place is the client program's does the oldest of them go.
    for (QTcpSocket *socket : qAsConst(m_pendingOrder)) {
        auto known = m_pendingFromClient.constFind(socket);
        if (known == m_pendingFromClient.constEnd()) {
            QString reason;
            known = m_pendingFromClient.insert(socket, acceptPeer(socket, &reason));
        }
        if (!known.value())
            return socket;
    }
    return m_pendingOrder.first();
}

void LumoraVPNServer::slotPendingTimeout()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender() ? sender()->parent() : nullptr);
    if (socket && m_pending.contains(socket))
        refuse(socket, QStringLiteral("no first line in time"));
}

void LumoraVPNServer::slotPendingGone()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket || !m_pending.contains(socket))
        return;
    // Not a client: its end does not end the daemon, and what it sent is not run.
    qDebug() << "connection from port" << socket->peerPort() << "closed before its first line";
    m_pending.remove(socket);
    m_pendingOrder.removeOne(socket);
    m_pendingFromClient.remove(socket);
    socket->disconnect(this);
    socket->deleteLater();
}

void LumoraVPNServer::slotPendingRead()
{
    readPending(qobject_cast<QTcpSocket *>(sender()));
}

void LumoraVPNServer::readPending(QTcpSocket *socket)
{
    if (!socket || !m_pending.contains(socket))
        return;
    QByteArray &buffer = m_pending[socket];
    buffer += socket->readAll();
    const int lf = buffer.indexOf('\n');
    if (lf < 0) {
        if (buffer.size() > kMaxFirstLineBytes)
            refuse(socket, QStringLiteral("first line too long"));
        return;
    }
    const QByteArray first = buffer.left(lf);
    const QByteArray rest = buffer.mid(lf + 1);
    QString reason;
    // The peer is judged again now: whoever holds the socket when the secret
    // comes is who would be served. The secret itself is never logged.
    if (!StartSecret::matches(first, m_secret)) {
        refuse(socket, QStringLiteral("first line is not the start secret"));
        return;
    }
    if (!peerIsUser(socket, &reason) || !acceptPeer(socket, &reason)) {
        refuse(socket, reason);
        return;
    }
    promote(socket, rest);
}

void LumoraVPNServer::promote(QTcpSocket *socket, const QByteArray &rest)
{
    m_pending.remove(socket);
    m_pendingOrder.removeOne(socket);
    m_pendingFromClient.remove(socket);
    m_firstClientTimer.stop();
    socket->disconnect(this);
    if (QTimer *timer = socket->findChild<QTimer *>(QLatin1String(kPendingTimer))) {
        timer->stop();
        timer->deleteLater();
    }
    // The others were waiting for the same place; it is taken.
    const QList<QTcpSocket *> others = m_pending.keys();
    for (QTcpSocket *other : others)
        refuse(other, QStringLiteral("a client is already served"));

    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    connect(socket, &QTcpSocket::readyRead, this, &LumoraVPNServer::slotReadData);
    connect(socket, &QTcpSocket::disconnected, this, &LumoraVPNServer::slotDisConnect);
    m_client = socket;
    qDebug() << "new connectiong";
    // Lines that came behind the secret are the client's first commands.
    takeBytes(rest);
    if (socket->state() != QAbstractSocket::ConnectedState)
        slotDisConnect();
}

void LumoraVPNServer::slotReadData()
{
    if (!m_client)
        return;
    takeBytes(m_client->readAll());
}

void LumoraVPNServer::takeBytes(const QByteArray &data)
{
    int from = 0;
    while (from < data.size()) {
        const int lf = data.indexOf('\n', from);
        const int end = lf < 0 ? data.size() : lf;
        if (m_skipLine) {
            // The rest of a line already dropped.
        } else if (m_buffer.size() + (end - from) > kMaxLineBytes) {
            // No command line is that long; keeping it would let a client
            // grow the daemon without end.
            qCritical().noquote() << "ERROR: command line longer than" << kMaxLineBytes << "bytes dropped";
            m_buffer.clear();
            m_skipLine = true;
        } else {
            m_buffer.append(data.constData() + from, end - from);
        }
        if (lf < 0)
            break;
        from = lf + 1;
        if (m_skipLine) {
            m_skipLine = false;
            continue;
        }
        QByteArray raw = m_buffer;
        m_buffer.clear();
        const int nul = raw.indexOf('\0');
        if (nul >= 0)
            raw.truncate(nul);
        const QString line = QString::fromUtf8(raw);
        qDebug() << "readLine:" << line;
        if (!line.isEmpty())
            runLine(line);
    }
    // What follows the last line feed waits for the rest of its line.
}

void LumoraVPNServer::setServedUid(qint64 uid)
{
    m_servedUid = uid;
}

qint64 LumoraVPNServer::servedUid()
{
    // The user of the one client; it does not change while we serve it.
    if (m_servedUid < 0 && m_client)
        m_servedUid = LineRunner::loopbackPeerUid(m_client->localPort(), m_client->peerPort());
    return m_servedUid;
}

void LumoraVPNServer::runLine(const QString &line)
{
    // Only the client's own line forms run, each argument checked here:
    // whatever else arrives is logged and dropped.
    const QStringList words = QProcess::splitCommand(line);
    if (words.isEmpty())
        return;
    const LineForms::Decision decision = LineForms::check(words, {m_dir});
    QString reason = decision.reason;
    if (decision.action == LineForms::Action::StopEngine) {
        stopEngines();
        return;
    }
    if (decision.action == LineForms::Action::StopDaemon) {
        // Lines after it are not run: the daemon's end was asked for.
        endItself("the client asked the daemon to end");
    }
    // A proposal refused for its form counts as refused as well.
    const bool proposal = words.first() == QLatin1String("zelq-config");
    const bool engineStart = decision.action == LineForms::Action::Exec && !decision.userFolder.isEmpty();
    if (engineStart && m_proposalRefused) {
        // The engine would run on the configuration accepted before, which
        // is not the one the client has now: it does not start until a
        // proposal is accepted again.
        reason = decision.form + QStringLiteral(": the configuration proposed for the engine was refused; the engine "
                                                "does not start on the one accepted before");
    } else if (decision.action != LineForms::Action::None) {
        LineRunner::Context context{m_dir, servedUid()};
        qint64 enginePid = 0;
        QString engineProgram;
        context.enginePid = &enginePid;
        context.engineProgram = &engineProgram;
        if (LineRunner::run(decision, context, &reason)) {
            if (enginePid > 0)
                m_engines.append(qMakePair(enginePid, engineProgram));
            if (proposal)
                m_proposalRefused = false;
            return;
        }
        reason = decision.form + QStringLiteral(": ") + reason;
    }
    qWarning().noquote() << "line refused, nothing run:" << reason;
    if (proposal) {
        m_proposalRefused = true;
        answerRefused("config", reason);
    } else if (engineStart)
        answerRefused("engine", reason);
}

void LumoraVPNServer::answerRefused(const char *what, const QString &reason)
{
    if (!m_client)
        return;
    // One line, whatever the reason holds.
    QString text = reason;
    for (QChar &c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0))
            c = QLatin1Char(' ');
    m_client->write("zelq-refused " + QByteArray(what) + ' ' + text.toUtf8() + '\n');
    m_client->flush();
}

void LumoraVPNServer::stopEngines()
{
    // This installation's engines only: root's processes of the program
    // folder's zelqd, and those this daemon started and that still run the
    // program they were started from. Another installation's engine, or
    // another user's process of that name, is no concern of ours.
    QList<qint64> pids = LineRunner::processesOf(m_dir + QStringLiteral("/zelqd"), 0);
    for (const auto &started : qAsConst(m_engines))
        if (!pids.contains(started.first) && LineRunner::processRuns(started.first, started.second, 0))
            pids << started.first;
    m_engines.clear();
    for (qint64 pid : qAsConst(pids)) {
        qDebug() << "stopping engine" << pid;
        ::kill(pid_t(pid), SIGKILL);
    }
    if (pids.isEmpty())
        qDebug() << "no engine of this installation runs";
}

void LumoraVPNServer::slotDisConnect()
{
    // Lines that arrived together with the end of the connection still count.
    slotReadData();
    qDebug() << "disconnect";
    removePortFile();
    std::fflush(stderr);
    // No teardown: the daemon's job ends with its client.
    ::_exit(0);
}

void LumoraVPNServer::slot_process_finish(int exitCode, QProcess::ExitStatus exitStatus)
{
    Q_UNUSED(exitCode)
    Q_UNUSED(exitStatus)
    qDebug() << "slot_process_finish";
    if (auto *process = qobject_cast<QProcess *>(sender())) {
        process->kill();
        process->deleteLater();
    }
}

void LumoraVPNServer::removePortFile()
{
    if (g_portFile[0])
        ::unlink(g_portFile);
}
