#ifndef CLIENTCONFIG_H
#define CLIENTCONFIG_H

#include "singleton.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

class QSettings;

// The client's own settings, vpnclient.ini in the user data folder. Used from
// the GUI thread, the engine controller's thread and the diagnosis thread, so
// every operation runs under one lock.
class ClientConfig : public QObject, public Singleton<ClientConfig>
{
public:
    explicit ClientConfig(const QString &filePath = QString());
    ~ClientConfig() override;

    void setConfig(const QString &key, QVariant value);
    QVariant getConfig(const QString &key);
    bool contains(const QString &key);
    void remove(const QString &key);

    QString filePath() const { return m_filePath; }

private:
    void writeBack();

    QString m_filePath;
    QSettings *m_settings = nullptr;
    QMutex m_mutex;
};

#endif // CLIENTCONFIG_H
