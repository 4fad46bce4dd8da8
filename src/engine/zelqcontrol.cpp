#include "engine/zelqcontrol.h"

#include "core/aes.h"
#include "core/clientconfig.h"
#include "core/installsettings.h"
#include "core/logger.h"
#include "core/platform.h"
#include "core/qutils.h"
#include "core/rsakeygen.h"
#include "core/simpleqtlogger.h"
#include "engine/commandcheck.h"
#include "engine/daemonclient.h"
#include "engine/pidfileaccess.h"
#include "engine/rootownedpath.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMutexLocker>
#include <QProcess>
#include <QScopedValueRollback>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const char kEngineName[] = "zelqd";

// Control lines: the first word is the control request type, the second the
// sub-request number.
constexpr int kControl = 18;
constexpr int kStop = 0;
constexpr int kNodeLine = 3; // answer of a node-information request
constexpr int kList = 8;
constexpr int kTraffic = 15;
constexpr int kNodeInfo = 18;
constexpr int kSubscribe = 19;
constexpr int kGroup = 25;
constexpr int kEdges = 32;

// The port the engine listens on when its pid file names none.
constexpr int kDefaultControlPort = 50069;

QString controlLine(int sub)
{
    return QStringLiteral("%1 %2\n").arg(kControl).arg(sub);
}

// Built in one step, so an argument holding "%1" is taken as it is.
QString controlLine(int sub, const QString &arg)
{
    return QStringLiteral("%1 %2 %3\n").arg(QString::number(kControl), QString::number(sub), arg);
}

QByteArray prefix(int sub, bool withBlank)
{
    QByteArray p = QByteArray::number(kControl) + ' ' + QByteArray::number(sub);
    if (withBlank)
        p += ' ';
    return p;
}

// The answer prefixes the reader tests, in the order it tests them.
const QByteArray kNodeLinePrefix = prefix(kNodeLine, true);
const QByteArray kTrafficPrefix = prefix(kTraffic, false);
const QByteArray kEventPrefix = prefix(kSubscribe, true);
const QByteArray kListPrefix = prefix(kList, false);
const QByteArray kGroupPrefix = prefix(kGroup, false);
const QByteArray kEdgesPrefix = prefix(kEdges, false);

// The prefixes without their blank are still whole words: "18 80 ..." is no
// list line and "18 150" no traffic line.
bool beginsWithWords(const QByteArray &line, const QByteArray &p)
{
    return line.startsWith(p) && (line.size() == p.size() || line.at(p.size()) == ' ');
}

// The group requests and the names their answers are passed on under; any
// other fourth word of a group answer is no reply of ours.
bool isGroupReplyName(const QString &name)
{
    return name == QLatin1String("connect") || name == QLatin1String("disconnect") || name == QLatin1String("sync") ||
           name == QLatin1String("zelqlist_json");
}

// Longest engine line kept: a node line of a traffic answer is far below it,
// and an engine that never ends a line cannot grow the client without end.
constexpr int kMaxLineBytes = 4 * 1024 * 1024;

// While a killed engine leaves the process table after its connection ended.
constexpr int kGoneCheckStepMs = 20;

// Group ids and node names travel as one word of a control line.
bool isOneWord(const QString &arg)
{
    for (const QChar c : arg)
        if (c.isSpace())
            return false;
    return true;
}

// A value placed between double quotes in a command line for the helper
// daemon, which splits the line itself: a quote or a control character would
// end the word early or start a new line.
bool isQuotable(const QString &value)
{
    return !value.isEmpty() &&
           CommandCheck::isSafePath(value.startsWith(QLatin1Char('/')) ? value : QLatin1Char('/') + value);
}

// The setting counts as empty when it could not go into a command line.
QString commandSafeSetting(const QString &value)
{
    return isQuotable(value) ? value : QString();
}

// The engine's interfaces are removed after a kill; Linux names the same
// action differently.
QString interfaceDestroyLine(const char *ifname)
{
#ifdef Q_OS_MACOS
    return QStringLiteral("/sbin/ifconfig %1 destroy").arg(QLatin1String(ifname));
#else
    return QStringLiteral("ip link delete %1").arg(QLatin1String(ifname));
#endif
}

// How often a stop's check looks again while an update's version check runs.
constexpr int kVersionCheckPollMs = 100;

bool engineRunning()
{
    return QUtils::checkProcessByName(kEngineName);
}

struct FileCloser {
    void operator()(FILE *f) const
    {
        if (f)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The installation's key, or empty (logged) when it is not the 16 bytes the
// cipher needs: a made-up key would lock the stored password to this copy.
QByteArray passwordKey(const char *refused)
{
    const QByteArray key = InstallSettings::passwordKey();
    if (key.size() == AES_KEYLEN)
        return key;
    QTLOG_ERROR(QStringLiteral("%1: the password-cipher key in %2 is %3 bytes, not %4")
                    .arg(QLatin1String(refused), InstallSettings::filePath())
                    .arg(key.size())
                    .arg(AES_KEYLEN));
    return QByteArray();
}

} // namespace

ZelqControl::ZelqControl(QObject *parent) : QObject(parent), m_versionCache(std::make_shared<VersionCache>())
{
    msSingleton = this;
    m_monotonic.start();
    m_clock = [this] { return m_monotonic.elapsed(); };
    confDir = QUtils::getUserDataDir() + QStringLiteral("/zelq");

    // A child, so it moves with the controller to its thread.
    tincdCheckTimer = new QTimer(this);
    connect(tincdCheckTimer, &QTimer::timeout, this, &ZelqControl::slot_checkTincd);

    if (DaemonClient *daemon = Singleton<DaemonClient>::msSingleton) {
        connect(this, &ZelqControl::sig_daemonRequest, daemon, &DaemonClient::slot_deamonRequest);
        connect(daemon, &DaemonClient::sig_daemonRefused, this, &ZelqControl::slot_daemonRefused);
    } else {
        QTLOG_WARNING(QStringLiteral("no helper-daemon client: engine commands go nowhere"));
    }

    config = ClientConfig::msSingleton;
}

ZelqControl::~ZelqControl()
{
    if (controlSocket) {
        controlSocket->abort();
        delete controlSocket;
        controlSocket = nullptr;
    }
}

void ZelqControl::setTimings(const Timings &timings)
{
    m_timings = timings;
}

void ZelqControl::setClock(Clock clock)
{
    if (clock)
        m_clock = std::move(clock);
    else
        m_clock = [this] { return m_monotonic.elapsed(); };
}

void ZelqControl::setApplicationDir(const QString &dir)
{
    QMutexLocker lock(&m_shared);
    m_appDir = dir;
}

QString ZelqControl::applicationDir() const
{
    QMutexLocker lock(&m_shared);
    return m_appDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_appDir;
}

qint64 ZelqControl::now() const
{
    return m_clock();
}

qint64 ZelqControl::secondsSince(qint64 stamp) const
{
    // Nothing throttled happens before its stamp was first set.
    if (stamp < 0)
        return 0;
    return (now() - stamp) / 1000;
}

QString ZelqControl::confDirCopy() const
{
    QMutexLocker lock(&m_shared);
    return confDir;
}

QString ZelqControl::pidFilePath() const
{
    const QString dir = engineFolder();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/zelq.pid");
}

QString ZelqControl::engineFolder()
{
    // No engine root, no engine folder: nothing is then read or written in
    // some folder of the machine's choosing instead.
    const QString root = InstallSettings::engineRoot();
    if (root.isEmpty() || !root.startsWith(QLatin1Char('/')))
        return QString();
    return root + QLatin1Char('/') + QString::number(::getuid());
}

QString ZelqControl::connectFilePath()
{
    const QString dir = engineFolder();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/zelq.connect");
}

QString ZelqControl::confFilePath(const char *name) const
{
    return confDirCopy() + QLatin1Char('/') + QLatin1String(name);
}

// ---------------------------------------------------------------------------
// Accessors

void ZelqControl::setCurrentGroupId(const QString &id)
{
    QMutexLocker lock(&m_shared);
    currentGroupId = id;
}

QString ZelqControl::getMySelf()
{
    QMutexLocker lock(&m_shared);
    return mySelf;
}

void ZelqControl::setMySelf(const QString &name)
{
    QMutexLocker lock(&m_shared);
    mySelf = name;
}

QJsonArray ZelqControl::getOvrList()
{
    QMutexLocker lock(&m_shared);
    return ovrList;
}

void ZelqControl::setVPNServer(QStringList &servers)
{
    QMutexLocker lock(&m_shared);
    vpnServers = servers;
}

// ---------------------------------------------------------------------------
// Requests

void ZelqControl::slot_zelqRequest(QString fun, QVariant params)
{
    if (fun == QLatin1String("start"))
        start();
    else if (fun == QLatin1String("stop"))
        stop();
    else if (fun == QLatin1String("restart"))
        restart();
    else if (fun == QLatin1String("is_connected"))
        is_connected();
    else if (fun == QLatin1String("getTraffic2"))
        getTraffic2(params.toString());
    else if (fun == QLatin1String("getUdpds"))
        getUdpds();
    else if (fun == QLatin1String("getNodeInfo"))
        getNodeInfo(params.toString());
    else if (fun == QLatin1String("connect_zelq"))
        connect_zelq(params.toString());
    else if (fun == QLatin1String("disconnect_zelq"))
        disconnect_zelq(params.toString());
    else if (fun == QLatin1String("sync_zelq"))
        sync_zelq();
    else if (fun == QLatin1String("getZelqList"))
        getZelqList();
    else if (fun == QLatin1String("dump_udges_json"))
        dump_udges_json(params.toString());
}

void ZelqControl::start()
{
    stopping = false;
    restarting = false;
    if (engineRunning()) {
        // The process check only tells that one runs; an id that cannot be
        // learnt (gone a moment later) is not shown as 0.
        const qint64 pid = Platform::processId(QLatin1String(kEngineName));
        if (pid > 0)
            QTLOG_WARNING(QStringLiteral("A zelqd is already running with pid %1.\n").arg(pid));
        else
            QTLOG_WARNING(QStringLiteral("A zelqd is already running.\n"));
    } else if (m_startHeld) {
        QTLOG_WARNING(QStringLiteral("zelqd not started: an engine update is being installed"));
    } else {
        const QString program = getZelqdPath();
        // The client's configuration goes to the engine only through the
        // daemon's check: the engine runs as root in the folder the daemon
        // keeps for this user, never in the client's own folder.
        const QString ownDir = confDirCopy();
        const QString dir = engineFolder();
        // The daemon runs this line with administrator rights.
        if (dir.isEmpty()) {
            QTLOG_ERROR(QStringLiteral("no engine root in the installation settings [%1]: zelqd not started")
                            .arg(InstallSettings::filePath()));
        } else if (!CommandCheck::checkPath(program, QStringLiteral("engine program")) ||
                   !CommandCheck::checkPath(ownDir, QStringLiteral("engine configuration folder")) ||
                   !CommandCheck::checkPath(dir, QStringLiteral("engine folder of the helper daemon"))) {
            QTLOG_ERROR(QStringLiteral("zelqd not started"));
        } else if (!QFileInfo(program).isFile()) {
            QTLOG_ERROR(QStringLiteral("engine program [%1] is no existing file; zelqd not started").arg(program));
        } else if (QString why; !engineProgramTrusted(program, &why)) {
            // Root would run it: a program that the user, or anyone but
            // root, can change or replace would give them root.
            QTLOG_ERROR(QStringLiteral("engine program [%1] refused: %2; only a program that no one but root can "
                                       "change is started as root. zelqd not started")
                            .arg(program, why));
        } else {
            const QString pidFile = dir + QStringLiteral("/zelq.pid");
            // The daemon handles its lines in order: the proposal is checked
            // and copied (or refused) before the engine starts.
            emit sig_daemonRequest(QStringLiteral("zelq-config \"%1\"").arg(ownDir));
            emit sig_daemonRequest(
                QStringLiteral("\"%1\" -c \"%2\" --pidfile=\"%3\" -D -d 2").arg(program, dir, pidFile));
            m_launchTime = QDateTime::currentDateTimeUtc();
            m_pidFileWait.invalidate();
            tincdCheckTimer->start(m_timings.checkIntervalMs);
            lastBogusData = now();
        }
    }
    QThread::msleep(ulong(qMax(0, m_timings.startSettleMs)));
    emit sig_tinc_data_return(QStringLiteral("start"), 0);
    lastStatusNotify = now();
    lastTrafficRefresh = now();
}

void ZelqControl::slot_daemonRefused(const QString &what, const QString &reason)
{
    // Nothing of that launch comes up. As for any launch that failed, the
    // next request finds no engine and launches again: with the proposal
    // refused, again only once the configuration is one the daemon takes.
    if (what == QLatin1String("config")) {
        QTLOG_ERROR(
            QStringLiteral("the helper daemon refused the engine configuration, zelqd not started: %1").arg(reason));
        emit sig_tinc_data_return(QStringLiteral("config_refused"), reason);
    } else {
        QTLOG_ERROR(QStringLiteral("the helper daemon did not start zelqd: %1").arg(reason));
        emit sig_tinc_data_return(QStringLiteral("start_refused"), reason);
    }
}

bool ZelqControl::engineProgramTrusted(const QString &program, QString *reason)
{
    return RootOwnedPath::check(program, reason);
}

void ZelqControl::holdEngineStart(bool hold)
{
    m_startHeld = hold;
}

void ZelqControl::setEngineVersionCheck(bool running)
{
    m_versionCheck = running;
}

bool ZelqControl::isEngineStartHeld() const
{
    return m_startHeld;
}

void ZelqControl::slot_checkTincd()
{
    if (!engineRunning())
        return;
    // The engine writes its pid file a moment after it appears; the access
    // line finds nothing before that. A file older than the launch belongs
    // to an earlier engine.
    if (!m_pidFileWait.isValid())
        m_pidFileWait.start();
    const QString pidFile = pidFilePath();
    const QFileInfo info(pidFile);
    const bool written =
        info.exists() && m_launchTime.isValid() && info.lastModified().toUTC() >= m_launchTime.addSecs(-2);
    if (!written && m_pidFileWait.elapsed() < m_timings.pidFileWaitMs)
        return;
    if (!written)
        QTLOG_WARNING(
            QStringLiteral("pid file [%1] not written within %2 ms").arg(pidFile).arg(m_timings.pidFileWaitMs));
    tincdCheckTimer->stop();
    m_pidFileWait.invalidate();
    sendPidFileAccess(pidFile);
}

void ZelqControl::sendPidFileAccess(const QString &pidFile)
{
    // The lines run as root in a folder the user can write: anything but the
    // engine's own regular file (a link, a folder, nothing) is left alone.
    if (!PidFileAccess::isRegularFile(pidFile)) {
        QTLOG_ERROR(QStringLiteral("engine pid file [%1] is no regular file; its access is not changed").arg(pidFile));
        return;
    }
    // The cookie in the pid file controls the engine: the file stays closed to
    // other users, and the client's own user becomes its owner. Both lines end
    // in the same state whatever order the daemon runs them in.
    for (const QString &line : PidFileAccess::lines(pidFile, ::getuid()))
        emit sig_daemonRequest(line);
}

void ZelqControl::stop()
{
    stopping = true;
    m_stopTime = QDateTime::currentDateTimeUtc();
    if (controlSocket) {
        sendZelqdCmd(controlLine(kStop));
        QThread::msleep(ulong(qMax(0, m_timings.stopPauseMs)));
    }
    QTimer::singleShot(m_timings.stopCheckMs, this, &ZelqControl::slot_stopZelqdTimeout);
    emit sig_tinc_data_return(QStringLiteral("stop"), 0);
}

void ZelqControl::slot_stopZelqdTimeout()
{
    QTLOG_DEBUG(QStringLiteral("stop zelqd timeout:%1").arg(restarting ? 1 : 0));
    if (m_versionCheck) {
        // A zelqd runs, but it may be only the update's version check, which
        // the daemon's stop would end as well: decide once it is over.
        QTimer::singleShot(kVersionCheckPollMs, this, &ZelqControl::slot_stopZelqdTimeout);
        return;
    }
    // An engine launched after the last stop is not the one that was asked
    // to stop (an update starts its new engine soon after the old one ended).
    const bool launchedSince = m_launchTime.isValid() && m_stopTime.isValid() && m_launchTime > m_stopTime;
    if (engineRunning() && !launchedSince) {
        emit sig_daemonRequest(QStringLiteral("zelq-stop engine"));
        emit sig_daemonRequest(interfaceDestroyLine("feth0"));
        QThread::msleep(ulong(qMax(0, m_timings.killPauseMs)));
        emit sig_daemonRequest(interfaceDestroyLine("feth5000"));
        QThread::msleep(ulong(qMax(0, m_timings.killPauseMs)));
        emit sig_tinc_data_return(QStringLiteral("stop"), QStringLiteral("2"));
    } else {
        emit sig_tinc_data_return(QStringLiteral("stop"), QStringLiteral("1"));
    }
    if (restarting) {
        QThread::msleep(ulong(qMax(0, m_timings.restartDelayMs)));
        start();
    }
}

void ZelqControl::restart()
{
    QTLOG_FUNCTION;
    restarting = true;
    if (engineRunning())
        stop();
    else
        start();
}

void ZelqControl::is_connected()
{
    const bool connected = !stopping && engineRunning();
    emit sig_tinc_data_return(QStringLiteral("is_connected"), connected);
}

void ZelqControl::slot_delay_statusNotify() {}

// ---------------------------------------------------------------------------
// Control connection

void ZelqControl::resetControlStream()
{
    // What an earlier connection left half received belongs to no answer of
    // the new one.
    rxBuffer.clear();
    bFollow = false;
    m_skipLine = false;
    m_trafficNodes = QJsonArray();
    m_trafficRelays = QJsonArray();
    m_trafficOnline = QJsonArray();
    m_udpdList.clear();
    m_trafficOpen = false;
    m_listOpen = false;
}

void ZelqControl::beginAnswer(const QString &line)
{
    // What was gathered while no answer of its kind was awaited came outside
    // any answer (a stray or late line) and must not join this one. An answer
    // still on its way keeps its nodes, also when this request is sent from
    // inside it or right behind it.
    if (!m_trafficOpen) {
        m_trafficNodes = QJsonArray();
        m_trafficRelays = QJsonArray();
        m_trafficOnline = QJsonArray();
    }
    if (!m_listOpen)
        m_udpdList.clear();
    if (line.startsWith(QString::fromLatin1(kTrafficPrefix) + QLatin1Char(' ')))
        m_trafficOpen = true;
    else if (line == controlLine(kList))
        m_listOpen = true;
}

bool ZelqControl::engineGoneWithin(int ms)
{
    // A killed engine's connection ends a moment before its process leaves
    // the process table; one check right away can still see it.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (!engineRunning())
            return true;
        if (waited.elapsed() >= ms)
            return false;
        QThread::msleep(ulong(qBound(1, ms - int(waited.elapsed()), kGoneCheckStepMs)));
    }
}

int ZelqControl::connect_zelqd()
{
    const QString pidFile = pidFilePath();
    if (!engineRunning()) {
        QTLOG_ERROR(QStringLiteral("zelqd process does not exist,%1").arg(pidFile));
        return -1;
    }
    if (!controlSocket) {
        controlSocket = new QTcpSocket();
        connect(controlSocket, &QTcpSocket::readyRead, this, &ZelqControl::socket_Read_Data);
        connect(controlSocket, &QAbstractSocket::stateChanged, this, &ZelqControl::socket_stateChanged);
    }
    QTLOG_DEBUG(QStringLiteral("zelqd socket state:%1").arg(int(controlSocket->state())));
    if (controlSocket->state() == QAbstractSocket::ConnectedState)
        return 0;

    QString text;
    if (!QUtils::readFile(pidFile, text)) {
        QTLOG_ERROR(QStringLiteral("read pidflie [%1] failed!").arg(pidFile));
        return -1;
    }
    const QStringList words = text.split(QLatin1Char(' '));
    QString cookie;
    int port = kDefaultControlPort;
    if (words.size() >= 5) {
        cookie = words.at(1);
        bool ok = false;
        port = words.at(4).trimmed().toInt(&ok, 10);
        if (!ok || port < 0 || port > 65535)
            port = 0;
    }

    if (controlSocket->state() != QAbstractSocket::UnconnectedState)
        controlSocket->abort();
    resetControlStream();
    controlSocket->connectToHost(QStringLiteral("127.0.0.1"), quint16(port), QIODevice::ReadWrite,
                                 QAbstractSocket::AnyIPProtocol);
    if (controlSocket->waitForConnected(m_timings.connectWaitMs)) {
        controlSocket->write(QStringLiteral("0 ^%1 0\n").arg(cookie).toUtf8());
        controlSocket->flush();
        pubsub();
        return 0;
    }
    QTLOG_ERROR(QStringLiteral("Connect to zelqd[%1] failed!").arg(port));
    return -1;
}

int ZelqControl::sendZelqdCmd(const QString &line)
{
    QTLOG_DEBUG(line);
    // A line still being received stays: it belongs to an answer that is on
    // its way, not to this request.
    const bool isSubscription = line == controlLine(kSubscribe);
    const bool isStop = line == controlLine(kStop);

    if (connect_zelqd() == 0) {
        connect_zelqd_err = 0;
        beginAnswer(line);
        const qint64 written = controlSocket->write(line.toUtf8());
        const bool flushed = controlSocket->flush();
        if (written == -1 && !flushed) {
            QTLOG_ERROR(QStringLiteral("sendZelqdCmd [%1] failed:%2").arg(line, controlSocket->errorString()));
            controlSocket->abort();
            return -1;
        }
        const bool answered = controlSocket->waitForReadyRead(m_timings.answerWaitMs);
        if (answered || controlSocket->bytesAvailable() > 0) {
            // Inside the reader Qt emits no second readyRead, so the answer to
            // a request sent from there is read here.
            socket_Read_Data();
            return 0;
        }
        if (isSubscription)
            return 0;
        QTLOG_ERROR(QStringLiteral("sendZelqdCmd [%1] failed:%2").arg(line, controlSocket->errorString()));
        // The engine ended the connection: it may be on its way out.
        const bool lost = controlSocket->state() != QAbstractSocket::ConnectedState;
        controlSocket->abort();
        if (!stopping && engineGoneWithin(lost ? m_timings.checkIntervalMs : 0))
            start();
        return -1;
    }

    if (controlSocket) {
        QTLOG_ERROR(QStringLiteral("sendZelqdCmd [%1] failed:%2, error count=%3")
                        .arg(line, controlSocket->errorString())
                        .arg(connect_zelqd_err));
        if (connect_zelqd_err < 4) {
            ++connect_zelqd_err;
            return 0;
        }
        connect_zelqd_err = 0;
        controlSocket->abort();
        if (isStop || stopping) {
            // Restarting here would leave an engine running after a Quit.
            QTLOG_ERROR(QStringLiteral("can't connect zelqd; it is being stopped, no restart."));
            return -1;
        }
        QTLOG_ERROR(QStringLiteral("can't connect zelqd, need to restart zelqd."));
        restarting = true;
        slot_stopZelqdTimeout();
        return -1;
    }

    QTLOG_ERROR(QStringLiteral("zelqd start failed."));
    if (!isStop && !stopping)
        start();
    return -1;
}

void ZelqControl::socket_stateChanged(QAbstractSocket::SocketState state)
{
    qDebug() << "zelqd control socket:" << state;
    if (state == QAbstractSocket::ConnectedState && secondsSince(lastStatusNotify) >= 3 && !stopping) {
        QString group;
        {
            QMutexLocker lock(&m_shared);
            group = currentGroupId;
        }
        emit sig_tinc_data_return(QStringLiteral("statusNotify"), group);
        lastStatusNotify = now();
    }
}

void ZelqControl::socket_Read_Data()
{
    if (!controlSocket || controlSocket->bytesAvailable() <= 0)
        return;
    const QByteArray chunk = controlSocket->readAll();
    const int nul = chunk.indexOf('\0');
    QTLOG_DEBUG(QStringLiteral("--------------begin--------------"));
    QTLOG_DEBUG(QString::fromUtf8(nul >= 0 ? chunk.left(nul) : chunk));
    QTLOG_DEBUG(QStringLiteral("--------------end----------------"));
    takeLines(chunk);

    // A request sent by a line being dispatched lands here again; its lines
    // wait behind the current ones.
    if (m_dispatching)
        return;
    QScopedValueRollback<bool> guard(m_dispatching, true);
    while (!m_pendingLines.empty()) {
        const QByteArray line = std::move(m_pendingLines.front());
        m_pendingLines.pop_front();
        dispatchLine(line);
    }
}

void ZelqControl::dropLine(const QByteArray &why, bool endSeen)
{
    QTLOG_ERROR(QStringLiteral("engine line dropped: %1").arg(QString::fromLatin1(why)));
    rxBuffer.clear();
    bFollow = false;
    m_skipLine = !endSeen;
}

void ZelqControl::takeLines(const QByteArray &chunk)
{
    int from = 0;
    int nul = chunk.indexOf('\0');
    while (from < chunk.size()) {
        const int lf = chunk.indexOf('\n', from);
        const int end = lf < 0 ? chunk.size() : lf;
        if (m_skipLine) {
            // The rest of a line already dropped.
            if (lf < 0)
                return;
            m_skipLine = false;
            from = lf + 1;
            continue;
        }
        // A NUL byte ends the text of a read. The line it cuts is no line of
        // the engine's; dropped up to its line feed, it cannot swallow the
        // next answer.
        if (nul >= 0 && nul < from)
            nul = chunk.indexOf('\0', from);
        if (nul >= 0 && nul < end) {
            dropLine("it holds a NUL byte", lf >= 0);
        } else if (rxBuffer.size() + (end - from) > kMaxLineBytes) {
            dropLine("longer than " + QByteArray::number(kMaxLineBytes) + " bytes", lf >= 0);
        } else if (lf < 0) {
            rxBuffer.append(chunk.constData() + from, end - from);
            bFollow = true;
        } else if (rxBuffer.isEmpty()) {
            m_pendingLines.push_back(chunk.mid(from, end - from));
            bFollow = false;
        } else {
            rxBuffer.append(chunk.constData() + from, end - from);
            m_pendingLines.push_back(rxBuffer);
            rxBuffer.clear();
            bFollow = false;
        }
        if (lf < 0)
            return;
        from = lf + 1;
    }
}

void ZelqControl::dispatchLine(const QByteArray &line)
{
    if (line.startsWith(kNodeLinePrefix)) {
        emit sig_tinc_data_return(QStringLiteral("getNodeInfo"), QString::fromUtf8(line));
    } else if (beginsWithWords(line, kTrafficPrefix)) {
        dispatchTrafficLine(line);
    } else if (line.startsWith(kEventPrefix)) {
        dispatchEvent(QString::fromUtf8(line));
    } else if (beginsWithWords(line, kListPrefix)) {
        const QString payload = QString::fromUtf8(line.mid(kListPrefix.size() + 1));
        if (line != kListPrefix || m_udpdList.isEmpty()) {
            m_udpdList.append(payload);
        } else {
            const QStringList list = m_udpdList;
            m_udpdList.clear();
            m_listOpen = false;
            emit sig_tinc_data_return(QStringLiteral("getUdpds"), list);
        }
    } else if (beginsWithWords(line, kGroupPrefix)) {
        const QStringList words = QString::fromUtf8(line).split(QLatin1Char(' '));
        if (words.size() >= 4 && isGroupReplyName(words.at(3)))
            emit sig_tinc_data_return(words.at(3), words.at(2));
        else if (words.size() >= 4)
            QTLOG_DEBUG(QStringLiteral("group answer of no request: %1").arg(words.at(3)));
    } else if (beginsWithWords(line, kEdgesPrefix)) {
        // The edge list is the whole rest of the line: a blank inside a JSON
        // value must not cut it.
        const int at = kEdgesPrefix.size() + 1;
        if (line.size() > at)
            emit sig_tinc_data_return(QStringLiteral("dump_udges_json"), QString::fromUtf8(line.mid(at)));
    }
}

void ZelqControl::dispatchTrafficLine(const QByteArray &line)
{
    const QByteArray &p = kTrafficPrefix;
    if (line.size() > p.size() + 1) {
        QJsonParseError error;
        const int at = p.size() + 1;
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray::fromRawData(line.constData() + at, line.size() - at), &error);
        if (error.error == QJsonParseError::NoError && doc.isObject()) {
            const QJsonObject node = doc.object();
            m_trafficNodes.append(node);
            const QString role = node.value(QLatin1String("role")).toString();
            if (role.startsWith(QLatin1String("OVC")) || role.startsWith(QLatin1String("OVR")))
                m_trafficRelays.append(node);
            else if (node.value(QLatin1String("reachable")).toInt() >= 1 &&
                     node.value(QLatin1String("online_status")).toInt() > 0)
                m_trafficOnline.append(node);
        }
    }
    if (line != p)
        return;
    const QJsonArray nodes = m_trafficNodes;
    const QJsonArray online = m_trafficOnline;
    {
        QMutexLocker lock(&m_shared);
        ovrList = m_trafficRelays;
    }
    m_trafficNodes = QJsonArray();
    m_trafficRelays = QJsonArray();
    m_trafficOnline = QJsonArray();
    m_trafficOpen = false;
    emit sig_tinc_data_return(QStringLiteral("getTraffic"), nodes);
    emit sig_tinc_data_return(QStringLiteral("getTraffic_online"), online);
    lastTrafficRefresh = now();
}

void ZelqControl::dispatchEvent(const QString &line)
{
    const QStringList words = line.split(QLatin1Char(' '));
    if (words.size() < 5)
        return;
    const QString &role = words.at(2);
    const QString &event = words.at(3);
    const QString &name = words.at(4);
    bool isServer;
    QString group;
    {
        QMutexLocker lock(&m_shared);
        isServer = vpnServers.contains(name);
        group = currentGroupId;
    }

    if (event == QLatin1String("host-up") || event == QLatin1String("host-down") || event == QLatin1String("UDP") ||
        event == QLatin1String("TCP") || event == QLatin1String("udp_confirmed")) {
        const qint64 t = secondsSince(lastTrafficRefresh);
        bool refreshNode = false;
        if (isServer) {
            refreshNode = t >= 2;
        } else if (t >= 2 && role == QLatin1String("OVC")) {
            refreshNode = true;
        } else if (t >= 4 && !group.isEmpty()) {
            getTraffic2(group);
            lastTrafficRefresh = now();
        }
        if (refreshNode) {
            if (event == QLatin1String("host-up")) {
                emit sig_tinc_data_return(QStringLiteral("statusNotify"), name);
                lastStatusNotify = now();
                lastTrafficRefresh = now();
            }
            getNodeInfo(name);
        }
    } else if (event == QLatin1String("bogus-data")) {
        if (secondsSince(lastBogusData) > 30 && isServer) {
            emit sig_tinc_data_return(QStringLiteral("pubsub"), QStringLiteral("bogus-data"));
            lastBogusData = now();
        }
    } else if (event == QLatin1String("connect") || event == QLatin1String("disconnect")) {
        if (secondsSince(lastStatusNotify) >= 3) {
            emit sig_tinc_data_return(QStringLiteral("statusNotify"), name);
            lastStatusNotify = now();
            lastTrafficRefresh = now();
        }
    }
}

int ZelqControl::pubsub()
{
    return sendZelqdCmd(controlLine(kSubscribe));
}

int ZelqControl::getTraffic2(const QString &groupId)
{
    if (!isOneWord(groupId))
        return -1;
    return sendZelqdCmd(controlLine(kTraffic, groupId));
}

int ZelqControl::getUdpds()
{
    return sendZelqdCmd(controlLine(kList));
}

int ZelqControl::getNodeInfo(const QString &nodeName)
{
    if (!isOneWord(nodeName))
        return -1;
    return sendZelqdCmd(controlLine(kNodeInfo, nodeName));
}

int ZelqControl::connect_zelq(const QString &groupId)
{
    if (!isOneWord(groupId))
        return -1;
    const int rc = sendZelqdCmd(controlLine(kGroup, QStringLiteral("connect ") + groupId));
    if (rc == 0)
        updateLocalZelqConnect(1, groupId);
    return rc;
}

int ZelqControl::disconnect_zelq(const QString &groupId)
{
    if (!isOneWord(groupId))
        return -1;
    const int rc = sendZelqdCmd(controlLine(kGroup, QStringLiteral("disconnect ") + groupId));
    if (rc == 0)
        updateLocalZelqConnect(0, groupId);
    return rc;
}

int ZelqControl::sync_zelq()
{
    return sendZelqdCmd(controlLine(kGroup, QStringLiteral("sync")));
}

int ZelqControl::getZelqList()
{
    return sendZelqdCmd(controlLine(kGroup, QStringLiteral("list_json")));
}

int ZelqControl::dump_udges_json(const QString &arg)
{
    if (!isOneWord(arg))
        return -1;
    return sendZelqdCmd(controlLine(kEdges, arg));
}

// ---------------------------------------------------------------------------
// Configuration folder and files

QString ZelqControl::getZelqConfigPath()
{
    QString setting = config ? commandSafeSetting(config->getConfig(QStringLiteral("conf_dir")).toString()) : QString();
    QString dir;
    if (!setting.isEmpty() && QFileInfo(setting).isDir()) {
        dir = setting;
        if (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
            dir.chop(1);
    } else {
        dir = QUtils::getUserDataDir() + QStringLiteral("/zelq");
    }
    {
        QMutexLocker lock(&m_shared);
        confDir = dir;
    }
    if (!QFileInfo::exists(dir)) {
        QDir().mkdir(dir);
        qDebug() << "confPath:" << dir;
    }
    return dir;
}

QString ZelqControl::getZelqdPath()
{
    const QString setting =
        config ? commandSafeSetting(config->getConfig(QStringLiteral("engine_path")).toString()) : QString();
    QString path;
    const QFileInfo info(setting);
    if (!setting.isEmpty() && info.exists()) {
        if (info.isDir())
            path = setting + (setting.endsWith(QLatin1Char('/')) ? QStringLiteral("zelqd") : QStringLiteral("/zelqd"));
        else
            path = setting;
    } else {
        path = applicationDir() + QStringLiteral("/zelqd");
    }
    qDebug() << "enginePath:" << path;
    return path;
}

QString ZelqControl::getConfValue(const QString &key)
{
    QFile file(confFilePath("zelq.conf"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString value;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine());
        if (!line.startsWith(key))
            continue;
        const QStringList parts = line.split(QLatin1Char('='));
        if (parts.size() >= 2)
            value = parts.at(1).trimmed();
        break;
    }
    if (key == QLatin1String("Name"))
        setMySelf(value);
    return value;
}

void ZelqControl::setConfValue(const QString &key, const QString &value)
{
    const QString path = confFilePath("zelq.conf");
    QString text;
    if (!QUtils::readFile(path, text))
        return;
    QString out;
    bool replaced = false;
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QString &line : qAsConst(lines)) {
        if (line.startsWith(key)) {
            out += QStringLiteral("%1 = %2\n").arg(key, value);
            replaced = true;
        } else {
            out += line + QLatin1Char('\n');
        }
    }
    if (!replaced)
        out += QStringLiteral("%1 = %2\n").arg(key, value);
    QUtils::writeFile(path, out);
}

QString ZelqControl::getMyVip()
{
    const QString name = getConfValue(QStringLiteral("Name"));
    if (name.isEmpty())
        return QString();
    // The own host file lies in the engine's hosts folder; a name that
    // climbs out of it names someone else's file.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1String(".."))) {
        QTLOG_ERROR(QStringLiteral("own node name [%1] is no file name of the hosts folder").arg(name));
        return QString();
    }
    // The engine keeps its own host file up to date in its folder; the
    // client's copy stands in until the engine has run.
    QFile file(engineFolder().isEmpty() ? QString() : engineFolder() + QStringLiteral("/hosts/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        file.setFileName(confDirCopy() + QStringLiteral("/hosts/") + name);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
    }
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine());
        if (!line.startsWith(QLatin1String("Subnet")))
            continue;
        const QStringList parts = line.split(QLatin1Char('='));
        return parts.size() >= 2 ? parts.at(1).trimmed() : QString();
    }
    return QString();
}

namespace {
// zelq.connect as its list of group ids: one per line, blanks and carriage
// returns around an id are no part of it, empty lines are none.
QStringList connectEntries(const QString &text)
{
    QStringList ids;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString id = line.trimmed();
        if (!id.isEmpty())
            ids.append(id);
    }
    return ids;
}
} // namespace

QStringList ZelqControl::getLocalZelqConnect()
{
    QString text;
    if (!QUtils::readFile(connectFilePath(), text))
        return QStringList();
    return connectEntries(text);
}

void ZelqControl::updateLocalZelqConnect(int op, const QString &id)
{
    // Entries are compared as whole lines: an id that is part of a longer one
    // must neither hide it nor take it along.
    const QString wanted = id.trimmed();
    if (wanted.isEmpty() || !isOneWord(wanted))
        return;
    const QString path = connectFilePath();
    QString text;
    QUtils::readFile(path, text);
    QStringList ids = connectEntries(text);
    if (op == 1) {
        if (ids.contains(wanted))
            return;
        ids.append(wanted);
    } else if (ids.removeAll(wanted) == 0) {
        return;
    }
    QString out;
    for (const QString &entry : qAsConst(ids))
        out += entry + QLatin1Char('\n');
    QUtils::writeFile(path, out);
}

void ZelqControl::initZelqConf()
{
    const QString appDir = applicationDir();
    const QString dataDir = QUtils::getUserDataDir();
    QTLOG_DEBUG(QStringLiteral("\"%1/zelqcli\" -d \"%2\" init client").arg(appDir, dataDir));
    QProcess::startDetached(appDir + QStringLiteral("/zelqcli"),
                            {QStringLiteral("-d"), dataDir, QStringLiteral("init"), QStringLiteral("client")});
}

struct ZelqControl::VersionCache {
    QMutex mutex;
    QByteArray stamp; // the program file the version was read from
    QString version;
    QByteArray runningStamp;
    QFuture<QString> running;
};

namespace {

// What the version query gives when the engine told no version.
const char kNoVersion[] = "N/A";

// Which file a path names and when it last changed: an update renames a new
// program into place, which changes the inode and the times.
QByteArray programStamp(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return QByteArray();
#ifdef Q_OS_MACOS
    const auto &mtime = st.st_mtimespec;
    const auto &ctime = st.st_ctimespec;
#else
    const auto &mtime = st.st_mtim;
    const auto &ctime = st.st_ctim;
#endif
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino)) + ':' +
           QByteArray::number(qint64(st.st_size)) + ':' + QByteArray::number(qint64(mtime.tv_sec)) + '.' +
           QByteArray::number(qint64(mtime.tv_nsec)) + ':' + QByteArray::number(qint64(ctime.tv_sec)) + '.' +
           QByteArray::number(qint64(ctime.tv_nsec));
}

} // namespace

QString ZelqControl::getZelqdVersion()
{
    return queryZelqdVersion(applicationDir() + QStringLiteral("/zelqd"), m_timings.versionWaitMs);
}

void ZelqControl::zelqdVersionLater(QObject *context, std::function<void(const QString &)> done)
{
    const QString program = applicationDir() + QStringLiteral("/zelqd");
    const QByteArray stamp = programStamp(program);
    const std::shared_ptr<VersionCache> cache = m_versionCache;
    QFuture<QString> future;
    {
        QMutexLocker lock(&cache->mutex);
        if (!stamp.isEmpty() && stamp == cache->stamp) {
            const QString version = cache->version;
            lock.unlock();
            if (done)
                done(version);
            return;
        }
        // One query at a time for the same program file; later callers wait
        // for its answer too.
        if (cache->running.isRunning() && cache->runningStamp == stamp) {
            future = cache->running;
        } else {
            const int waitMs = m_timings.versionWaitMs;
            future = QtConcurrent::run([program, waitMs] { return queryZelqdVersion(program, waitMs); });
            cache->running = future;
            cache->runningStamp = stamp;
        }
    }
    auto *watcher = new QFutureWatcher<QString>(context);
    QObject::connect(watcher, &QFutureWatcher<QString>::finished, context, [watcher, cache, stamp, done] {
        const QString version = watcher->result();
        watcher->deleteLater();
        {
            QMutexLocker lock(&cache->mutex);
            // Only an answer is kept: a run that timed out or said nothing
            // (a busy machine, an engine still being written) is asked again
            // by the next caller, not repeated as the engine's version.
            if (!stamp.isEmpty() && version != QLatin1String(kNoVersion)) {
                cache->stamp = stamp;
                cache->version = version;
            }
        }
        if (done)
            done(version);
    });
    watcher->setFuture(future);
}

QString ZelqControl::queryZelqdVersion(const QString &program, int waitMs)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("--version")});
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(waitMs))
        return QLatin1String(kNoVersion);
    if (!process.waitForFinished(waitMs)) {
        process.kill();
        process.waitForFinished(1000);
    }
    QByteArray out = process.readAllStandardOutput();
    const int nul = out.indexOf('\0');
    if (nul >= 0)
        out.truncate(nul);
    const QString text = QString::fromUtf8(out);
    QTLOG_DEBUG(text);
    const QStringList words = text.split(QLatin1Char(' '));
    // The line break after a last word is no part of the version.
    const QString version = words.size() >= 4 ? words.at(3).trimmed() : QString();
    return version.isEmpty() ? QLatin1String(kNoVersion) : version;
}

bool ZelqControl::rsa_keygen(const char *dir, int bits, bool ask)
{
    if (!dir)
        return false;
    bits -= bits % 8;
    if (bits < 1024 || bits > 8192) {
        logger(1, LOG_CRIT, "Invalid key size %d specified! It should be between 1024 and 8192 bits.\n", bits);
        return false;
    }
    if (bits < 2048)
        std::fprintf(stderr, "WARNING: generating a weak %d bits RSA key! 2048 or more bits are recommended.\n", bits);
    std::fprintf(stderr, "Generating %d bits keys:\n", bits);
    std::fflush(stderr);
    const RsaKeyPtr key(rsa_generate(size_t(bits), 0x10001));
    if (!key) {
        logger(1, LOG_CRIT, "Error during key generation!\n");
        return false;
    }
    std::fprintf(stderr, "Done.\n");
    std::fflush(stderr);

    const QByteArray privPath = QByteArray(dir) + "/rsa_key.priv";
    // Created with its final mode, so the private key is never readable by
    // others; a link in its place is refused.
    FilePtr priv(QUtils::ask_and_open(privPath.constData(), "private RSA key", "w", ask, 0600));
    if (!priv) {
        qDebug() << std::strerror(errno);
        return false;
    }
    if (!rsa_write_pem_private_key(key.get(), priv.get())) {
        logger(1, LOG_CRIT, "Error writing private key!\n");
        return false;
    }
    if (std::fclose(priv.release()) != 0) {
        logger(1, LOG_CRIT, "Error writing private key!\n");
        return false;
    }

    const QByteArray pubPath = QByteArray(dir) + "/rsa_key.pub";
    FilePtr pub(QUtils::ask_and_open(pubPath.constData(), "public RSA key", "w", ask, 0666));
    if (!pub)
        return false;
    if (!rsa_write_pem_public_key(key.get(), pub.get()) || std::fclose(pub.release()) != 0) {
        logger(1, LOG_CRIT, "Error writing public key!\n");
        return false;
    }
    return true;
}

bool ZelqControl::checkLocalPortUsed(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool used = port < 0 || port > 65535 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0;
    ::close(fd);
    if (used)
        QTLOG_WARNING(QStringLiteral("The local port[%1] is occupied.").arg(port));
    return used;
}

bool ZelqControl::portCheck(const QString &ip, int port)
{
    return QUtils::portCheck(ip, port);
}

// ---------------------------------------------------------------------------
// Password cipher

QString ZelqControl::encrypt_password(const QString &text)
{
    if (text.isEmpty())
        return QString();
    QByteArray bytes = text.toUtf8();
    const int padded = (bytes.size() + AES_BLOCKLEN - 1) / AES_BLOCKLEN * AES_BLOCKLEN;
    bytes.append(QByteArray(padded - bytes.size(), '\0'));
    const QByteArray key = passwordKey("password not stored");
    if (key.isEmpty())
        return QString();
    AES_ctx ctx;
    AES_init_ctx(&ctx, reinterpret_cast<const uint8_t *>(key.constData()));
    auto *data = reinterpret_cast<uint8_t *>(bytes.data());
    for (int i = 0; i < bytes.size(); i += AES_BLOCKLEN)
        AES_ECB_encrypt(&ctx, data + i);
    return QString::fromLatin1(bytes.toHex());
}

QString ZelqControl::decrypt_password(const QString &hex)
{
    if (hex.isEmpty())
        return QString();
    QByteArray bytes;
    bytes.reserve(hex.size() / 2 + AES_BLOCKLEN);
    for (int i = 0; i < hex.size(); i += 2) {
        const int hi = hexDigit(hex.at(i));
        const int lo = i + 1 < hex.size() ? hexDigit(hex.at(i + 1)) : -2;
        int value = 0;
        if (hi >= 0 && lo >= 0)
            value = hi * 16 + lo;
        else if (hi >= 0 && lo == -2)
            value = hi; // a lone last digit
        bytes.append(char(value));
    }
    const int padded = (bytes.size() + AES_BLOCKLEN - 1) / AES_BLOCKLEN * AES_BLOCKLEN;
    bytes.append(QByteArray(padded - bytes.size(), '\0'));
    const QByteArray key = passwordKey("stored password not read");
    if (key.isEmpty())
        return QString();
    AES_ctx ctx;
    AES_init_ctx(&ctx, reinterpret_cast<const uint8_t *>(key.constData()));
    auto *data = reinterpret_cast<uint8_t *>(bytes.data());
    for (int i = 0; i < bytes.size(); i += AES_BLOCKLEN)
        AES_ECB_decrypt(&ctx, data + i);
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}
