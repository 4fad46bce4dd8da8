#ifndef APPDOUBLES_H
#define APPDOUBLES_H

// Stand-ins for the engine controller and the helper-daemon client: they take
// the singleton places and record what reaches their slots (the application
// object connects by signature, so these slots are the ones it reaches).
#include "engine/daemonclient.h"
#include "engine/zelqcontrol.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QVariant>

#include <functional>

class RecordingEngine : public ZelqControl
{
    Q_OBJECT
public:
    using ZelqControl::ZelqControl;

    QStringList requests() const
    {
        QMutexLocker lock(&mutex);
        return received;
    }
    QVariantList params() const
    {
        QMutexLocker lock(&mutex);
        return receivedParams;
    }
    // Like the controller, report "stop" at once when asked to stop.
    void setReplyToStop(bool reply)
    {
        QMutexLocker lock(&mutex);
        replyToStop = reply;
    }
    std::function<void(const QString &)> onRequest;

public slots:
    void slot_zelqRequest(QString fun, QVariant params)
    {
        bool reply = false;
        {
            QMutexLocker lock(&mutex);
            received.append(fun);
            receivedParams.append(params);
            reply = replyToStop;
        }
        if (onRequest)
            onRequest(fun);
        if (reply && fun == QLatin1String("stop"))
            emit sig_tinc_data_return(QStringLiteral("stop"), 0);
    }

private:
    mutable QMutex mutex;
    QStringList received;
    QVariantList receivedParams;
    bool replyToStop = false;
};

class RecordingDaemon : public DaemonClient
{
    Q_OBJECT
public:
    using DaemonClient::DaemonClient;
    QStringList commands;
    std::function<void(const QString &)> onCommand;

public slots:
    void slot_deamonRequest(const QString &cmd)
    {
        commands.append(cmd);
        if (onCommand)
            onCommand(cmd);
    }
};

#endif // APPDOUBLES_H
