// ZelqDaemon: runs the client's command lines with administrator rights.
#include "engineinstall.h"
#include "lumoravpnserver.h"
#include "singleinstance.h"
#include "startsecret.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The log is cut when it has grown past this at a start.
const off_t kMaxLogBytes = 16 * 1024 * 1024;
// How long a new daemon waits for the one it replaces to end.
const int kTakeOverMs = 5000;

void writePidBytes()
{
    const std::int32_t pid = static_cast<std::int32_t>(::getpid());
    const char *p = reinterpret_cast<const char *>(&pid);
    size_t left = sizeof pid;
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= size_t(n);
    }
}

QByteArray folderOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArray(".");
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

// The folder of the running executable. Both the lock file and the port file
// lie there, whatever path or link the daemon was started through, so one
// installation can never run two daemons. Empty where /proc/self/exe does not
// exist (macOS).
QByteArray procExeDir()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? folderOf(QByteArray(buf, int(n))) : QByteArray();
}

// The start parameter is a value of the installation, read from the same
// installation.ini the client reads.
QByteArray expectedStartParam(const QByteArray &dir)
{
    QSettings ini(QFile::decodeName(dir) + QStringLiteral("/installation.ini"), QSettings::IniFormat);
    const QVariant v = ini.value(QStringLiteral("installation/daemon_param"));
    const QString s = v.type() == QVariant::StringList ? v.toStringList().join(QLatin1Char(',')) : v.toString();
    return s.toUtf8();
}

int installationInt(const QByteArray &dir, const char *key, int fallback)
{
    QSettings ini(QFile::decodeName(dir) + QStringLiteral("/installation.ini"), QSettings::IniFormat);
    bool ok = false;
    const int v = ini.value(QStringLiteral("installation/") + QLatin1String(key)).toInt(&ok);
    return ok && v > 0 ? v : fallback;
}

int g_logFd = -1;

// Every message goes to the log file in one write, each of its lines marked
// with our pid (daemons of one folder share the file).
void logToFile(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_logFd < 0)
        return;
    const QByteArray tag = '[' + QByteArray::number(qint64(::getpid())) + "] ";
    QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
    text.replace('\n', "\n" + tag);
    text = tag + text + '\n';
    const ssize_t n = ::write(g_logFd, text.constData(), size_t(text.size()));
    Q_UNUSED(n) // a full disk costs the log, never the daemon
}

// Standard output carried the pid bytes to whoever started us; from now on
// neither it nor standard error goes where a reader could end or stall us.
// The log goes to ZelqDaemon.log in the program folder, a file of our own
// user opened without following a link; where it cannot be, nowhere.
void leaveStartersPipes(const QByteArray &dir)
{
    ::signal(SIGPIPE, SIG_IGN);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const QByteArray path = (dir == "/" ? QByteArray() : dir) + "/ZelqDaemon.log";
    int fd =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid())) {
        ::close(fd);
        fd = -1;
    }
    if (fd >= 0 && st.st_size > kMaxLogBytes)
        ::ftruncate(fd, 0);
    g_logFd = fd;
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    qInstallMessageHandler(logToFile);
}

} // namespace

int main(int argc, char *argv[])
{
    writePidBytes();

    // Before the application object exists only the invocation path can
    // stand in where the system has no /proc.
    const QByteArray exeDir = procExeDir();
    const QByteArray lockDir = !exeDir.isEmpty() ? exeDir : folderOf(QByteArray(argc > 0 && argv[0] ? argv[0] : ""));
    leaveStartersPipes(lockDir);
    const QByteArray lockPath = (lockDir == "/" ? QByteArray() : lockDir) + "/ZelqDaemon.pid";

    // ZelqDaemon PARAMETER UID SECRET-FILE: the installation's start
    // parameter, the user the daemon serves and the file that holds the start
    // secret of the client that asked for it.
    const QByteArray expected = expectedStartParam(lockDir);
    const bool rightStart = argc == 4 && !expected.isEmpty() && QByteArray(argv[1]) == expected;
    uid_t uid = 0;
    QByteArray secret;
    QString why;

    // The lock comes before the parameter check on purpose.
    if (SingleInstance::already_running(lockPath.constData()) == 1) {
        // A right start with a good secret is a client that asked for a
        // daemon of its own through the prompt: the one that runs cannot
        // serve it (another client's, or one whose client is gone). It takes
        // that one's place; anything else leaves it alone.
        if (!rightStart || !StartSecret::parseUid(QByteArray(argv[2]), &uid) ||
            !StartSecret::take(QByteArray(argv[3]), uid, &secret, &why) ||
            SingleInstance::take_over(lockPath.constData(), kTakeOverMs) != 0) {
            qDebug() << "Zelq daemon already running";
            return -2;
        }
        qDebug() << "took the place of the daemon that ran";
    } else {
        if (!rightStart) {
            qDebug() << "Zelqnet daemon parameter not right";
            return -111;
        }
        if (!StartSecret::parseUid(QByteArray(argv[2]), &uid)) {
            qDebug() << "Zelqnet daemon parameter not right";
            qDebug() << "the user id is not a number";
            return -111;
        }
        if (!StartSecret::take(QByteArray(argv[3]), uid, &secret, &why)) {
            qDebug() << "Zelqnet daemon parameter not right";
            qDebug().noquote() << "no start secret:" << why;
            return -111;
        }
    }

    QCoreApplication::setSetuidAllowed(true);
    QCoreApplication app(argc, argv);
    // The program folder, where the port file and the installation values
    // are; the application object finds it without /proc.
    const QByteArray dir = !exeDir.isEmpty() ? exeDir : QFile::encodeName(QCoreApplication::applicationDirPath());

    // An update that had no outcome when the daemon before us ended goes
    // back to the programs it replaced; one cut short between its steps may
    // have left a program only as its kept copy.
    EngineInstall::restoreAtStart(QFile::decodeName(dir));

    LumoraVPNServer server(QFile::decodeName(dir), uid, secret);
    server.setFirstClientBound(installationInt(dir, "daemon_first_client_ms", LumoraVPNServer::kDefaultFirstClientMs));
    server.setForeignBudget(installationInt(dir, "daemon_foreign_budget", LumoraVPNServer::kDefaultForeignBudget));
    return app.exec();
}
