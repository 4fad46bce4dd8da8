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
#include <cstdint>

#include <unistd.h>

namespace {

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

} // namespace

int main(int argc, char *argv[])
{
    writePidBytes();

    // Before the application object exists only the invocation path can
    // stand in where the system has no /proc.
    const QByteArray exeDir = procExeDir();
    const QByteArray lockDir = !exeDir.isEmpty() ? exeDir : folderOf(QByteArray(argc > 0 && argv[0] ? argv[0] : ""));
    const QByteArray lockPath = (lockDir == "/" ? QByteArray() : lockDir) + "/ZelqDaemon.pid";
    // The lock comes before the parameter check on purpose.
    if (SingleInstance::already_running(lockPath.constData()) == 1) {
        qDebug() << "Zelq daemon already running";
        return -2;
    }

    QCoreApplication::setSetuidAllowed(true);
    QCoreApplication app(argc, argv);
    // The program folder, where the port file and the installation values
    // are; the application object finds it without /proc.
    const QByteArray dir = !exeDir.isEmpty() ? exeDir : QFile::encodeName(QCoreApplication::applicationDirPath());

    // ZelqDaemon PARAMETER UID SECRET-FILE: the installation's start
    // parameter, the user the daemon serves and the file that holds the start
    // secret of the client that asked for it.
    const QByteArray expected = expectedStartParam(dir);
    if (argc != 4 || expected.isEmpty() || QByteArray(argv[1]) != expected) {
        qDebug() << "Zelqnet daemon parameter not right";
        return -111;
    }
    uid_t uid = 0;
    if (!StartSecret::parseUid(QByteArray(argv[2]), &uid)) {
        qDebug() << "Zelqnet daemon parameter not right";
        qDebug() << "the user id is not a number";
        return -111;
    }
    QByteArray secret;
    QString why;
    if (!StartSecret::take(QByteArray(argv[3]), uid, &secret, &why)) {
        qDebug() << "Zelqnet daemon parameter not right";
        qDebug().noquote() << "no start secret:" << why;
        return -111;
    }

    // An update cut short between its steps may have left a program only
    // as its kept copy.
    EngineInstall::restoreAtStart(QFile::decodeName(dir));

    LumoraVPNServer server(QFile::decodeName(dir), uid, secret);
    return app.exec();
}
