/*
 * Small helpers for the data folder, text files, IPv4 checks, running processes and hardware
 * addresses. They keep no state between calls, so no call order is needed; each one asks the
 * system afresh. Failures come back as false or an empty string, and only a failed write is also
 * logged.
 */
#include "qutils.h"

#include "simpleqtlogger.h"

#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>

QUtils::QUtils(QObject *parent) : QObject(parent) {}
QUtils::~QUtils() = default;

QString QUtils::getUserDataDir()
{
    const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Zelqnet");
    // Succeeds too when the folder already exists, so every call may run it.
    QDir().mkpath(dir);
    return dir;
}

bool QUtils::writeFile(const QString &path, const QString &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTLOG_ERROR(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    // Compared in UTF-8 bytes, not characters: "é" is one character but two bytes.
    const QByteArray bytes = content.toUtf8();
    const bool ok = file.write(bytes) == bytes.size();
    file.close();
    if (!ok)
        QTLOG_ERROR(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return ok;
}

bool QUtils::readFile(const QString &path, QString &content)
{
    // Cleared first, so a failed open leaves the caller with empty text instead of old content.
    content.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    // Text ends at the first NUL byte: "ab\0cd" is read as "ab".
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    content = QString::fromUtf8(bytes);
    return true;
}

bool QUtils::isIPAddress(const char *ip)
{
    if (!ip)
        return false;
    static const QRegularExpression re(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(ip));
    if (!m.hasMatch())
        return false;
    for (int i = 1; i <= 4; ++i)
        if (m.captured(i).toInt() > 255)
            return false;
    return true;
}

bool QUtils::checkProcessByName(const char *name)
{
    if (!name || !*name)
        return false;
    const QString wanted = QString::fromLocal8Bit(name);
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool numeric = false;
        pid.toInt(&numeric);
        if (!numeric)
            continue;
        // An unreadable link gives an empty target, which cannot equal the non-empty wanted name.
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        QString base = exe.section(QLatin1Char('/'), -1);
        // Linux appends this 10-character suffix when a running program's file was removed or
        // replaced; without the cut such a process would be missed.
        if (base.endsWith(QLatin1String(" (deleted)")))
            base.chop(10);
        if (base == wanted)
            return true;
    }
    return false;
}

// Interim: the first qualifying interface's MAC address.
QString QUtils::gethostMac(int index)
{
    // Counts qualifying interfaces only: index 1 skips the first and returns the second. An index
    // past the last gives an empty string.
    int count = 0;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack) ||
            iface.humanReadableName().contains(QLatin1String("Virtual"), Qt::CaseInsensitive))
            continue;
        if (count++ >= index)
            return iface.hardwareAddress().remove(QLatin1Char(':'));
    }
    return QString();
}

// With no qualifying interface the result is just "mac/", not an empty string.
QString QUtils::getOldClientID(int index) { return QStringLiteral("mac/") + gethostMac(index); }
