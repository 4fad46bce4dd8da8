#ifndef TOPOLOGYVIEW_H
#define TOPOLOGYVIEW_H

#include "device.h"

#include <QGraphicsView>
#include <QList>
#include <QMap>
#include <QSet>
#include <QTimer>

class TopologyEdge;
class TopologyNode;

// Process-wide map flags: 0x1 lets nodes show once their start delay ends,
// 0x100 marks the internet as offline.
extern int sMapFlags;

// The network map: one page of devices drawn as a star, the own node in the
// middle and the other devices and an Internet node on an ellipse around it.
// Node items are kept across updates, matched by node id, and recycled.
class TopologyView : public QGraphicsView
{
    Q_OBJECT
public:
    explicit TopologyView(QWidget *parent = nullptr);
    ~TopologyView() override;

    // The map's view settings on a view, and a new scene for it (a child of
    // the view) with the map's rectangle and no item index.
    static QGraphicsScene *prepareMapView(QGraphicsView *view);

    void onNewData(const QList<Device *> &devices);
    void onInternetStateChanged(bool online);
    int getNodeFlag(QString nodeId, bool &found);

    const QList<TopologyNode *> &nodeList() const { return m_nodes; }
    QTimer *animTimer() { return &m_animTimer; }
    TopologyNode *internetNode() const { return m_internetNode; }
    TopologyEdge *internetEdge() const { return m_internetEdge; }
    const QSet<TopologyNode *> &recycleSet() const { return m_recycle; }
    const QList<TopologyNode *> &ownedNodes() const { return m_owned; }
    bool repaintTimerRunning() const { return m_repaintTimerId != 0; }
    const QMap<QString, bool> &extenderAddresses() const { return m_extenderIps; }
    // A node given back by TopologyNode::delFromView.
    void recycleNode(TopologyNode *node) { m_recycle.insert(node); }

    // Kept with the class; nothing in the client calls them.
    void onTurboStateChanged(Device *device, QString ip, bool on, int type);
    void otherDevCountChanged(Device *device, int count, bool show);
    void clearTurboOnlineIp();
    int getDeviceType(QString ip);
    void hideAllNodes();
    int getNodeFromMac(const QList<TopologyNode *> &nodes, const QString &mac);
    int parseDeivceSignalLevel(const Device &device);
    int parseDeivceSignalLevel2(const Device &device);
    void verifyRouterRefreshTimer();
    void setCurrentAdapterId(int id);
    void setNeedGetLastModal(int need);
    void removeAdapterId(int id);
    QString translateText(int idx, const QString &text);
    void positionItems();

signals:
    void nodeClicked(int idx);
    void nodeContextMenu(int idx, QPoint pos);
    void mouseInNode(bool isIn, int idx);
    void turboStateOffline(QString strIp);
    void bonjourTypeChanged(Device dev);
    void requestStoreExtender(QString ips);
    void translateText(int idx, QString *text);

public slots:
    void SetCloudBtnChecked(bool bCloudBtnChecked);

protected slots:
    void slot_animTimout();

protected:
    void timerEvent(QTimerEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void onNodeClicked(TopologyNode *node);
    void onNodeContextMenu(TopologyNode *node, QPoint pos);
    void onMouseInNode(bool isIn, TopologyNode *node);

private:
    TopologyNode *getNewNode();
    void itemsFromDevice(TopologyNode *node, TopologyEdge *edge, Device *device);
    QString verifyNodeName(const Device &device);
    void verifyEdgeTooltip(TopologyEdge *edge);
    void verifyInternetNodeEdge();
    void retranslateUi();
    void applyTurboTables(Device *device);
    void updateExtenderAddresses(const Device &device);
    void setInternetNodeVisible(bool visible);

    QList<TopologyNode *> m_nodes;
    QMap<QString, bool> m_extenderIps;
    QGraphicsScene *m_scene = nullptr;
    TopologyNode *m_internetNode = nullptr;
    TopologyEdge *m_internetEdge = nullptr;
    int m_repaintTimerId = 0;
    QTimer m_animTimer;
    QSet<TopologyNode *> m_recycle;
    QList<TopologyNode *> m_owned;
    QMap<QString, int> m_turboIps;
    QMap<QString, int> m_typeIps;
    QMap<int, QString> m_adapters;
    int m_currentAdapterId = -1;
    bool m_needLastModal = false;
    bool m_singleLocalHost = false;
    bool m_cloudBtnChecked = false;
};

#endif // TOPOLOGYVIEW_H
