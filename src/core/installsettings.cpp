#include "core/installsettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {
QMutex gPathMutex;
QString gPath;
} // namespace

QString InstallSettings::filePath()
{
    QMutexLocker lock(&gPathMutex);
    if (!gPath.isEmpty())
        return gPath;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/installation.ini");
}

void InstallSettings::setFilePath(const QString &path)
{
    QMutexLocker lock(&gPathMutex);
    gPath = path;
}

QString InstallSettings::value(const char *key, const QString &fallback)
{
    QSettings ini(filePath(), QSettings::IniFormat);
    const QVariant v = ini.value(QStringLiteral("installation/") + QLatin1String(key));
    // A value with a comma comes back as a list; keep it as one text.
    const QString s = v.type() == QVariant::StringList ? v.toStringList().join(QLatin1Char(',')) : v.toString();
    return s.isEmpty() ? fallback : s;
}

QString InstallSettings::apiKey() { return value("apikey"); }

QByteArray InstallSettings::passwordKey()
{
    const QByteArray key = QByteArray::fromHex(value("password_key").toLatin1());
    // The cipher needs exactly 16 bytes; a short or long key is padded or cut
    // rather than read past its end.
    QByteArray fixed = key.left(16);
    fixed.append(QByteArray(16 - fixed.size(), '\0'));
    return fixed;
}

QString InstallSettings::daemonStartParam() { return value("daemon_param"); }
QString InstallSettings::apiHost() { return value("api_host"); }
QString InstallSettings::webHost() { return value("web_host"); }
QString InstallSettings::adminPromptProgram() { return value("admin_prompt", QStringLiteral("/usr/bin/osascript")); }

QStringList InstallSettings::caFiles()
{
    QSettings ini(filePath(), QSettings::IniFormat);
    const QVariant v = ini.value(QStringLiteral("installation/ca_files"));
    QStringList files = v.type() == QVariant::StringList ? v.toStringList() : QStringList{v.toString()};
    files.removeAll(QString());
    return files;
}

bool InstallSettings::applyTlsTrust()
{
    bool ok = true;
    QList<QSslCertificate> extra;
    for (const QString &file : caFiles()) {
        const QList<QSslCertificate> certs = QSslCertificate::fromPath(file, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
        if (certs.isEmpty())
            ok = false;
        extra += certs;
    }
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!extra.isEmpty())
        conf.addCaCertificates(extra);
    QSslConfiguration::setDefaultConfiguration(conf);
    return ok;
}
