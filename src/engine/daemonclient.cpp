#include "engine/daemonclient.h"

#include "core/installsettings.h"
#include "core/platform.h"
#include "core/qutils.h"
#include "core/simpleqtlogger.h"
#include "engine/privilegethread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The daemon runs as root; so must its port file and its end of the connection.
const qint64 kDaemonOwner = 0;
const int kSecretBytes = 32;
const quint16 kDefaultPort = 23334;
const int kMaxPortFileBytes = 64 * 1024;
const int kMaxChecks = 6;
const int kMaxRetriedFailures = 9;
// The daemon's end of a fresh connection can show in the socket table a
// moment after our connect has returned: looked up this often, this far apart.
const int kMaxOwnerLookups = 21;
const int kOwnerLookupPause = 10;
const QString kLoopback = QStringLiteral("127.0.0.1");
} // namespace

DaemonClient::DaemonClient(QObject *parent)
    : QObject(parent), m_socket(new QTcpSocket), m_startThread(new PrivilegeThread)
{
    msSingleton = this;
    m_checkTimer.setInterval(2000);
    m_reconnectTimer.setSingleShot(true);
    m_reconnectTimer.setInterval(1000);
    m_attemptTimer.setSingleShot(true);

    connect(m_startThread, &QThread::finished, this, &DaemonClient::slot_startFinish);
    connect(m_socket, &QTcpSocket::readyRead, this, &DaemonClient::slotReadData);
    connect(m_socket, &QTcpSocket::disconnected, this, &DaemonClient::slotDisConnect);
    connect(m_socket, &QTcpSocket::connected, this, &DaemonClient::onSocketConnected);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &DaemonClient::onSocketError);
    connect(&m_checkTimer, &QTimer::timeout, this, &DaemonClient::slot_checkDaemon);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &DaemonClient::reconnectAttempt);
    connect(&m_attemptTimer, &QTimer::timeout, this, &DaemonClient::onAttemptTimeout);
    m_holdTimer.setSingleShot(true);
    connect(&m_holdTimer, &QTimer::timeout, this, &DaemonClient::releaseHeld);
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, &DaemonClient::onConnectTimeout);
    m_lookupTimer.setSingleShot(true);
    m_lookupTimer.setInterval(kOwnerLookupPause);
    connect(&m_lookupTimer, &QTimer::timeout, this, &DaemonClient::lookUpOwner);
}

DaemonClient::~DaemonClient()
{
    m_checkTimer.stop();
    stopReconnect();
    m_connectTimer.stop();
    m_lookupTimer.stop();
    ++m_connection; // a lookup still running answers nobody
    // Closing the connection ends the daemon; that is no loss to report.
    m_socket->disconnect(this);
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->disconnectFromHost();
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->waitForDisconnected(m_disconnectTimeout);
    }
    m_socket->abort();
    removeSecretFile();
    // With the daemon gone the prompt ends by itself; a prompt still open is ended.
    m_startThread->quit();
    delete m_startThread;
    delete m_socket;
}

QString DaemonClient::appDir() const
{
    return m_appDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_appDir;
}

void DaemonClient::setAppDir(const QString &dir)
{
    m_appDir = dir;
}

QString DaemonClient::startCommand() const
{
    // Each word is quoted for the shell, so the folder may hold blanks,
    // quotes, '$' or anything else and still be one word.
    return PrivilegeThread::shellLine({appDir() + QStringLiteral("/ZelqDaemon"), InstallSettings::daemonStartParam(),
                                       QString::number(::getuid()), m_secretFile});
}

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The folder of the secret files: ours alone, made so if need be.
bool privateFolder(const QString &path)
{
    const QByteArray dir = QFile::encodeName(path);
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST) {
        QTLOG_ERROR(QStringLiteral("cannot make %1: %2").arg(path, systemError()));
        return false;
    }
    struct stat st;
    if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        QTLOG_ERROR(QStringLiteral("%1 is not a folder of this user").arg(path));
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(dir.constData(), 0700) != 0) {
        QTLOG_ERROR(QStringLiteral("cannot make %1 private: %2").arg(path, systemError()));
        return false;
    }
    return true;
}

// Straight from the system's generator (getentropy, on Linux and macOS
// alike, at most 256 bytes a call): the library's own generator would set
// up the whole crypto library, its configuration and error texts, at every
// start only for these few bytes.
QByteArray randomHex(int bytes)
{
    QByteArray raw(bytes, '\0');
    if (bytes > 256 || ::getentropy(raw.data(), size_t(bytes)) != 0)
        return QByteArray();
    const QByteArray hex = raw.toHex();
    // Through a volatile pointer, so the wipe of a buffer about to be freed
    // is not left out by the compiler (the crypto library's cleanse is not
    // loaded for this).
    volatile char *wipe = raw.data();
    for (int i = 0; i < raw.size(); ++i)
        wipe[i] = 0;
    return hex;
}

} // namespace

void DaemonClient::removeSecretFile()
{
    if (!m_secretFile.isEmpty())
        QFile::remove(m_secretFile);
}

bool DaemonClient::makeStartSecret()
{
    removeSecretFile();
    m_secretFile.clear();
    m_secret.clear();
    const QString data = Platform::userDataLocation();
    QDir().mkpath(data);
    const QString folder = data + QStringLiteral("/daemon-start");
    if (!privateFolder(folder))
        return false;
    const QByteArray secret = randomHex(kSecretBytes);
    const QByteArray tag = randomHex(8);
    if (secret.isEmpty() || tag.isEmpty()) {
        QTLOG_ERROR(QStringLiteral("no random bytes for the daemon's start secret"));
        return false;
    }
    const QString path = folder + QStringLiteral("/start-") + QString::fromLatin1(tag);
    const QByteArray encoded = QFile::encodeName(path);
    // A new file of our own: nothing that was there, and no link, is written through.
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        QTLOG_ERROR(QStringLiteral("cannot make %1: %2").arg(path, systemError()));
        return false;
    }
    bool written = ::fchmod(fd, 0600) == 0;
    qint64 done = 0;
    while (written && done < secret.size()) {
        const ssize_t n = ::write(fd, secret.constData() + done, size_t(secret.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += written ? n : 0;
    }
    written = ::close(fd) == 0 && written;
    if (!written) {
        QTLOG_ERROR(QStringLiteral("cannot write %1: %2").arg(path, systemError()));
        ::unlink(encoded.constData());
        return false;
    }
    m_secret = secret;
    m_secretFile = path;
    return true;
}

namespace {

// "localport" of the port file's text, outside any group or in [General],
// as the daemon writes it; 0 when absent.
int portInIni(const QByteArray &text)
{
    bool topLevel = true;
    int port = 0;
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            topLevel = line == "[General]";
            continue;
        }
        const int eq = line.indexOf('=');
        if (!topLevel || eq <= 0 || line.left(eq).trimmed() != "localport")
            continue;
        QByteArray value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        bool ok = false;
        const int n = value.toInt(&ok);
        port = ok ? n : 0;
    }
    return port;
}

} // namespace

quint16 DaemonClient::portFromFile(const QString &iniPath)
{
    // Read afresh each time, and never through a settings cache: the daemon
    // rewrites the file at each start, and a cached copy that still matches
    // the file's size and time would name the port of a daemon that is gone.
    // The checks are made on the file opened, so what is read is what was
    // checked; no link is followed and nothing waits on a pipe.
    const QByteArray native = QFile::encodeName(iniPath);
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            QTLOG_WARNING(QStringLiteral("%1 is not the daemon's (not a file of root's); ignored").arg(iniPath));
        return kDefaultPort;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || qint64(st.st_uid) != kDaemonOwner) {
        ::close(fd);
        QTLOG_WARNING(QStringLiteral("%1 is not the daemon's (not a file of root's); ignored").arg(iniPath));
        return kDefaultPort;
    }
    // A few dozen bytes as the daemon writes it; more is not read.
    QByteArray text;
    char chunk[1024];
    while (text.size() < kMaxPortFileBytes) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(chunk, int(n));
    }
    ::close(fd);
    const int port = portInIni(text.left(kMaxPortFileBytes));
    if (port < 1 || port > 65535)
        return kDefaultPort;
    return quint16(port);
}

quint16 DaemonClient::readPort() const
{
    return portFromFile(appDir() + QStringLiteral("/ZelqDaemon.ini"));
}

void DaemonClient::setCheckInterval(int ms)
{
    m_checkTimer.setInterval(ms);
}
void DaemonClient::setConnectTimeout(int ms)
{
    m_connectTimeout = ms;
}
void DaemonClient::setDisconnectTimeout(int ms)
{
    m_disconnectTimeout = ms;
}
void DaemonClient::setReconnectPause(int ms)
{
    m_reconnectTimer.setInterval(ms);
}
void DaemonClient::setReconnectTimeout(int ms)
{
    m_reconnectTimeout = ms;
}
void DaemonClient::setResendPause(int ms)
{
    m_resendPause = ms;
}
void DaemonClient::setStartPause(int ms)
{
    m_startPause = ms;
}
void DaemonClient::setOwnerLookup(OwnerLookup lookup)
{
    m_ownerLookup = std::move(lookup);
}
void DaemonClient::setProcessLook(ProcessLook look)
{
    m_processLook = std::move(look);
}

bool DaemonClient::isConnected() const
{
    return m_greeted && m_socket->state() == QAbstractSocket::ConnectedState;
}

void DaemonClient::beginGreet()
{
    m_greeted = false;
    m_answer.clear();
    m_greeting = true;
    m_lookups = 0;
    lookUpOwner();
}

void DaemonClient::lookUpOwner()
{
    if (!m_greeting)
        return;
    // Nothing to ask about once the socket is gone.
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        ownerKnown(-1);
        return;
    }
    ++m_lookups;
    const quint64 connection = m_connection;
    const quint16 own = m_socket->localPort();
    const quint16 peer = m_socket->peerPort();
    OwnerLookup lookup = m_ownerLookup;
    // On some systems one lookup runs a program for seconds: never on this
    // thread. The owner alone decides the greeting: no walk over the
    // processes goes along, so lines waiting for the connection wait for
    // nothing else.
    auto *watcher = new QFutureWatcher<qint64>(this);
    connect(watcher, &QFutureWatcher<qint64>::finished, this, [this, watcher, connection] {
        watcher->deleteLater();
        if (connection != m_connection || !m_greeting)
            return; // that connection is gone
        const qint64 owner = watcher->result();
        if (owner < 0 && m_lookups < kMaxOwnerLookups && m_socket->state() == QAbstractSocket::ConnectedState) {
            m_lookupTimer.start();
            return;
        }
        ownerKnown(owner);
    });
    watcher->setFuture(QtConcurrent::run(
        [lookup, own, peer] { return lookup ? lookup(own, peer) : Platform::loopbackPeerOwner(own, peer); }));
}

void DaemonClient::ownerKnown(qint64 owner)
{
    m_greeting = false;
    m_lookupTimer.stop();
    const bool up = greetWith(owner);
    if (m_purpose != Purpose::None) {
        finishConnect(up);
        return;
    }
    if (!m_attemptRunning)
        return;
    if (!up) {
        m_attemptRunning = false;
        m_attemptTimer.stop();
        m_socket->abort();
        m_reconnectTimer.start();
        return;
    }
    stopReconnect();
    QTLOG_INFO(QStringLiteral("connected ZelqDaemon!"));
    emit sig_deamonConnected();
}

bool DaemonClient::greetWith(qint64 owner)
{
    m_greeted = false;
    const quint16 peer = m_socket->peerPort();
    if (owner != kDaemonOwner) {
        QTLOG_WARNING(QStringLiteral("the listener on port %1 is not ZelqDaemon (its owner is %2, not root); "
                                     "no line goes to it")
                          .arg(peer)
                          .arg(owner < 0 ? QStringLiteral("unknown") : QString::number(owner)));
        return false;
    }
    if (m_secret.isEmpty()) {
        // It serves another client, or one that is gone: a daemon of our own
        // takes its place at the next start.
        QTLOG_WARNING(QStringLiteral("this client started no ZelqDaemon: it has no start secret to send; "
                                     "the next start brings one of its own"));
        // The daemons that run now are marked before any look asked for
        // later is answered (answers come in the order asked).
        lookForDaemons([this](const QList<qint64> &pids) { markRefused(pids); });
        return false;
    }
    const QByteArray hello = m_secret + '\n';
    if (m_socket->write(hello) != hello.size() || !m_socket->flush()) {
        QTLOG_WARNING(QStringLiteral("cannot send the start secret:%1").arg(m_socket->errorString()));
        return false;
    }
    m_greeted = true;
    // Which daemons ran when we greeted matters only once this connection
    // is lost, and a look asked then is answered after this one: nothing
    // waits for it.
    lookForDaemons([this](const QList<qint64> &pids) { m_greetedPids = servingDaemons(pids); });
    return true;
}

QList<qint64> DaemonClient::daemonsOfFolder() const
{
    return m_processLook ? m_processLook(appDir())
                         : Platform::installedProcessIds(appDir(), QStringLiteral("ZelqDaemon"));
}

QList<qint64> DaemonClient::servingDaemons(const QList<qint64> &pids) const
{
    // Only root's ZelqDaemon of our program folder, and not one that would
    // not serve us.
    QList<qint64> serving = pids;
    for (qint64 refused : m_refusedPids)
        serving.removeAll(refused);
    return serving;
}

void DaemonClient::markRefused(const QList<qint64> &pids)
{
    for (qint64 pid : servingDaemons(pids))
        m_refusedPids.insert(pid);
}

void DaemonClient::lookForDaemons(DaemonsFound then)
{
    if (m_checksNow) {
        then(daemonsOfFolder());
        return;
    }
    // A walk over every process (a ps run on macOS) can wait on a process
    // that cannot be read: never on the window's thread.
    const quint64 id = ++m_lastLook;
    m_checks.append({id, std::move(then), false, {}});
    const QString folder = appDir();
    const ProcessLook look = m_processLook;
    using Pids = QList<qint64>;
    auto *watcher = new QFutureWatcher<Pids>(this);
    connect(watcher, &QFutureWatcher<Pids>::finished, this, [this, watcher, id] {
        watcher->deleteLater();
        for (Look &look : m_checks) {
            if (look.id == id) {
                look.found = watcher->result();
                look.done = true;
                break;
            }
        }
        // Not found: answered already, here and now.
        deliverLooks();
    });
    watcher->setFuture(QtConcurrent::run(lookPool(), [folder, look] {
        return look ? look(folder) : Platform::installedProcessIds(folder, QStringLiteral("ZelqDaemon"));
    }));
}

QThreadPool *DaemonClient::lookPool()
{
    // Kept apart from the application's pool: the window's other work there
    // (a program's version, an engine's hash) never delays a look for the
    // daemon, nor a hung look that work. Never deleted: a look that hangs in
    // a process entry must not keep the client, or the program, from ending.
    static QThreadPool *const pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return pool;
}

void DaemonClient::deliverLooks()
{
    // In the order asked: a later look never decides before an earlier one,
    // as when each was made here and then.
    if (m_delivering)
        return;
    m_delivering = true;
    while (!m_checks.isEmpty() && m_checks.first().done) {
        const Look look = m_checks.takeFirst();
        look.then(look.found);
    }
    m_delivering = false;
}

void DaemonClient::finishLooksNow()
{
    // What answered already goes first, in order, with the answer it had.
    deliverLooks();
    while (!m_checks.isEmpty()) {
        const DaemonsFound then = m_checks.takeFirst().then;
        then(daemonsOfFolder());
    }
}

void DaemonClient::startDaemon()
{
    startDaemonThen(nullptr);
}

void DaemonClient::startDaemonThen(std::function<void()> done)
{
    m_sendFailures = 0;
    m_checkCount = 0;
    lookForDaemons([this, done](const QList<qint64> &pids) {
        // A daemon we have no secret for (another client's, or one left by a
        // client that is gone) cannot serve us: a start of our own replaces it.
        if (m_secret.isEmpty() && !m_startThread->isRunning())
            markRefused(pids);
        if (!servingDaemons(pids).isEmpty()) {
            QTLOG_INFO(QStringLiteral("Zelq daemon path = %1").arg(startCommand()));
            checkDaemonWith(true);
        } else if (m_startThread->isRunning()) {
            // A prompt is open: it holds the secret file of its own start.
            m_checkTimer.start();
        } else if (makeStartSecret()) {
            // A new daemon gets a new secret; a daemon that runs keeps the one it has.
            const QString command = startCommand();
            QTLOG_INFO(QStringLiteral("Zelq daemon path = %1").arg(command));
            m_startFinished = false;
            // While a prompt is still open this starts nothing new.
            m_startThread->startThread(command);
            m_checkTimer.start();
        }
        if (done)
            done();
    });
}

void DaemonClient::beginConnect(Purpose purpose, int timeoutMs)
{
    m_port = readPort();
    m_purpose = purpose;
    m_attemptRunning = false;
    m_attemptTimer.stop();
    m_greeted = false;
    m_greeting = false;
    m_lookupTimer.stop();
    ++m_connection;
    m_socket->abort();
    m_connectTimer.start(timeoutMs);
    m_socket->connectToHost(QHostAddress(kLoopback), m_port);
}

void DaemonClient::onConnectTimeout()
{
    if (m_purpose == Purpose::None || m_greeting || m_socket->state() == QAbstractSocket::ConnectedState)
        return;
    finishConnect(false);
}

void DaemonClient::finishConnect(bool up)
{
    m_connectTimer.stop();
    m_lookupTimer.stop();
    m_greeting = false;
    ++m_connection;
    // Still marked as under way: the close of a connection we refuse is no loss.
    if (!up)
        m_socket->abort();
    const Purpose purpose = m_purpose;
    m_purpose = Purpose::None;
    if (purpose == Purpose::Check) {
        if (up) {
            stopReconnect();
            QTLOG_INFO(QStringLiteral("connected ZelqDaemon!"));
            emit sig_deamonConnected();
        } else {
            QTLOG_WARNING(QStringLiteral("connect ZelqDaemon failed:%1").arg(m_socket->errorString()));
            startReconnect();
        }
    } else if (purpose == Purpose::Loss) {
        if (up) {
            stopReconnect();
            QTLOG_INFO(QStringLiteral("connected ZelqDaemon!"));
        } else {
            QTLOG_ERROR(m_socket->errorString());
        }
    }
    if (m_resendPending) {
        m_resendPending = false;
        if (!m_held.isEmpty()) {
            Held resend = m_held.takeFirst();
            if (isConnected()) {
                sendLine(resend.cmd, resend.mayPrompt);
                holdFor(m_resendPause);
            } else {
                QTLOG_WARNING(QStringLiteral("daemon command dropped: no connection"));
            }
        }
    }
    releaseHeld();
}

void DaemonClient::finishConnectNow()
{
    if (m_purpose == Purpose::None)
        return;
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        const int left = m_connectTimer.isActive() ? m_connectTimer.remainingTime() : 0;
        m_finishingNow = true;
        const bool connected = left > 0 && m_socket->waitForConnected(left);
        m_finishingNow = false;
        if (!connected) {
            finishConnect(false);
            return;
        }
    }
    // A lookup under way answers nobody; these ones are waited for.
    ++m_connection;
    m_greeting = false;
    m_lookupTimer.stop();
    const quint16 own = m_socket->localPort();
    const quint16 peer = m_socket->peerPort();
    auto lookup = [this, own, peer] {
        return m_ownerLookup ? m_ownerLookup(own, peer) : Platform::loopbackPeerOwner(own, peer);
    };
    qint64 owner = lookup();
    for (int i = 1; owner < 0 && i < kMaxOwnerLookups && m_socket->state() == QAbstractSocket::ConnectedState; ++i) {
        QThread::msleep(kOwnerLookupPause);
        owner = lookup();
    }
    finishConnect(greetWith(owner));
}

void DaemonClient::slot_checkDaemon()
{
    // A tick while the last look is still out starts no second one.
    if (m_tickCheckOut)
        return;
    m_tickCheckOut = true;
    lookForDaemons([this](const QList<qint64> &pids) {
        m_tickCheckOut = false;
        checkDaemonWith(!servingDaemons(pids).isEmpty());
    });
}

void DaemonClient::checkDaemonWith(bool running)
{
    ++m_checkCount;
    if (running) {
        m_checkCount = 0;
        m_checkTimer.stop();
        if (isConnected()) {
            emit sig_deamonConnected();
        } else if (m_purpose == Purpose::None) {
            QTLOG_INFO(QStringLiteral("localport:%1").arg(readPort()));
            beginConnect(Purpose::Check, m_connectTimeout);
        } else {
            m_purpose = Purpose::Check; // the connect under way tells how it went
        }
    }
    if (m_checkCount >= kMaxChecks && m_checkTimer.isActive())
        m_checkTimer.stop();
}

void DaemonClient::startReconnect()
{
    if (m_reconnecting)
        return;
    m_reconnecting = true;
    m_reconnectTimer.start();
}

void DaemonClient::stopReconnect()
{
    m_reconnecting = false;
    m_attemptRunning = false;
    m_reconnectTimer.stop();
    m_attemptTimer.stop();
}

void DaemonClient::reconnectAttempt()
{
    if (!m_reconnecting || m_purpose != Purpose::None)
        return;
    if (isConnected()) {
        stopReconnect();
        return;
    }
    if (m_attemptCheckOut)
        return; // its answer goes on
    m_attemptCheckOut = true;
    lookForDaemons([this](const QList<qint64> &pids) {
        m_attemptCheckOut = false;
        if (!m_reconnecting || m_purpose != Purpose::None)
            return;
        if (isConnected()) {
            stopReconnect();
            return;
        }
        attemptWith(!servingDaemons(pids).isEmpty());
    });
}

void DaemonClient::attemptWith(bool running)
{
    if (!running) {
        if (m_startFinished) {
            // Opening the prompt is left to the next request of the user or
            // of the client: a background retry must never bring it back
            // after the user has turned it down.
            QTLOG_INFO(QStringLiteral("ZelqDaemon is not running; the next request starts it"));
            stopReconnect();
        } else {
            m_reconnectTimer.start(); // a start is under way
        }
        return;
    }
    m_port = readPort();
    m_greeted = false;
    m_greeting = false;
    m_lookupTimer.stop();
    ++m_connection;
    m_socket->abort();
    m_attemptRunning = true;
    m_socket->connectToHost(QHostAddress(kLoopback), m_port);
    m_attemptTimer.start(m_reconnectTimeout);
}

void DaemonClient::onSocketConnected()
{
    if (m_finishingNow || m_greeting)
        return;
    if (m_purpose != Purpose::None) {
        m_connectTimer.stop();
        beginGreet();
        return;
    }
    if (!m_attemptRunning)
        return;
    // The attempt's bound is for the connect; the lookups have their own.
    m_attemptTimer.stop();
    beginGreet();
}

void DaemonClient::onSocketError()
{
    if (m_purpose != Purpose::None) {
        if (m_finishingNow || m_greeting)
            return;
        // Ended after the signal returns: what follows may connect again.
        const quint64 connection = m_connection;
        QMetaObject::invokeMethod(
            this,
            [this, connection] {
                if (connection == m_connection && m_purpose != Purpose::None && !m_greeting &&
                    m_socket->state() != QAbstractSocket::ConnectedState)
                    finishConnect(false);
            },
            Qt::QueuedConnection);
        return;
    }
    if (!m_attemptRunning || isConnected() || m_greeting)
        return;
    m_attemptRunning = false;
    m_attemptTimer.stop();
    m_reconnectTimer.start();
}

void DaemonClient::onAttemptTimeout()
{
    if (!m_attemptRunning)
        return;
    m_attemptRunning = false;
    m_socket->abort();
    m_reconnectTimer.start();
}

bool DaemonClient::isStopOnly(const QString &cmd)
{
    static const QRegularExpression stopOnly(
        QStringLiteral("^(zelq-stop (engine|daemon)|/sbin/ifconfig \\S+ destroy|ip link delete \\S+)$"));
    return stopOnly.match(cmd).hasMatch();
}

void DaemonClient::slot_deamonRequest(const QString &cmd)
{
    sendMsg(cmd);
}

void DaemonClient::sendMsg(const QString &cmd)
{
    const bool last = cmd == QLatin1String("zelq-stop daemon");
    if (last) {
        // The client ends right after this line: what waits goes now, in order.
        sendAllNow();
    }
    // While a pause or a connect runs, later commands wait behind it, so that
    // the lines keep their order without the window's thread waiting.
    const bool wasNow = m_checksNow;
    m_checksNow = m_checksNow || last;
    if (m_holdTimer.isActive() || m_purpose != Purpose::None || m_sendChecks > 0 || !m_held.isEmpty()) {
        m_held.append({cmd, true});
    } else {
        sendLine(cmd, true);
        if (last)
            sendAllNow();
    }
    m_checksNow = wasNow;
}

void DaemonClient::sendAllNow()
{
    // The process ends right after this: what is still to be looked up is
    // looked up here and now, where nothing of the window is left to wait.
    const bool wasNow = m_checksNow;
    m_checksNow = true;
    do {
        finishLooksNow();
        finishConnectNow();
        m_holdTimer.stop();
        releaseHeld();
    } while (m_purpose != Purpose::None || !m_checks.isEmpty());
    m_checksNow = wasNow;
}

void DaemonClient::holdFor(int ms)
{
    if (ms > 0)
        m_holdTimer.start(ms);
}

void DaemonClient::releaseHeld()
{
    while (!m_held.isEmpty() && !m_holdTimer.isActive() && m_purpose == Purpose::None && m_sendChecks == 0) {
        const Held next = m_held.takeFirst();
        sendLine(next.cmd, next.mayPrompt);
    }
}

void DaemonClient::sendLine(const QString &cmd, bool mayPrompt)
{
    // The daemon takes every line feed as the end of a command: a command
    // holding one would become two.
    if (cmd.contains(QLatin1Char('\n')) || cmd.contains(QLatin1Char('\r')) || cmd.contains(QChar(0))) {
        QTLOG_ERROR(QStringLiteral("refused a daemon command with a line break or NUL"));
        return;
    }
    const QString line = cmd + QLatin1Char('\n');
    QTLOG_INFO(QStringLiteral("sendMsg:%1").arg(cmd));

    bool sent = false;
    if (isConnected()) {
        const QByteArray bytes = line.toUtf8();
        sent = m_socket->write(bytes) == bytes.size() && m_socket->flush();
    }
    if (sent) {
        m_sendFailures = 0;
        m_disconnectRetried = false;
        return;
    }

    ++m_sendFailures;
    QTLOG_ERROR(QStringLiteral("sendMsg failed:%1").arg(m_socket->errorString()));
    // Later lines wait behind this one until the answer has decided its fate.
    // The count as it stands now decides, whatever resets it meanwhile.
    const int failures = m_sendFailures;
    ++m_sendChecks;
    lookForDaemons([this, cmd, mayPrompt, failures](const QList<qint64> &pids) {
        --m_sendChecks;
        afterFailedSend(cmd, mayPrompt, failures, !servingDaemons(pids).isEmpty());
        releaseHeld();
    });
}

void DaemonClient::afterFailedSend(const QString &cmd, bool mayPrompt, int failures, bool running)
{
    if (running) {
        if (failures > kMaxRetriedFailures) {
            QTLOG_WARNING(QStringLiteral("daemon command dropped after %1 failed sends").arg(failures));
            return;
        }
        checkDaemonWith(true);
        if (m_purpose != Purpose::None) {
            // Sent again once connected, before anything that came later.
            m_held.prepend({cmd, mayPrompt});
            m_resendPending = true;
            return;
        }
        if (isConnected()) {
            sendLine(cmd, mayPrompt);
            holdFor(m_resendPause);
        } else {
            QTLOG_WARNING(QStringLiteral("daemon command dropped: no connection"));
        }
        return;
    }
    if (isStopOnly(cmd)) {
        // Nothing of ours runs that needs stopping by the daemon: opening the
        // prompt would start a daemon only to have it kill something.
        QTLOG_INFO(QStringLiteral("daemon command dropped: ZelqDaemon is not running and the command only stops"));
        return;
    }
    if (m_startFinished && mayPrompt) {
        ++m_sendChecks;
        startDaemonThen([this, cmd] {
            --m_sendChecks;
            if (m_startPause > 0) {
                // Sent again once the pause is over, before anything that came later.
                m_held.prepend({cmd, false});
                holdFor(m_startPause);
            } else {
                sendLine(cmd, false);
            }
            releaseHeld(); // what came meanwhile, unless the line waits again
        });
        return;
    }
    QTLOG_WARNING(QStringLiteral("daemon command dropped: ZelqDaemon is not running"));
}

void DaemonClient::slotDisConnect()
{
    m_lostGreeted = m_greeted;
    m_greeted = false;
    if (m_greeting) {
        // The lookups for it are abandoned; the greeting fails after this signal.
        const quint64 connection = m_connection;
        QMetaObject::invokeMethod(
            this,
            [this, connection] {
                if (connection == m_connection && m_greeting)
                    ownerKnown(-1);
            },
            Qt::QueuedConnection);
        return;
    }
    if (m_purpose != Purpose::None)
        return;
    QTLOG_INFO(QStringLiteral("disconnect to daemon, state=%1").arg(int(m_socket->state())));
    // The socket finishes its own teardown after this signal returns; a
    // connection made from inside the signal would be broken by it.
    QMetaObject::invokeMethod(this, &DaemonClient::reconnectAfterLoss, Qt::QueuedConnection);
}

void DaemonClient::reconnectAfterLoss()
{
    if (isConnected() || m_purpose != Purpose::None)
        return;
    const bool judge = m_lostGreeted && m_disconnectRetried;
    if (judge)
        m_lostGreeted = false;
    lookForDaemons([this, judge](const QList<qint64> &pids) {
        if (judge) {
            // The daemon ends with its client; one that still runs after
            // closing our greeted connection twice, with no line sent in
            // between, turned us away.
            for (qint64 pid : servingDaemons(pids)) {
                if (m_greetedPids.contains(pid)) {
                    QTLOG_WARNING(QStringLiteral("ZelqDaemon %1 turned this client away; the next start brings one "
                                                 "of its own")
                                      .arg(pid));
                    m_refusedPids.insert(pid);
                }
            }
        }
        // Something else may have connected while the answer was out.
        if (isConnected() || m_purpose != Purpose::None)
            return;
        if (servingDaemons(pids).isEmpty())
            return; // the next command starts the daemon again
        reconnectWithDaemon();
    });
}

void DaemonClient::reconnectWithDaemon()
{
    if (m_disconnectRetried) {
        // A peer that keeps closing right after the connect would make this a
        // busy loop; go on at the background pace instead.
        startReconnect();
        return;
    }
    m_disconnectRetried = true;
    beginConnect(Purpose::Loss, m_disconnectTimeout);
}

void DaemonClient::slot_startFinish()
{
    // A finish that arrives after a new start has begun belongs to the old run.
    m_startFinished = !m_startThread->isRunning();
    QTLOG_INFO(QStringLiteral("start daemon finish"));
}

void DaemonClient::slotReadData()
{
    QByteArray data = m_socket->readAll();
    const int nul = data.indexOf('\0');
    if (nul >= 0)
        data.truncate(nul);
    QTLOG_INFO(QString::fromUtf8(data));
    // Only a daemon we greeted speaks for the daemon; a listener that is
    // not root's gets no line from us and is not listened to either.
    if (!m_greeted) {
        m_answer.clear();
        return;
    }
    m_answer += data;
    int lf;
    while ((lf = m_answer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_answer.left(lf));
        m_answer.remove(0, lf + 1);
        takeAnswer(line);
    }
    // No answer is that long: what grows without a line feed is dropped.
    if (m_answer.size() > kMaxAnswerBytes)
        m_answer.clear();
}

void DaemonClient::takeAnswer(const QString &line)
{
    // "zelq-refused config|engine REASON": the daemon answers nothing else.
    const QString head = QStringLiteral("zelq-refused ");
    if (!line.startsWith(head))
        return;
    const QString rest = line.mid(head.size());
    const int blank = rest.indexOf(QLatin1Char(' '));
    const QString what = blank < 0 ? rest : rest.left(blank);
    const QString reason = blank < 0 ? QString() : rest.mid(blank + 1).trimmed();
    if (what != QLatin1String("config") && what != QLatin1String("engine"))
        return;
    emit sig_daemonRefused(what, reason);
}
