#ifndef FORMNETWORKTRAFFIC_H
#define FORMNETWORKTRAFFIC_H

#include <QString>
#include <QWidget>

class QHideEvent;
class QResizeEvent;
class QShowEvent;
class ZelqTrafficClientModel;

namespace Ui {
class FormNetworkTraffic;
}

// A traffic view: a received/sent legend with the bytes moved since the
// previous update and the rate graph below, both fed by one client model.
class FormNetworkTraffic : public QWidget
{
    Q_OBJECT
public:
    explicit FormNetworkTraffic(QWidget *parent = nullptr);
    ~FormNetworkTraffic() override;

    void setClientModel(ZelqTrafficClientModel *model);
    void setTrafficGraphRange(int mins);

    static QString formatBytes(quint64 bytes);
    static QString formatDurationStr(int secs);

public slots:
    void updateTrafficStats(quint64 totalBytesIn, quint64 totalBytesOut);

protected slots:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    Ui::FormNetworkTraffic *ui = nullptr;
    ZelqTrafficClientModel *m_clientModel = nullptr;
    quint64 m_lastBytesOut = 0;
    quint64 m_lastBytesIn = 0;
};

#endif // FORMNETWORKTRAFFIC_H
