#ifndef TOPOLOGYNODE_H
#define TOPOLOGYNODE_H

#include <QEasingCurve>
#include <QFont>
#include <QGraphicsItem>
#include <QObject>
#include <QPainterPath>
#include <QString>
#include <QTimeLine>
#include <QTimer>

class QFontMetricsF;
class QPaintDevice;
class QGraphicsScene;
class QKimraTopoNodePaintStrategy;
class TopologyEdge;
class TopologyView;
class TimeOutPanel;

// Model name of the mesh router whose picture carries the mesh hop number.
extern const char *const kMeshRouterModel;

// One device on the network map: draws the device's picture, status icons and
// label, knows its place on the ring as an angle and a radius and animates that
// place and its scale. The view samples the animation through animFrame().
class TopologyNode : public QObject, public QGraphicsItem
{
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)
public:
    enum NodeFlag {
        LocalHost = 0x1,
        Gateway = 0x2, // the own node, drawn at the centre
        Online = 0x4,
        VirtualMachine = 0x8,
        Blocked = 0x10,
        Turbo = 0x100,
        Repeater = 0x200,
    };
    enum State { StateNew = 0, StateAdded = 1, StateRemoved = 3 };

    // Ring radius, and the height above which node pictures are scaled down.
    static constexpr double RingRadius = 208;
    static constexpr int MaxImageHeight = 68;

    TopologyNode();
    ~TopologyNode() override;

    void addToView(TopologyView *view, double angle, double radius, int delay);
    // The same in the time-out panel's scene; the node shows there whatever
    // the map's flags say.
    void addTimeoutPanelToView(TimeOutPanel *panel, double angle, double radius, int delay);
    void delFromView(TopologyView *view);
    double setAngleAnimTo(double angle);
    bool animFrame();
    void reBounce();
    void SetCloudBtnChecked(bool checked);
    void setDevCount(int count);
    void preparePaintStrategy();
    void updateShapeCache();
    void paintSubIcons(QPainter *painter, const QRectF &r);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // The picture painting draws, with or without the pointer over the node.
    QString paintImagePath(bool mouseOver) const;
    // The label as drawn in a rectangle of the given width.
    static QString elideLabel(const QString &label, const QFontMetricsF &metrics, qreal width);
    // Where painting draws the label, in the node's coordinates, for a
    // painter whose font is `base` on `device`; empty when none is drawn.
    QRectF labelRect(const QFont &base, QPaintDevice *device) const;
    // A node picture as drawn: scaled to MaxImageHeight when taller.
    static QPixmap nodePixmap(const QString &path);
    // The rectangle of a picture of that size centred on the origin.
    static QRectF centredRect(const QSize &size);
    // Back to the state of a new node, for reuse by the view.
    void resetForReuse();

    int nodeFlags() const { return m_flags; }
    void setNodeFlags(int flags);
    void setNodeFlag(int flag, bool on);
    int nodeType() const { return m_type; }
    void setNodeType(int type);
    const QString &label() const { return m_label; }
    void setLabel(const QString &label) { m_label = label; }
    const QString &model() const { return m_model; }
    void setModel(const QString &model) { m_model = model; }
    const QString &deviceName() const { return m_deviceName; }
    void setDeviceName(const QString &name) { m_deviceName = name; }
    int hop() const { return m_hop; }
    void setHop(int hop) { m_hop = hop; }
    const QString &nodeId() const { return m_nodeId; }
    void setNodeId(const QString &id) { m_nodeId = id; }
    int devCount() const { return m_devCount; }
    int state() const { return m_state; }
    TopologyEdge *edge() const { return m_edge; }
    QKimraTopoNodePaintStrategy *paintStrategy() const { return m_strategy; }
    TopologyView *view() const { return m_view; }
    TimeOutPanel *panel() const { return m_panel; }
    double startAngle() const { return m_startAngle; }
    double targetAngle() const { return m_targetAngle; }
    double radius() const { return m_radius; }
    bool cloudBtnChecked() const { return m_cloudBtnChecked; }
    QTimeLine &scaleTimeLine() { return m_scaleLine; }
    QTimeLine &angleTimeLine() { return m_angleLine; }
    QTimer &delayTimer() { return m_delayTimer; }
    QTimer &panelTimer() { return m_panelTimer; }

signals:
    void clicked(TopologyNode *node);
    void contextMenu(TopologyNode *node, QPoint pos);
    void mouseInNode(bool isIn, TopologyNode *node);

protected:
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent *event) override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent *event) override;
    void dropEvent(QGraphicsSceneDragDropEvent *event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;

protected slots:
    void slot_DelayAddTimeout();
    void slot_PanelAddTimeout();

private:
    // The label's rectangle as last measured, with what it was measured for.
    struct LabelCache {
        bool valid = false;
        QString label;
        QFont font;
        int dpi = 0;
        QRectF bounds;
        QRectF rect;
    };

    QString powerlineImagePath(int role) const;
    // Where the label's baseline starts, for a text of that width.
    static QPointF labelBaseline(const QRectF &r, qreal textWidth);
    void placeInScene(QGraphicsScene *target, double angle, double radius, QTimer &timer, int delay);

    int m_flags = 0;
    int m_type = 24;
    QString m_label;
    QString m_model;
    QString m_deviceName;
    int m_hop = 0;
    QPainterPath m_shapeCache;
    bool m_cloudBtnChecked = false;
    QKimraTopoNodePaintStrategy *m_strategy = nullptr;
    TopologyView *m_view = nullptr;
    TimeOutPanel *m_panel = nullptr;
    QString m_nodeId;
    int m_devCount = 0;
    int m_state = StateNew;
    TopologyEdge *m_edge;
    QTimer m_delayTimer;
    QTimer m_panelTimer;
    QEasingCurve m_bounceCurve{QEasingCurve::OutBack};
    QTimeLine m_scaleLine{1000};
    QTimeLine m_angleLine{1000};
    double m_startAngle = 0;
    double m_targetAngle = 0;
    double m_radius = 0;
    mutable LabelCache m_labelCache;
};

#endif // TOPOLOGYNODE_H
