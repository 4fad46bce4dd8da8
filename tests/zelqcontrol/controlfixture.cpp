/*
 * Runs the engine controller in its own thread against fakes: a copy of sleep as the engine
 * process, a loopback TCP server as its control socket, and a recorder for its replies and daemon
 * lines. The harness builds a folder tree in an isolated data home and points the process-wide
 * Platform and InstallSettings at it, so only one harness can be in use at a time. Requests go in
 * and results come out as queued calls, so a test must run its event loop, as the recorder's waits
 * do. The pid file leads the controller to the scripted server's port.
 */
#include "controlfixture.h"

#include "core/clientconfig.h"
#include "core/installsettings.h"
#include "core/platform.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------

namespace {
// A test that dies must not leave its fake engine behind: the next test's
// process check would find it.
class ChildOfTest : public QProcess
{
protected:
    // Runs in the child between fork and exec. The request survives exec, so the kernel kills the
    // engine when the thread that started it ends.
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }
};
} // namespace

// Runs a daemon line the way ZelqDaemon does: split into words, no shell,
// detached. Returns the process id of what it started.
qint64 runLikeTheDaemon(const QString &line)
{
    // Double quotes keep a path with spaces in one word; characters special to a shell are passed
    // on as they are.
    const QStringList words = QProcess::splitCommand(line);
    if (words.isEmpty())
        return 0;
    // The daemon hands the engine's files over itself (on a descriptor, which
    // its own tests check); here the plain change is enough.
    if (words.size() == 4 && words.first() == QLatin1String("zelq-own")) {
        // The words are user id, mode and path. The mode is read as octal, so "640" becomes 0640,
        // and a group of -1 leaves the group unchanged.
        const QByteArray path = QFile::encodeName(words.at(3));
        ::chown(path.constData(), uid_t(words.at(1).toUInt()), gid_t(-1));
        ::chmod(path.constData(), mode_t(words.at(2).toUInt(nullptr, 8)));
        // 0 means that no process was started, and showProcess() ignores it.
        return 0;
    }
    // The proposed configuration copied into the engine folder as it is
    // (what the daemon lets through is the daemon's tests' matter).
    if (words.size() == 2 && words.first() == QLatin1String("zelq-config")) {
        const QString engine = ZelqControl::engineFolder();
        QDir().mkpath(engine + QStringLiteral("/hosts"));
        for (const char *name : {"zelq.conf", "user_info.conf", "rsa_key.priv", "rsa_key.pub"}) {
            // QFile::copy does not overwrite, so the old file has to go first. A file missing from
            // the proposal therefore disappears from the engine folder.
            QFile::remove(engine + QLatin1Char('/') + QLatin1String(name));
            QFile::copy(words.at(1) + QLatin1Char('/') + QLatin1String(name),
                        engine + QLatin1Char('/') + QLatin1String(name));
        }
        const QDir hosts(words.at(1) + QStringLiteral("/hosts"));
        // Only hosts named in the proposal are replaced; other host files in the engine folder
        // stay.
        for (const QString &host : hosts.entryList(QDir::Files)) {
            QFile::remove(engine + QStringLiteral("/hosts/") + host);
            QFile::copy(hosts.filePath(host), engine + QStringLiteral("/hosts/") + host);
        }
        return 0;
    }
    QProcess process;
    process.setProgram(words.first());
    process.setArguments(words.mid(1));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Stays 0 when the program cannot be started.
    qint64 pid = 0;
    process.startDetached(&pid);
    return pid;
}

// Links the real /proc entry into the view that the harness sets as the proc root, so the
// controller finds there only the processes a test has chosen to show. The link leads nowhere once
// the process is gone.
void showProcess(const QString &processView, qint64 pid)
{
    if (pid > 0)
        QFile::link(QStringLiteral("/proc/%1").arg(pid), processView + QStringLiteral("/%1").arg(pid));
}

FakeEngineProcess::FakeEngineProcess(const QString &folder, const QString &processView) : m_view(processView)
{
    // The folder must exist first, because canonicalFilePath() is empty for a missing path.
    QDir().mkpath(folder);
    // Its folder stands for the program folder: the engine counts only there.
    Platform::setProgramFolder(QFileInfo(folder).canonicalFilePath());
    m_program = folder + QStringLiteral("/zelqd");
    if (!QFileInfo::exists(m_program)) {
        // A copy, not a link: /proc then names this folder and zelqd as the running program, where
        // a link would lead to the sleep binary.
        QFile::copy(QStringLiteral("/bin/sleep"), m_program);
        QFile::setPermissions(m_program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

FakeEngineProcess::~FakeEngineProcess()
{
    kill();
}

// Does nothing when the engine already runs. The process is shown only once it has started, since
// its id is not known earlier.
bool FakeEngineProcess::start()
{
    if (running())
        return true;
    m_process = std::make_unique<ChildOfTest>();
    m_process->setProgram(m_program);
    // The sleep ends by itself after 60 seconds; a later start() then launches a new one.
    m_process->setArguments({QStringLiteral("60")});
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->start();
    if (!m_process->waitForStarted(30000))
        return false;
    showProcess(m_view, m_process->processId());
    return true;
}

// Waits for the end, so the process has normally left /proc on return. Dropping the object lets
// start() begin afresh and makes pid() return 0.
void FakeEngineProcess::kill()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}

bool FakeEngineProcess::running() const
{
    return m_process && m_process->state() == QProcess::Running;
}

qint64 FakeEngineProcess::pid() const
{
    return m_process ? m_process->processId() : 0;
}

// ---------------------------------------------------------------------------

ScriptedEngine::ScriptedEngine(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            m_sockets.append(socket);
            ++m_connectionCount;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_sockets.removeAll(socket);
                m_partial.remove(socket);
                socket->deleteLater();
            });
            // Emitted after the socket is listed and wired, so a handler can already push to it.
            emit connected();
        }
    });
}

ScriptedEngine::~ScriptedEngine()
{
    closeAll();
}

bool ScriptedEngine::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

void ScriptedEngine::closeAll()
{
    m_server.close();
    // The member list is emptied before any socket is aborted, which also stops an onReadyRead()
    // loop that called this through a script.
    const QList<QTcpSocket *> sockets = m_sockets;
    m_sockets.clear();
    for (QTcpSocket *socket : sockets) {
        // Without this, abort() would run the disconnected handler above for a socket that is
        // already being cleaned up here.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_partial.clear();
}

// Cuts the stream into lines, as TCP may split them anywhere: "18 25 sy" followed by "nc\n" gives
// one line "18 25 sync". Each line gets one treatment, tried in order: handshake, prepared answer,
// then the onLine script. lineReceived follows, after the answer has been written.
void ScriptedEngine::onReadyRead(QTcpSocket *socket)
{
    const QByteArray bytes = socket->readAll();
    m_raw += bytes;
    QByteArray buffer = m_partial.take(socket) + bytes;
    int nl;
    // A script may drop the connection while its lines are handled.
    while (m_sockets.contains(socket) && (nl = buffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(buffer.left(nl));
        buffer.remove(0, nl + 1);
        m_lines.append(line);
        if (line.startsWith(QLatin1String("0 ^"))) {
            socket->write(m_handshakeAnswer);
            socket->flush();
        } else if (m_answers.contains(line)) {
            send(socket, m_answers.value(line));
        } else if (onLine) {
            onLine(socket, line);
        }
        emit lineReceived(line);
    }
    // Keeps the unfinished tail for the next read, but not for a socket dropped meanwhile, whose
    // entry would stay behind.
    if (m_sockets.contains(socket))
        m_partial.insert(socket, buffer);
}

// Writes the first chunk now and the rest one by one, m_chunkDelayMs apart: of three chunks, the
// last goes out after two delays. The flush keeps chunks from being gathered in Qt's write buffer.
void ScriptedEngine::send(QTcpSocket *socket, const QList<QByteArray> &chunks)
{
    if (chunks.isEmpty())
        return;
    socket->write(chunks.first());
    socket->flush();
    const QList<QByteArray> rest = chunks.mid(1);
    if (rest.isEmpty())
        return;
    // The socket may be deleted before the timer fires; the guard is then null and the remaining
    // chunks are dropped.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(m_chunkDelayMs, this, [this, guard, rest] {
        if (guard)
            send(guard, rest);
    });
}

void ScriptedEngine::push(const QList<QByteArray> &chunks)
{
    if (QTcpSocket *socket = current())
        send(socket, chunks);
}

// ---------------------------------------------------------------------------

Recorder::Recorder()
{
    clock.start();
}

void Recorder::reply(QString fun, QVariant data)
{
    replies.append({fun, data, clock.elapsed()});
    emit recorded();
}

// The line is stored before the hook runs, so the hook sees it in the list. The signal comes last,
// so a waiting test wakes after the hook has acted.
void Recorder::daemon(const QString &line)
{
    daemonLines.append(line);
    daemonAt.append(clock.elapsed());
    if (onDaemon)
        onDaemon(line);
    emit recorded();
}

int Recorder::count(const QString &fun) const
{
    return of(fun).size();
}

QList<RecordedReply> Recorder::of(const QString &fun) const
{
    QList<RecordedReply> out;
    for (const RecordedReply &r : replies)
        if (r.fun == fun)
            out.append(r);
    return out;
}

QStringList Recorder::funs() const
{
    QStringList out;
    for (const RecordedReply &r : replies)
        out.append(r.fun);
    return out;
}

// n is the total recorded so far, not the number still to come: with two replies present, waiting
// for a third needs n = 3. The wait runs the event loop, which delivers the controller's queued
// replies.
bool Recorder::waitFor(const QString &fun, int n, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    QSignalSpy spy(this, &Recorder::recorded);
    while (count(fun) < n) {
        // Any recorded event wakes the spy, so the count is checked again with only the remaining
        // time: after 300 of 1000 ms, 700 are left.
        const int left = timeoutMs - int(t.elapsed());
        if (left <= 0 || !spy.wait(left))
            return count(fun) >= n;
    }
    return true;
}

bool Recorder::waitForDaemonLines(int n, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    QSignalSpy spy(this, &Recorder::recorded);
    while (daemonLines.size() < n) {
        const int left = timeoutMs - int(t.elapsed());
        if (left <= 0 || !spy.wait(left))
            return daemonLines.size() >= n;
    }
    return true;
}

// ---------------------------------------------------------------------------

ZelqControl::Timings ControlHarness::fastTimings()
{
    // Pauses and intervals are cut to between 5 and 400 ms, while the waits for the pid file,
    // connection, answer and version have 2 to 5 seconds.
    ZelqControl::Timings t;
    t.startSettleMs = 200;
    t.checkIntervalMs = 40;
    t.pidFileWaitMs = 3000;
    t.stopPauseMs = 20;
    t.stopCheckMs = 400;
    t.killPauseMs = 5;
    t.restartDelayMs = 100;
    t.connectWaitMs = 2000;
    t.answerWaitMs = 3000;
    t.versionWaitMs = 5000;
    return t;
}

ControlHarness::ControlHarness(const QString &testName, const ZelqControl::Timings &timings, ZelqControl::Clock clock)
{
    dataHome = TestEnv::isolateDataHome(testName);
    confDir = dataHome + QStringLiteral("/Zelqnet/zelq");
    QDir().mkpath(confDir);
    // The engine runs in the folder the daemon keeps for the user below the
    // installation's engine root.
    {
        // The inner scope destroys the settings object, which writes the file out before
        // InstallSettings is pointed at it.
        QSettings ini(dataHome + QStringLiteral("/installation.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("installation/engine_root"), dataHome + QStringLiteral("/engines"));
    }
    InstallSettings::setFilePath(dataHome + QStringLiteral("/installation.ini"));
    engineDir = dataHome + QStringLiteral("/engines/") + QString::number(::getuid());
    QDir().mkpath(engineDir + QStringLiteral("/hosts"));
    appDir = dataHome + QStringLiteral("/app");
    QDir().mkpath(appDir);
    config = std::make_unique<ClientConfig>(dataHome + QStringLiteral("/Zelqnet/vpnclient.ini"));
    processView = dataHome + QStringLiteral("/proc");
    QDir().mkpath(processView);
    Platform::setProcRoot(processView);
    // The engine counts only when it runs from the program folder.
    Platform::setProgramFolder(QFileInfo(appDir).canonicalFilePath());

    // Has no parent, since an object with a parent cannot move to another thread. It is configured
    // before the move, while this thread still owns it.
    control = new ZelqControl();
    control->setTimings(timings);
    if (clock)
        control->setClock(clock);
    control->setApplicationDir(appDir);
    // Queued, so the recorder's lists are changed only in the recorder's thread and need no lock.
    QObject::connect(control, &ZelqControl::sig_tinc_data_return, &recorder, &Recorder::reply, Qt::QueuedConnection);
    QObject::connect(control, &ZelqControl::sig_daemonRequest, &recorder, &Recorder::daemon, Qt::QueuedConnection);
    control->moveToThread(&thread);
    // The controller is deleted as its thread finishes, so the harness must not delete it itself.
    QObject::connect(&thread, &QThread::finished, control, &QObject::deleteLater);
    thread.start();
}

ControlHarness::~ControlHarness()
{
    // The hook may hold a pointer to an engine that was declared after the harness and is already
    // destroyed.
    recorder.onDaemon = nullptr;
    thread.quit();
    // The shared paths below are reset only after the thread has ended, so the running controller
    // does not see them change.
    thread.wait();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Platform::setProcRoot(QString());
    InstallSettings::setFilePath(QString());
    Platform::setProgramFolder(QString());
}

// Returns at once; the slot runs later in the controller's thread. It is looked up by name at run
// time, so a changed name or argument type would still compile but no longer reach it.
void ControlHarness::request(const QString &fun, const QVariant &params)
{
    QMetaObject::invokeMethod(control, "slot_zelqRequest", Qt::QueuedConnection, Q_ARG(QString, fun),
                              Q_ARG(QVariant, params));
}

void ControlHarness::writePidFile(quint16 port, const QString &cookie)
{
    writeRawPidFile(QStringLiteral("4242 %1 127.0.0.1 port %2\n").arg(cookie).arg(port).toUtf8());
}

void ControlHarness::writeRawPidFile(const QByteArray &text)
{
    QFile f(pidFile());
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}

QString ControlHarness::readConnectFile() const
{
    QFile f(engineDir + QStringLiteral("/zelq.connect"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// Answers daemon lines in the recorder's thread. The engine is held by plain pointer and must live
// as long as lines can arrive. A negative pidDelayMs means no pid file is written.
void ControlHarness::playDaemon(FakeEngineProcess *engine, quint16 port, int pidDelayMs)
{
    recorder.onDaemon = [this, engine, port, pidDelayMs](const QString &line) {
        if (line.startsWith(QLatin1Char('"'))) {
            if (!keepStalePidFile)
                QFile::remove(pidFile());
            freshPidFileWritten = false;
            engine->start();
            if (pidDelayMs >= 0) {
                // The engine process is visible before its pid file: with a delay of 300 the file
                // follows about 300 ms later. Using the recorder as context cancels the timer when
                // the recorder goes.
                QTimer::singleShot(pidDelayMs, &recorder, [this, port] {
                    writePidFile(port);
                    freshPidFileWritten = true;
                });
            }
        } else if (line == QLatin1String("zelq-stop engine")) {
            if (!engineIgnoresKill)
                engine->kill();
        } else if (line.startsWith(QLatin1String("zelq-own "))) {
            // Notes for each access line whether the new pid file was already there; a stale one
            // counts as false.
            accessLinesFoundPidFile.append(freshPidFileWritten);
        }
    };
}
