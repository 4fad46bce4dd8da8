#include "core/clientconfig.h"

#include "core/qutils.h"
#include "core/simpleqtlogger.h"

#include <QFile>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A settings object of its own for each call, made and dropped under the
// store's lock in the calling thread: one QSettings shared by threads would
// also flush itself later from the GUI thread's event loop, outside the lock.
struct IniFile : QSettings {
    explicit IniFile(const QString &path) : QSettings(path, QSettings::IniFormat)
    {
        // Write through a temporary file and rename where the folder allows
        // it, otherwise in place.
        setAtomicSyncRequired(false);
    }
};

// A copy that shares no data with the caller or with QSettings' cache of the
// file, which lives on across calls and threads.
QVariant unshared(const QVariant &value)
{
    if (value.userType() == QMetaType::QString) {
        const QString text = value.toString();
        return QVariant(QString(text.constData(), text.size()));
    }
    if (value.userType() == QMetaType::QStringList) {
        QStringList list;
        for (const QString &text : value.toStringList())
            list.append(QString(text.constData(), text.size()));
        return QVariant(list);
    }
    return value;
}

} // namespace

ClientConfig::ClientConfig(const QString &filePath)
{
    msSingleton = this;
    m_filePath = filePath.isEmpty() ? QUtils::getUserDataDir() + QStringLiteral("/vpnclient.ini") : filePath;
    std::lock_guard<std::mutex> lock(m_mutex);
    makePrivate();
}

ClientConfig::~ClientConfig() = default;

void ClientConfig::makePrivate()
{
    // The file holds the account name and the enciphered password: it is
    // created readable by its owner only before anything is written into it
    // (QSettings would create it with the default mode), and a file left with
    // a wider mode is narrowed. A rewrite keeps the mode of the file it
    // replaces.
    const QByteArray native = QFile::encodeName(m_filePath);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
}

void ClientConfig::reportWrite(int status, const QString &key)
{
    if (status != QSettings::NoError)
        QTLOG_ERROR(QStringLiteral("cannot save the setting %1 to %2").arg(key, m_filePath));
}

void ClientConfig::setConfig(const QString &key, QVariant value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    makePrivate();
    IniFile ini(m_filePath);
    ini.setValue(QString(key.constData(), key.size()), unshared(value));
    ini.sync();
    reportWrite(ini.status(), key);
}

QVariant ClientConfig::getConfig(const QString &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    IniFile ini(m_filePath);
    QVariant value = ini.value(key);
    // The file holds text; a value this process wrote a moment ago comes back
    // the same way as after a restart.
    const int type = value.userType();
    if (value.isValid() && type != QMetaType::QString && type != QMetaType::QStringList &&
        type != QMetaType::QByteArray && value.canConvert<QString>())
        value = QVariant(value.toString());
    return unshared(value);
}

bool ClientConfig::contains(const QString &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    IniFile ini(m_filePath);
    return ini.contains(key);
}

void ClientConfig::remove(const QString &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    makePrivate();
    IniFile ini(m_filePath);
    ini.remove(key);
    ini.sync();
    reportWrite(ini.status(), key);
}
