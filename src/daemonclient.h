#ifndef DAEMONCLIENT_H
#define DAEMONCLIENT_H

// Interim interface of the helper-daemon client; the real one replaces it.
#include "singleton.h"

#include <QObject>
#include <QString>

class DaemonClient : public QObject, public Singleton<DaemonClient>
{
    Q_OBJECT
public:
    explicit DaemonClient(QObject *parent = nullptr);
    ~DaemonClient() override;
    void startDaemon();

signals:
    void sig_deamonConnected();

public slots:
    void slot_deamonRequest(const QString &cmd);
};

#endif // DAEMONCLIENT_H
