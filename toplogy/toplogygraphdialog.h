#ifndef TOPLOGYGRAPHDIALOG_H
#define TOPLOGYGRAPHDIALOG_H

#include "device.h"

#include <QDialog>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QPoint>
#include <QVariant>

class CloudApi;
class DeviceDetailViewManager;
class QLabel;
class QPushButton;
class TopologyView;
class ZelqControl;

namespace Ui {
class ToplogyGraphDialog;
}

// The network-map page of the group details: asks the engine for the group's
// edges, turns them (and the latest online nodes) into device records, shows
// them seven at a time around the own node and opens a device's details.
class ToplogyGraphDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ToplogyGraphDialog(QWidget *parent = nullptr);
    ~ToplogyGraphDialog() override;

    void showDiaglog();
    void processPageing();
    void updateUiElements();
    void reBounce();
    void retranslateImages();
    void viewDeviceDetails(const Device &device);
    void fadeoutAll();

    // Read access for the map's owner and for tests.
    TopologyView *topologyView() const { return m_view; }
    DeviceDetailViewManager *detailManager() const { return m_manager; }
    const QList<Device *> &shownDevices() const { return m_shown; }
    const QList<Device *> &deviceList() const { return m_devices; }
    const Device *ownDevice() const { return m_own; }
    const QJsonArray &onlineNodes() const { return m_onlineNodes; }
    int deviceCount() const { return m_deviceCount; }
    int pageCount() const { return m_pageCount; }
    int currentPage() const { return m_currentPage; }
    int imageState(int button) const { return m_imageStates[button]; }
    QWidget *pagePanel() const { return m_pagePanel; }
    QLabel *pageLabel() const { return m_pageLabel; }

    // A record built from one node of the engine's online list, or from one
    // edge of its edge list.
    static Device *deviceFromOnlineNode(const QJsonObject &node);
    static Device *deviceFromEdge(const QJsonObject &edge);

    // The group's members as the cloud lists them ("ip", "type"): the kind a
    // member declares is the one the device table shows, and the map shows
    // the same for the device of that virtual IP.
    void setGroupMembers(const QJsonArray &members);
    // The map's device type for a member's "type": 1 Android phone,
    // 2 iPhone, 3 Windows PC, 4 Mac, 5 Linux PC, any other a router.
    static int memberDeviceType(int memberType);

signals:
    void sig_zelqRequst(QString fun, QVariant params);

public slots:
    void slot_tinc_data_return(QString fun, QVariant data);
    void onViewDetailsOver(const Device &dev, bool modified);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void onNewData(const QList<Device *> &list);
    void onNodeClicked(int idx);
    void onNodeContextMenu(int idx, const QPoint &pos);
    void onMouseInNode(bool isIn, int idx);
    void on_btn_refresh_clicked();
    void btnClicked();

private:
    enum Button { PrevButton = 0, NextButton = 1, FirstButton = 2, LastButton = 3, ButtonCount = 4 };
    // Bits of a paging button's image-state word.
    enum ImageState { ImageNormal = 1, ImageHover = 2, ImageDisabled = 4 };

    QWidget *createPageBtnsAndLabelPanel();
    void handleEdges(const QVariant &data);
    void takeRecord(Device *device);
    // Forgets the previous group's own node and online nodes once the
    // current group is another one.
    void verifyGroup();

    TopologyView *m_view = nullptr;
    DeviceDetailViewManager *m_manager = nullptr;
    // Whether an edge reply has filled the device count yet.
    bool m_countShown = false;
    QList<Device *> m_shown;
    QList<Device *> m_devices;
    QPushButton *m_buttons[ButtonCount] = {};
    QLabel *m_pageLabel = nullptr;
    QWidget *m_pagePanel = nullptr;
    int m_imageStates[ButtonCount] = {ImageNormal, ImageNormal, ImageNormal, ImageNormal};
    int m_deviceCount = 0;
    int m_pageCount = 0;
    int m_currentPage = 1;
    ZelqControl *m_control = nullptr;
    CloudApi *m_cloud = nullptr;
    Device *m_own = nullptr;
    QJsonArray m_onlineNodes;
    // Device type by virtual IP, from the group's members.
    QHash<QString, int> m_memberTypes;
    QString m_groupId;
    bool m_groupKnown = false;
    Ui::ToplogyGraphDialog *ui = nullptr;
};

#endif // TOPLOGYGRAPHDIALOG_H
