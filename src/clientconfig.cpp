#include "clientconfig.h"

#include "qutils.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ClientConfig::ClientConfig(const QString &filePath)
{
    msSingleton = this;
    m_filePath = filePath.isEmpty() ? QUtils::getUserDataDir() + QStringLiteral("/vpnclient.ini") : filePath;
    // The file holds the account name and the enciphered password: create it
    // readable by its owner only, before QSettings writes it for the first time.
    const QByteArray native = QFile::encodeName(m_filePath);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    m_settings = new QSettings(m_filePath, QSettings::IniFormat);
    // Rewrite the file in place so it keeps the owner-only mode; a temporary
    // file and rename would bring the default mode back for a moment.
    m_settings->setAtomicSyncRequired(false);
}

ClientConfig::~ClientConfig()
{
    QMutexLocker lock(&m_mutex);
    delete m_settings;
    m_settings = nullptr;
}

void ClientConfig::writeBack()
{
    // The client's quit paths end the process at once, so a change must be on
    // disk before the call returns.
    m_settings->sync();
    QFile::setPermissions(m_filePath, QFile::ReadOwner | QFile::WriteOwner);
}

void ClientConfig::setConfig(const QString &key, QVariant value)
{
    QMutexLocker lock(&m_mutex);
    m_settings->setValue(key, value);
    writeBack();
}

QVariant ClientConfig::getConfig(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    return m_settings->value(key);
}

bool ClientConfig::contains(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    return m_settings->contains(key);
}

void ClientConfig::remove(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    m_settings->remove(key);
    writeBack();
}
