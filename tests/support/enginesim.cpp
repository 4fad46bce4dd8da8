/*
 * Drives an engine process from outside through the files in its configuration folder and a local
 * TCP socket. Settings are written as JSON before a launch; afterwards the pid file tells which
 * process runs, sim-ctl.port tells where commands go, and the request log and argv file show what
 * the engine received. The functions share no state, so each call reads the files afresh. The
 * waiting ones poll about every 10 ms with QTest::qWait, which keeps the caller's events running.
 */
#include "enginesim.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <sys/types.h>

namespace EngineSim {

QStringList launchArguments(const QString &confDir)
{
    return {QStringLiteral("-c"),
            confDir,
            QStringLiteral("--pidfile=%1/zelq.pid").arg(confDir),
            QStringLiteral("-D"),
            QStringLiteral("-d"),
            QStringLiteral("2")};
}

static bool writeJson(const QString &path, const QJsonObject &object, QJsonDocument::JsonFormat format)
{
    // QSaveFile writes to a temporary file and renames it on commit, so a reader finds the old
    // content or the whole new one. A failed write makes commit() return false.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(object).toJson(format));
    return file.commit();
}

bool writeSimJson(const QString &confDir, const QJsonObject &knobs)
{
    return writeJson(confDir + QStringLiteral("/sim.json"), knobs, QJsonDocument::Indented);
}

bool writeUserInfo(const QString &confDir, const QString &mac)
{
    const QJsonObject info{{QStringLiteral("mac"), mac},
                           {QStringLiteral("password"), QStringLiteral("dGVzdA==")},
                           {QStringLiteral("serverurl"), QStringLiteral("https://127.0.0.1")},
                           {QStringLiteral("username"), QStringLiteral("test@zelq.test")}};
    return writeJson(confDir + QStringLiteral("/user_info.conf"), info, QJsonDocument::Indented);
}

PidFile readPidFile(const QString &path)
{
    PidFile pid;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return pid;
    // The raw text, and below it the words, are kept even when parsing fails, so that a test can
    // look at what was there.
    pid.text = file.readAll();
    QString text = QString::fromLatin1(pid.text);
    // Drops one newline only. The split is at each single space, so a doubled space yields an
    // empty word and the count is no longer five.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    pid.words = text.split(QLatin1Char(' '));
    if (pid.words.size() != 5)
        return pid;
    bool pidOk = false, portOk = false;
    pid.pid = pid.words.at(0).toLongLong(&pidOk);
    pid.cookie = pid.words.at(1);
    pid.port = pid.words.at(4).toUShort(&portOk);
    pid.ok = pidOk && portOk;
    return pid;
}

PidFile waitForPidFile(const QString &path, int timeoutMs, qint64 expectedPid)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const PidFile pid = readPidFile(path);
        // The file is read before the deadline is checked, so a timeout of 0 still gets one look.
        // After the deadline the last reading is returned whatever it holds: ok may be true for
        // another pid than the expected one.
        if ((pid.ok && (expectedPid <= 0 || pid.pid == expectedPid)) || deadline.hasExpired())
            return pid;
        QTest::qWait(10);
    }
}

static quint16 controlPort(const QString &confDir)
{
    QFile file(confDir + QStringLiteral("/sim-ctl.port"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Text that is no number up to 65535 gives 0, which command() treats like a missing file and
    // tries again.
    return file.readAll().trimmed().toUShort();
}

QJsonObject command(const QString &confDir, const QJsonObject &cmd, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Only finding the port and connecting are repeated, with the port read anew each time. Once
    // the command is written there is no second try, so it is not sent twice.
    while (!deadline.hasExpired()) {
        const quint16 port = controlPort(confDir);
        if (port == 0) {
            QTest::qWait(10);
            continue;
        }
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        // The time left may have dropped to 0 since the loop's check; the wait still gets one
        // millisecond.
        if (!socket.waitForConnected(qMax<qint64>(1, deadline.remainingTime()))) {
            QTest::qWait(10);
            continue;
        }
        socket.write(QJsonDocument(cmd).toJson(QJsonDocument::Compact) + '\n');
        socket.flush();
        // The answer is one line of JSON and may arrive in pieces, so reading waits for the
        // newline.
        while (!socket.canReadLine() && !deadline.hasExpired()) {
            if (!socket.waitForReadyRead(qMax<qint64>(1, deadline.remainingTime())))
                break;
        }
        if (!socket.canReadLine())
            return QJsonObject();
        return QJsonDocument::fromJson(socket.readLine()).object();
    }
    return QJsonObject();
}

QStringList requests(const QString &confDir)
{
    QFile file(confDir + QStringLiteral("/sim-requests.log"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // A closing newline leaves an empty last element: "a\nb\n" splits into "a", "b" and "". An
    // empty file likewise ends up as an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool waitForRequest(const QString &confDir, const QString &line, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (requests(confDir).contains(line))
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
}

QStringList launchedArgv(const QString &confDir)
{
    QFile file(confDir + QStringLiteral("/sim-argv.json"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    QStringList argv;
    for (const QJsonValue &value : QJsonDocument::fromJson(file.readAll()).array())
        argv << value.toString();
    return argv;
}

bool isEngineProcess(qint64 pid)
{
    if (pid <= 0)
        return false;
    // The link of a process that has ended cannot be read; the name is then empty and the answer
    // false.
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    return QFileInfo(exe).fileName() == QLatin1String("zelqd");
}

bool killEngine(const QString &confDir, int timeoutMs)
{
    const PidFile pid = readPidFile(confDir + QStringLiteral("/zelq.pid"));
    // The pid file can outlive its engine and the number can pass to another process, so the
    // program is checked before the signal. Nothing to kill counts as success.
    if (!pid.ok || !isEngineProcess(pid.pid))
        return true;
    ::kill(static_cast<pid_t>(pid.pid), SIGKILL);
    QDeadlineTimer deadline(timeoutMs);
    while (isEngineProcess(pid.pid)) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

} // namespace EngineSim
