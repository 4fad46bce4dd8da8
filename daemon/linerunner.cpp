#include "linerunner.h"

#include "descriptor.h"
#include "enginefolder.h"
#include "engineinstall.h"
#include "pscheck.h"
#include "routeguard.h"
#include "trustedpath.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LineRunner {

namespace {

// A descriptor closed when it goes out of scope.
QByteArray folderOf(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    const int slash = p.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : p.left(slash);
}

QByteArray nameOf(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    return p.mid(p.lastIndexOf('/') + 1);
}

// A regular file with one name, opened without following a link and
// without waiting on a device or pipe planted under its name.
int openSingleFile(int dirFd, const QByteArray &name, int flags, struct stat *st, QString *reason)
{
    const int fd = ::openat(dirFd, name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *reason = QStringLiteral("%1: %2").arg(QFile::decodeName(name), errorText());
        return -1;
    }
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_nlink != 1) {
        *reason = QStringLiteral("%1 is no regular file with one name").arg(QFile::decodeName(name));
        ::close(fd);
        return -1;
    }
    return fd;
}

bool userKnown(const Context &context, QString *reason)
{
    if (context.clientUid >= 0)
        return true;
    *reason = QStringLiteral("the served user is not known");
    return false;
}

// False, and reason, when the program could not be started: a program that
// cannot be executed (a broken engine among them) is a refused line, never a
// start that seemed to work.
bool startDetached(const QString &program, const QStringList &args, QString *reason, qint64 *pid = nullptr)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    // Our standard output is the administrator prompt's pipe: a long-running
    // command that inherited it would keep the prompt open after we end.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (process.startDetached(pid))
        return true;
    // The child's exec failed, or no process could be made for it; the
    // system's own reason is not handed back, so the file is looked at.
    const QByteArray path = QFile::encodeName(program);
    struct stat st;
    QString why;
    if (::stat(path.constData(), &st) != 0)
        why = errorText();
    else if (!S_ISREG(st.st_mode))
        why = QStringLiteral("no regular file");
    else if (!(st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
        why = QStringLiteral("not executable");
    else
        why = QStringLiteral("no program this system can run");
    *reason = QStringLiteral("%1 could not be started: %2").arg(program, why);
    return false;
}

bool runExec(const LineForms::Decision &d, const Context &context, QString *reason)
{
    if (!RouteGuard::allows(d, reason))
        return false;
    QString program;
    if (d.program.startsWith(QLatin1Char('/'))) {
        if (!TrustedPath::check(d.program, &program, reason))
            return false;
    } else {
        program = findTrustedProgram(d.program, reason);
        if (program.isEmpty())
            return false;
    }
    if (!d.userFolder.isEmpty()) {
        // The engine is the program folder's own zelqd file, whatever names
        // lead to it: a zelqd there that is a link to another program (root's
        // or not) is not the program the install keeps.
        char real[PATH_MAX];
        if (!::realpath(QFile::encodeName(context.programDir).constData(), real) ||
            program != QFile::decodeName(real) + QStringLiteral("/zelqd")) {
            *reason = QStringLiteral("%1 is not the zelqd of the program folder").arg(program);
            return false;
        }
        // The engine runs as root and runs what its folder tells it to: it
        // works only in the folder the daemon keeps for the served user,
        // under a root that only root can change, so the path cannot come
        // to name anything else between this check and the engine's use.
        if (!userKnown(context, reason))
            return false;
        const QString root = EngineFolder::configuredRoot(context.programDir);
        const Fd folder(EngineFolder::openUserFolder(root, context.clientUid, reason));
        if (folder.fd < 0)
            return false;
        if (d.userFolder != EngineFolder::userFolder(root, context.clientUid)) {
            *reason = QStringLiteral("engine folder %1 is not the engine folder of the served user").arg(d.userFolder);
            return false;
        }
        if (!EngineFolder::checkConnectFile(folder.fd, reason))
            return false;
    }
    if (d.userFolder.isEmpty())
        return startDetached(program, d.args, reason);
    qint64 pid = 0;
    if (!startDetached(program, d.args, reason, &pid))
        return false;
    if (context.enginePid)
        *context.enginePid = pid;
    if (context.engineProgram)
        *context.engineProgram = program;
    return true;
}

bool runOwn(const LineForms::Decision &d, const Context &context, QString *reason)
{
    if (!userKnown(context, reason))
        return false;
    const qint64 uid = d.args.at(0).toLongLong();
    const mode_t mode = mode_t(d.args.at(1).toUInt(nullptr, 8));
    const QString &path = d.args.at(2);
    if (uid != context.clientUid) {
        *reason = QStringLiteral("engine files go to the served user only");
        return false;
    }
    // Only the engine's own files in the user's engine folder.
    const QString root = EngineFolder::configuredRoot(context.programDir);
    const Fd dir(EngineFolder::openUserFolder(root, uid, reason));
    if (dir.fd < 0)
        return false;
    if (QFile::encodeName(EngineFolder::userFolder(root, uid)) != folderOf(path)) {
        *reason = QStringLiteral("%1 is not in the engine folder of that user").arg(path);
        return false;
    }
    struct stat st;
    const Fd file(openSingleFile(dir.fd, nameOf(path), O_RDONLY, &st, reason));
    if (file.fd < 0)
        return false;
    if (::fchown(file.fd, uid_t(uid), gid_t(-1)) != 0 || ::fchmod(file.fd, mode) != 0) {
        *reason = QStringLiteral("%1: %2").arg(path, errorText());
        return false;
    }
    return true;
}

bool runConfig(const LineForms::Decision &d, const Context &context, QString *reason)
{
    if (!userKnown(context, reason))
        return false;
    // Everything is read and checked before anything is written: a refused
    // proposal leaves the configuration accepted before as it was.
    QList<EngineFolder::File> files;
    if (!EngineFolder::readProposal(d.args.at(0), context.clientUid, &files, reason)) {
        *reason =
            QStringLiteral("proposal of %1 refused, the accepted configuration stays: %2").arg(d.args.at(0), *reason);
        return false;
    }
    const QString root = EngineFolder::configuredRoot(context.programDir);
    const Fd folder(EngineFolder::openUserFolder(root, context.clientUid, reason));
    if (folder.fd < 0)
        return false;
    if (!EngineFolder::writeAccepted(folder.fd, files, context.clientUid, reason))
        return false;
    qDebug().noquote() << "configuration of" << d.args.at(0) << "accepted into"
                       << EngineFolder::userFolder(root, context.clientUid);
    return true;
}

QByteArray loopbackHex()
{
    // The kernel prints the address as the 32-bit value in memory order.
    const unsigned char bytes[4] = {127, 0, 0, 1};
    quint32 raw;
    std::memcpy(&raw, bytes, sizeof raw);
    return QByteArray::number(raw, 16).rightJustified(8, '0').toUpper();
}

} // namespace

QString findTrustedProgram(const QString &name, QString *reason)
{
    const QString path = QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH"));
    QStringList skipped;
    for (const QString &dir : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!dir.startsWith(QLatin1Char('/')))
            continue;
        const QString candidate = dir + QLatin1Char('/') + name;
        const QByteArray c = QFile::encodeName(candidate);
        if (::access(c.constData(), X_OK) != 0)
            continue;
        QString resolved, why;
        if (TrustedPath::check(candidate, &resolved, &why))
            return resolved;
        skipped << why;
    }
    *reason = skipped.isEmpty()
                  ? QStringLiteral("%1 is not on the PATH").arg(name)
                  : QStringLiteral("no root-owned %1 on the PATH (%2)").arg(name, skipped.join(QStringLiteral("; ")));
    return QString();
}

bool processRuns(qint64 pid, const QString &program, qint64 uid)
{
    if (pid <= 0)
        return false;
#ifdef Q_OS_MACOS
    return PsCheck::runs(PsCheck::query(pid_t(pid)), uid, QFile::encodeName(program).toStdString());
#else
    const QByteArray dir = "/proc/" + QByteArray::number(pid);
    struct stat st;
    // The owner of the process's own folder is its effective user.
    if (::stat(dir.constData(), &st) != 0 || qint64(st.st_uid) != uid)
        return false;
    char buf[PATH_MAX];
    const ssize_t n = ::readlink((dir + "/exe").constData(), buf, sizeof buf - 1);
    if (n <= 0)
        return false; // an executable that cannot be read is nobody's
    QByteArray exe(buf, int(n));
    if (exe.endsWith(" (deleted)")) // replaced on disk while running (an update)
        exe.chop(10);
    return exe == QFile::encodeName(program);
#endif
}

QList<qint64> processesOf(const QString &program, qint64 uid)
{
    QList<qint64> pids;
#ifdef Q_OS_MACOS
    const std::string wanted = QFile::encodeName(program).toStdString();
    for (const auto &row : PsCheck::queryAll())
        if (PsCheck::runs(row.second, uid, wanted))
            pids << qint64(row.first);
#else
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return pids;
    while (struct dirent *e = ::readdir(proc)) {
        char *end = nullptr;
        const long long pid = std::strtoll(e->d_name, &end, 10);
        if (pid <= 0 || !end || *end)
            continue;
        if (processRuns(pid, program, uid))
            pids << qint64(pid);
    }
    ::closedir(proc);
#endif
    return pids;
}

qint64 tcpTableUid(const QByteArray &table, quint16 localPort, quint16 remotePort)
{
    const QByteArray hex = loopbackHex();
    const QByteArray local = hex + ':' + QByteArray::number(localPort, 16).rightJustified(4, '0').toUpper();
    const QByteArray remote = hex + ':' + QByteArray::number(remotePort, 16).rightJustified(4, '0').toUpper();
    for (const QByteArray &line : table.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 8 || f.at(1) != local || f.at(2) != remote)
            continue;
        bool ok = false;
        const qint64 uid = f.at(7).toLongLong(&ok);
        return ok && uid >= 0 ? uid : -1;
    }
    return -1;
}

qint64 loopbackPeerUid(quint16 ourPort, quint16 peerPort)
{
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The peer's own end: its port locally, ours remotely.
    return tcpTableUid(f.readAll(), peerPort, ourPort);
}

bool run(const LineForms::Decision &d, const Context &context, QString *reason)
{
    switch (d.action) {
    case LineForms::Action::Exec:
        return runExec(d, context, reason);
    case LineForms::Action::Own:
        return runOwn(d, context, reason);
    case LineForms::Action::Config:
        return runConfig(d, context, reason);
    case LineForms::Action::StopEngine:
    case LineForms::Action::StopDaemon:
        *reason = QStringLiteral("a stop is the daemon's own work");
        return false;
    case LineForms::Action::InstallEngine:
        return EngineInstall::install(d.args.at(0), d.args.at(1), d.args.at(2), {context.programDir, context.clientUid},
                                      reason);
    case LineForms::Action::EngineOutcome:
        return EngineInstall::outcome(d.args.at(0) == QLatin1String("good"), {context.programDir, context.clientUid},
                                      reason);
    case LineForms::Action::None:
        break;
    }
    *reason = d.reason;
    return false;
}

} // namespace LineRunner
