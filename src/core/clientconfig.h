#ifndef CLIENTCONFIG_H
#define CLIENTCONFIG_H

#include "core/singleton.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <mutex>

// The client's own settings, vpnclient.ini in the user data folder. Used from
// the GUI thread, the engine controller's thread and the diagnosis thread, so
// every operation runs under one lock. Every change is on disk when the call
// returns: the client's quit paths end the process at once.
class ClientConfig : public QObject, public Singleton<ClientConfig>
{
public:
    explicit ClientConfig(const QString &filePath = QString());
    ~ClientConfig() override;

    void setConfig(const QString &key, QVariant value);
    // The stored value as text; an invalid variant when the key is absent.
    QVariant getConfig(const QString &key);
    bool contains(const QString &key);
    void remove(const QString &key);

    QString filePath() const { return m_filePath; }

private:
    void makePrivate();
    void reportWrite(int status, const QString &key);

    QString m_filePath;
    // A standard mutex rather than QMutex: thread checkers see through it.
    std::mutex m_mutex;
};

#endif // CLIENTCONFIG_H
