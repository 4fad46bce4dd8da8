#include "topologyedge.h"

#include "imagepath.h"
#include "topologynode.h"
#include "topologyview.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace {

// Where along the line, from its node to the far end, the latency stands.
constexpr qreal kLatencyAlong = 0.35;

// The bounding range of one coordinate: a small band around the middle when the
// line hardly extends that way, otherwise from the node to the far end.
void edgeRange(qreal end, qreal limit, qreal halfBand, qreal &from, qreal &to)
{
    if (std::abs(end) < limit) {
        const qreal middle = std::trunc(end / 2);
        from = middle - halfBand;
        to = middle + halfBand;
    } else {
        from = 0;
        to = end;
    }
}

} // namespace

TopologyEdge::TopologyEdge(TopologyNode *start, TopologyNode *end)
    : QGraphicsItem(start ? static_cast<QGraphicsItem *>(start) : nullptr), m_start(start), m_end(end)
{
    setZValue(-100);
}

TopologyEdge::~TopologyEdge() = default;

void TopologyEdge::SetEndNode(TopologyNode *end)
{
    prepareGeometryChange();
    m_end = end;
}

void TopologyEdge::SetStartAndEndNode(TopologyNode *start, TopologyNode *end)
{
    prepareGeometryChange();
    m_start = start;
    m_end = end;
}

void TopologyEdge::SetCloudBtnChecked(bool checked)
{
    m_cloudBtnChecked = checked;
}

void TopologyEdge::setEdgeFlag(int flag, bool on)
{
    if (on)
        m_flags |= flag;
    else
        m_flags &= ~flag;
}

QPointF TopologyEdge::farEnd() const
{
    if (m_cloudBtnChecked && (m_flags & LocalHost) && m_end)
        return mapFromScene(m_end->scenePos());
    if (m_end)
        return m_end->pos();
    if (m_start)
        return -m_start->pos();
    return QPointF();
}

QRectF TopologyEdge::boundingRect() const
{
    const QPointF end = farEnd();
    qreal x0, x1, y0, y1;
    edgeRange(end.x(), 16, 8, x0, x1);
    edgeRange(end.y(), 13, 6, y0, y1);
    return QRectF(QPointF(x0, y0), QPointF(x1, y1)).normalized();
}

QRectF TopologyEdge::calSignalPixmapRect() const
{
    if (!(m_flags & Wireless))
        return QRectF(0, 0, 0, 0);
    QPixmap signal;
    const QString path = getWirelessSignalImagePath((m_flags & Online) ? m_latency : 0, QStringLiteral("png"));
    if (!path.isEmpty())
        signal.load(path);
    const QRectF r = boundingRect();
    const int w = signal.width();
    const int h = signal.height();
    return QRectF(r.x() + r.width() / 2 - w / 2, r.y() + r.height() / 2 - h / 2, w, h);
}

QPainterPath TopologyEdge::shape() const
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(farEnd());
    path.addRect(calSignalPixmapRect());
    return path;
}

void TopologyEdge::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const bool online = m_flags & Online;
    QColor colour;
    if ((m_flags & LocalHost) || m_type == 0)
        colour = online ? QColor(83, 166, 73) : QColor(206, 1, 0);
    else
        colour = online ? QColor(13, 0, 255) : QColor(13, 0, 255, 70);
    Qt::PenStyle style = Qt::SolidLine;
    if (!online)
        style = Qt::DashDotDotLine;
    else if (m_flags & Wireless)
        style = Qt::DotLine;
    painter->setPen(QPen(QBrush(colour), 2, style, Qt::RoundCap, Qt::RoundJoin));

    if (!m_start)
        return;
    QPointF end = farEnd();
    if (m_cloudBtnChecked && (m_flags & LocalHost) && m_end)
        end.ry() -= 29;
    // While the node overshoots during its bounce the line still ends on the
    // centre; while it grows from small it ends short and grows with it.
    const qreal s = parentItem() ? parentItem()->scale() : scale();
    if (s > 1)
        end /= s;
    // The line stops short of the labels it would cross: its own node's
    // (for a node above the centre) and the centre node's (for one below).
    QVector<QPair<qreal, qreal>> pieces{{0, 1}};
    for (const QRectF &label : labelRects(painter))
        pieces = leaveOut(pieces, end, label.adjusted(-3, -3, 3, 3)); // room for the round caps
    for (const QPair<qreal, qreal> &piece : qAsConst(pieces))
        painter->drawLine(end * piece.first, end * piece.second);

    if (m_type == 0 && (m_flags & KeepRefresh)) {
        // The resources hold no such picture: then nothing is drawn.
        const QPixmap refresh(QStringLiteral(":/map/others/KeepRefresh.png"));
        if (!refresh.isNull()) {
            const QPointF centre = boundingRect().center();
            painter->drawPixmap(QPointF(centre.x() - refresh.width() / 2.0, centre.y() - refresh.height() / 2.0),
                                refresh);
        }
    }

    if (m_flags & Centre)
        return;
    const QString text = latencyText();
    if (m_type != 0 && !text.isEmpty()) {
        const QFontMetricsF metrics(painter->font(), painter->device());
        painter->drawText(latencyBaseline(end, metrics.horizontalAdvance(text), metrics.ascent(), metrics.descent()),
                          text);
    }
}

QString TopologyEdge::latencyText() const
{
    // The engine gives -1 for a node it has no round trip for yet: that is no
    // latency, and "-1 ms" would read as one.
    if (m_latency < 0)
        return QString();
    return QCoreApplication::translate("TopologyEdge", "%1 ms").arg(m_latency);
}

QPointF TopologyEdge::latencyBaseline(const QPointF &end, qreal width, qreal ascent, qreal descent)
{
    // The text's box stands beside the line, never across it: moved along
    // the line's normal (the side above it, or right of an upright line) by
    // half its extent that way, plus a small gap. It stands a little nearer
    // the node than the middle, where the links of neighbours on the ring
    // are farther apart, so that their texts do not run into each other.
    const QPointF along = end * kLatencyAlong;
    const qreal length = std::hypot(end.x(), end.y());
    QPointF normal(0, -1);
    if (length > 0) {
        normal = QPointF(-end.y() / length, end.x() / length);
        if (normal.y() > 0 || (normal.y() == 0 && normal.x() < 0))
            normal = -normal;
    }
    const qreal height = ascent + descent;
    const qreal reach = std::abs(normal.x()) * width / 2 + std::abs(normal.y()) * height / 2 + 3;
    const QPointF centre = along + normal * reach;
    return QPointF(centre.x() - width / 2, centre.y() - height / 2 + ascent);
}

QList<QRectF> TopologyEdge::labelRects(QPainter *painter) const
{
    QList<QRectF> labels;
    const QRectF own = m_start->labelRect(painter->font(), painter->device());
    if (!own.isEmpty())
        labels << own;
    if (TopologyView *view = m_start->view()) {
        for (TopologyNode *node : view->nodeList()) {
            if (node != m_start && node->radius() == 0 && node->scene() == scene()) {
                const QRectF centre = node->labelRect(painter->font(), painter->device());
                if (!centre.isEmpty())
                    labels << mapRectFromItem(node, centre);
                break;
            }
        }
    }
    return labels;
}

QVector<QPair<qreal, qreal>> TopologyEdge::leaveOut(const QVector<QPair<qreal, qreal>> &pieces, const QPointF &end,
                                                    const QRectF &rect)
{
    // The part of the line from the origin to `end` inside the rectangle, as
    // a range of the line's parameter (Liang-Barsky).
    qreal in = 0, out = 1;
    const qreal p[4] = {-end.x(), end.x(), -end.y(), end.y()};
    const qreal q[4] = {-rect.left(), rect.right(), -rect.top(), rect.bottom()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return pieces;
        } else if (p[i] < 0) {
            in = std::max(in, q[i] / p[i]);
        } else {
            out = std::min(out, q[i] / p[i]);
        }
    }
    if (in >= out)
        return pieces;
    QVector<QPair<qreal, qreal>> left;
    for (const QPair<qreal, qreal> &piece : pieces) {
        if (piece.second <= in || piece.first >= out) {
            left << piece;
            continue;
        }
        if (piece.first < in)
            left << qMakePair(piece.first, in);
        if (piece.second > out)
            left << qMakePair(out, piece.second);
    }
    return left;
}
