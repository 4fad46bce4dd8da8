#include "core/installsettings.h"

#include "core/simpleqtlogger.h"
#include "core/updatesignature.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {
QMutex gPathMutex;
QString gPath;

QMutex gTrustMutex;
bool gTrustApplied = false; // under gTrustMutex

QMutex gRefusedMutex;
QSet<QString> gRefusedLogged; // under gRefusedMutex: the refusals already logged

QList<QSslCertificate> readCaFiles(const QStringList &files, bool *ok)
{
    *ok = true;
    QList<QSslCertificate> certs;
    for (const QString &file : files) {
        const QList<QSslCertificate> read =
            QSslCertificate::fromPath(file, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
        if (read.isEmpty())
            *ok = false;
        certs += read;
    }
    return certs;
}

bool applyTrustLocked()
{
    bool ok = true;
    const QList<QSslCertificate> extra = readCaFiles(InstallSettings::caFiles(), &ok);
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!extra.isEmpty())
        conf.addCaCertificates(extra);
    QSslConfiguration::setDefaultConfiguration(conf);
    gTrustApplied = true;
    return ok;
}

// The texts of the update_keys value: a list when QSettings split it at its
// commas, one text otherwise (a copy written through QSettings quotes it).
QStringList updateKeyTexts(const QString &file)
{
    QSettings ini(file, QSettings::IniFormat);
    const QVariant v = ini.value(QStringLiteral("installation/update_keys"));
    const QString joined = v.type() == QVariant::StringList ? v.toStringList().join(QLatin1Char(',')) : v.toString();
    QStringList out;
    for (const QString &part : joined.split(QLatin1Char(','))) {
        const QString key = part.trimmed();
        if (!key.isEmpty())
            out << key;
    }
    return out;
}

// The 32 raw bytes of a key in strict base64; empty when it is none.
QByteArray decodeUpdateKey(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9+/]{43}=$"));
    if (!form.match(text).hasMatch())
        return QByteArray();
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding |
                                                                             QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32)
        return QByteArray();
    // A key whose last character carries bits beyond the 32 bytes is another
    // text of the same bytes; only the one canonical text is taken.
    if (decoded.decoded.toBase64() != text.toLatin1())
        return QByteArray();
    return decoded.decoded;
}

// Why a well-formed key of the file is refused (the curve check, which needs
// libcrypto), as the log says it; empty for a key that is good.
QString keyRefusal(const QString &file, const QString &text, const QByteArray &raw)
{
    const QString why = UpdateSignature::keyProblem(raw);
    if (why.isEmpty())
        return QString();
    return QStringLiteral("installation value \"update_keys\" in %1 holds \"%2\", which is refused: %3")
        .arg(file, text, why);
}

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

QString InstallSettings::engineRoot()
{
    QString root = value("engine_root");
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

QString InstallSettings::apiKey()
{
    return value("apikey");
}

QByteArray InstallSettings::passwordKey()
{
    // fromHex skips what is no digit; such a key would be another key.
    static const QRegularExpression hex(QStringLiteral("^(?:[0-9A-Fa-f]{2})+$"));
    const QString text = value("password_key");
    if (!hex.match(text).hasMatch())
        return QByteArray();
    return QByteArray::fromHex(text.toLatin1());
}

QStringList InstallSettings::problems(KeyCheck keyCheck)
{
    struct Rule {
        const char *key;
        const char *pattern;
        const char *form;
    };
    // A host may carry a port; the Apikey goes into a request header.
    static const Rule rules[] = {
        {"apikey", "^[\\x21-\\x7e]+$", "printable text without blanks"},
        {"password_key", "^[0-9A-Fa-f]{32}$", "32 hexadecimal digits (16 bytes)"},
        {"daemon_param", "^\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}$",
         "a GUID in braces"},
        {"api_host", "^[A-Za-z0-9.-]+(:[0-9]{1,5})?$", "a host name"},
        {"web_host", "^[A-Za-z0-9.-]+(:[0-9]{1,5})?$", "a host name"},
    };
    QStringList out;
    const QString file = filePath();
    for (const Rule &rule : rules) {
        const QString v = value(rule.key);
        if (v.isEmpty())
            out << QStringLiteral("installation value \"%1\" is missing in %2").arg(QLatin1String(rule.key), file);
        else if (!QRegularExpression(QLatin1String(rule.pattern)).match(v).hasMatch())
            out << QStringLiteral("installation value \"%1\" in %2 is not %3")
                       .arg(QLatin1String(rule.key), file, QLatin1String(rule.form));
    }
    for (const QString &key : updateKeyTexts(file)) {
        const QByteArray raw = decodeUpdateKey(key);
        if (raw.isEmpty()) {
            out << QStringLiteral("installation value \"update_keys\" in %1 holds \"%2\", which is no base64 "
                                  "Ed25519 public key of 32 bytes")
                       .arg(file, key);
            continue;
        }
        if (keyCheck == KeyCheck::Curve) {
            const QString refusal = keyRefusal(file, key, raw);
            if (!refusal.isEmpty())
                out << refusal;
        }
    }
    if (!adminPromptProgram().startsWith(QLatin1Char('/')))
        out << QStringLiteral("installation value \"admin_prompt\" in %1 is not an absolute path").arg(file);
    return out;
}

void InstallSettings::logProblems()
{
    // The curve check of the update keys needs libcrypto, which a start
    // leaves out; updateKeys() logs those refusals when the keys are first
    // relied on.
    for (const QString &problem : problems(KeyCheck::Form))
        QTLOG_ERROR(problem);
}

QString InstallSettings::daemonStartParam()
{
    return value("daemon_param");
}
QString InstallSettings::apiHost()
{
    return value("api_host");
}
QString InstallSettings::webHost()
{
    return value("web_host");
}
QString InstallSettings::adminPromptProgram()
{
    return value("admin_prompt", QStringLiteral("/usr/bin/osascript"));
}

QStringList InstallSettings::caFiles()
{
    QSettings ini(filePath(), QSettings::IniFormat);
    const QVariant v = ini.value(QStringLiteral("installation/ca_files"));
    QStringList files = v.type() == QVariant::StringList ? v.toStringList() : QStringList{v.toString()};
    files.removeAll(QString());
    return files;
}

QList<QByteArray> InstallSettings::updateKeys()
{
    const QString file = filePath();
    QList<QByteArray> keys;
    for (const QString &text : updateKeyTexts(file)) {
        const QByteArray key = decodeUpdateKey(text);
        if (key.isEmpty() || keys.contains(key))
            continue;
        const QString refusal = keyRefusal(file, text, key);
        if (refusal.isEmpty()) {
            keys << key;
            continue;
        }
        // Keys of no base64 form were logged at start; the refusals of the
        // curve check show here, each once in the life of the process.
        bool first = false;
        {
            QMutexLocker lock(&gRefusedMutex);
            if (!gRefusedLogged.contains(refusal)) {
                gRefusedLogged.insert(refusal);
                first = true;
            }
        }
        if (first)
            QTLOG_ERROR(refusal);
    }
    return keys;
}

bool InstallSettings::applyTlsTrust()
{
    QMutexLocker lock(&gTrustMutex);
    return applyTrustLocked();
}

bool InstallSettings::caFilesReadable()
{
    const QStringList files = caFiles();
    if (files.isEmpty())
        return true;
    bool ok = true;
    readCaFiles(files, &ok);
    return ok;
}

void InstallSettings::applyTlsTrustLater()
{
    QMutexLocker lock(&gTrustMutex);
    gTrustApplied = false;
}

void InstallSettings::ensureTlsTrust()
{
    QMutexLocker lock(&gTrustMutex);
    if (!gTrustApplied)
        applyTrustLocked();
}
