#ifndef DEVICEDETAILVIEWMANAGER_H
#define DEVICEDETAILVIEWMANAGER_H

#include "device.h"

#include <QList>
#include <QObject>
#include <QPointer>

class DeviceDetailView;
class DeviceDetailViewFrame;
class QWidget;

// Owner of one device-details popup: the details view inside its decorated
// frame. The view's title and logo go to the frame; its other signals leave
// as the manager's own.
class DeviceDetailViewManager : public QObject
{
    Q_OBJECT
public:
    DeviceDetailViewManager(QWidget *widget, QObject *parent = nullptr);
    ~DeviceDetailViewManager() override;

    void viewDeviceDetails(const Device &device, bool flag);
    void requestViewDeviceDetailsOver();
    void viewQoSDetails(const Device &device, bool flag);
    void viewQoSStatistics(const Device &device, bool flag);

    DeviceDetailView *view() const;
    DeviceDetailViewFrame *frame() const;

public slots:
    void raise();
    void onNewData(const QList<Device *> &data);
    void SetClipboardEnable(bool bClipboardHaveContent);
    void slotSetCloudStatus(bool bIsInCloud);

signals:
    void viewDetailsOver(const Device &dev, bool modified);
    void translateText(int idx, QString *text);
    void requestRouterImagePath(const QString &model, int imageRole, QString *imagePath);
    void sendFile(const Device &dev);
    void sendFolder(const Device &dev);
    void sendClipboard(const Device &dev);
    void signal_InternetChanged(bool online);

private:
    // The frame is a child of the page, and the view lies in the frame: both
    // may go with the page before a deferred deletion of the manager.
    QPointer<DeviceDetailView> m_view;
    QPointer<DeviceDetailViewFrame> m_frame;
    QWidget *m_widget = nullptr;
};

#endif // DEVICEDETAILVIEWMANAGER_H
