/*
 * Declares the engine controller as a QObject singleton, through which requests and replies pass
 * as a function name with a QVariant.
 */
#ifndef ZELQCONTROL_H
#define ZELQCONTROL_H

// Interim interface of the engine controller; the real one replaces it.
#include "singleton.h"

#include <QObject>
#include <QString>
#include <QVariant>

// QObject has to stay the first base class, because moc requires it.
class ZelqControl : public QObject, public Singleton<ZelqControl>
{
    Q_OBJECT
public:
    explicit ZelqControl(QObject *parent = nullptr);
    ~ZelqControl() override;

    QString getZelqConfigPath();
    QString getConfValue(const QString &key);
    void initZelqConf();
    QString getZelqdVersion();

signals:
    void sig_tinc_data_return(QString fun, QVariant data);
    void sig_daemonRequest(const QString &cmd);

public slots:
    void slot_zelqRequest(QString fun, QVariant params);
};

#endif // ZELQCONTROL_H
