#ifndef TOPOLOGYEDGE_H
#define TOPOLOGYEDGE_H

#include <QGraphicsItem>
#include <QList>
#include <QPainterPath>
#include <QPair>
#include <QString>
#include <QVector>

class TopologyNode;

// The line from a map node to the centre of the map. It is a child item of its
// node, so it moves and scales with it; colour and pen style show whether the
// device is online and whether its link is a confirmed direct one.
class TopologyEdge : public QGraphicsItem
{
public:
    enum EdgeFlag {
        Online = 0x1,
        LocalHost = 0x2,
        Wireless = 0x4, // the link is not confirmed as direct
        Centre = 0x8,
        KeepRefresh = 0x10, // the time-out panel's Internet edge
    };

    TopologyEdge(TopologyNode *start, TopologyNode *end);
    ~TopologyEdge() override;

    void SetEndNode(TopologyNode *end);
    void SetStartAndEndNode(TopologyNode *start, TopologyNode *end);
    void SetCloudBtnChecked(bool checked);
    QRectF calSignalPixmapRect() const;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    int edgeFlags() const { return m_flags; }
    void setEdgeFlags(int flags) { m_flags = flags; }
    void setEdgeFlag(int flag, bool on);
    int edgeType() const { return m_type; }
    void setEdgeType(int type) { m_type = type; }
    int latency() const { return m_latency; }
    void setLatency(int latency) { m_latency = latency; }
    const QString &signalText() const { return m_signalText; }
    void setSignalText(const QString &text) { m_signalText = text; }
    const QString &linkRateText() const { return m_linkRateText; }
    void setLinkRateText(const QString &text) { m_linkRateText = text; }
    TopologyNode *startNode() const { return m_start; }
    TopologyNode *endNode() const { return m_end; }

    // The far end of the line in the edge's own coordinates.
    QPointF farEnd() const;
    // The geometry follows the node's position; the node announces each move.
    void geometryChanged() { prepareGeometryChange(); }

    // The latency as drawn beside the line, with its unit.
    QString latencyText() const;
    // Where the latency text's baseline starts beside a line from the
    // origin to `end`, for a text of that size.
    static QPointF latencyBaseline(const QPointF &end, qreal width, qreal ascent, qreal descent);

private:
    // The labels the line may cross: its own node's and the centre node's,
    // in the edge's coordinates.
    QList<QRectF> labelRects(QPainter *painter) const;
    // The pieces (ranges of the line's parameter, 0 at the origin and 1 at
    // `end`) of a line from the origin to `end` left outside `rect`.
    static QVector<QPair<qreal, qreal>> leaveOut(const QVector<QPair<qreal, qreal>> &pieces, const QPointF &end,
                                                 const QRectF &rect);

    int m_flags = 0;
    int m_type = 24;
    int m_latency = 0;
    QString m_signalText;
    QString m_linkRateText;
    TopologyNode *m_start;
    TopologyNode *m_end;
    bool m_cloudBtnChecked = false;
};

#endif // TOPOLOGYEDGE_H
