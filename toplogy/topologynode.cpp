/*
 * Draws one device on the map with its picture, label and small icons, and moves it along an
 * ellipse around the centre. Placing a node hides it and starts a delay timer; the timer's slot
 * shrinks it, starts the growing time line and wakes the owner's frame timer. Each call of
 * animFrame turns the two time lines into a scale and a position. Flags and type choose the
 * pictures, so changing them also changes the bounds. The link to the centre is a child item that
 * derives its geometry from the node's position and asks the node where its label stands.
 */
#include "topologynode.h"

#include "imagepath.h"
#include "qkimratoponodepaintstrategy.h"
#include "topologyedge.h"
#include "topologyview.h"
#include "ui/widgets/timeoutpanel.h"

#include <QBitmap>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneMouseEvent>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QRegion>
#include <QStandardPaths>
#include <QStyleOptionGraphicsItem>

#include <cmath>
#include <functional>

const char *const kMeshRouterModel = "ZM100";

namespace {

const QString kPng = QStringLiteral("png");

// Passed as a plain number to the image path functions to choose the variant of a picture.
enum Role { RoleNormal = 0, RoleSelected = 1, RoleOffline = 2 };

// Pictures of the resources never change while the program runs, so they are
// looked up under their own key: drawing a node and asking its bounds happen
// many times a frame, and QPixmap::load reads the file's time (and with it
// the time zone) for its cache key on every call. Files on disk still go
// through QPixmap::load, which notices when they change.
QPixmap cachedResource(const QString &key, const std::function<QPixmap()> &make)
{
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = make();
    // A picture that failed to load is not stored, so the next request tries again.
    if (!pixmap.isNull())
        QPixmapCache::insert(key, pixmap);
    return pixmap;
}

bool isResource(const QString &path)
{
    return path.startsWith(QLatin1Char(':'));
}

QPixmap loadPixmap(const QString &path)
{
    if (path.isEmpty())
        return QPixmap();
    auto load = [&path] {
        QPixmap pixmap;
        pixmap.load(path);
        return pixmap;
    };
    // The prefix keeps these full-size pictures apart from those of nodePixmap, which may be
    // stored under the same path with a reduced height.
    if (isResource(path))
        return cachedResource(QStringLiteral("zelq-map:") + path, load);
    return load();
}

// A name used as part of a file path must stay one plain file-name part.
bool isPlainFileName(const QString &name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1String(".."));
}

} // namespace

TopologyNode::TopologyNode() : QObject(nullptr), QGraphicsItem(nullptr)
{
    setAcceptDrops(true);
    setAcceptHoverEvents(true);
    setFlag(QGraphicsItem::ItemIsSelectable);
    // The edge takes this node as its parent item and is deleted with it, so the destructor leaves
    // it alone. Without an end node its line runs to the origin of the node's parent coordinates,
    // the centre of the map.
    m_edge = new TopologyEdge(this, nullptr);
    // Child items are drawn above their parent by default; the flag puts the line beneath the
    // node's picture.
    m_edge->setFlags(QGraphicsItem::ItemStacksBehindParent);
    m_delayTimer.setSingleShot(true);
    connect(&m_delayTimer, &QTimer::timeout, this, &TopologyNode::slot_DelayAddTimeout);
    m_panelTimer.setSingleShot(true);
    connect(&m_panelTimer, &QTimer::timeout, this, &TopologyNode::slot_PanelAddTimeout);
    m_scaleLine.setEasingCurve(m_bounceCurve);
    // The glide runs at an even pace (the time line's default eases in and out).
    m_angleLine.setEasingCurve(QEasingCurve::Linear);
    setZValue(100);
}

TopologyNode::~TopologyNode()
{
    delete m_strategy;
    m_strategy = nullptr;
}

void TopologyNode::placeInScene(QGraphicsScene *target, double angle, double radius, QTimer &timer, int delay)
{
    // Adding a node that already stands in the scene changes only its data.
    if (scene() != target) {
        if (scene())
            scene()->removeItem(this);
        target->addItem(this);
    }
    // With both angles equal the node stands still whatever the angle line's value is: for 90
    // degrees, 90 + (90 - 90) * value stays 90. The position itself is first set by animFrame.
    m_startAngle = angle;
    m_targetAngle = angle;
    m_radius = radius;
    m_state = StateAdded;
    timer.start(delay);
    hide();
}

void TopologyNode::addToView(TopologyView *view, double angle, double radius, int delay)
{
    m_view = view;
    placeInScene(view->scene(), angle, radius, m_delayTimer, delay);
}

void TopologyNode::addTimeoutPanelToView(TimeOutPanel *panel, double angle, double radius, int delay)
{
    m_panel = panel;
    placeInScene(panel->scene(), angle, radius, m_panelTimer, delay);
}

void TopologyNode::delFromView(TopologyView *view)
{
    // Stopped first, so that a pending timeout cannot show the node again after its removal.
    m_delayTimer.stop();
    // The node is still used below, so recycleNode has to keep it alive.
    view->recycleNode(this);
    // Only a node that stands in the view's scene is taken out of it.
    if (scene() && scene() == view->scene())
        view->scene()->removeItem(this);
    m_state = StateRemoved;
    m_scaleLine.stop();
    m_angleLine.stop();
    delete m_strategy;
    m_strategy = nullptr;
    hide();
}

// Returns how far the target moved, in degrees and without sign. Angles are not wrapped: going
// from 350 to 10 glides back through 340 degrees instead of forward through 20.
double TopologyNode::setAngleAnimTo(double angle)
{
    const double turn = std::abs(m_targetAngle - angle);
    // A new glide starts from the angle reached so far, so the node does not jump. Halfway from 0
    // to 90, a new target of 180 starts at 45 and returns 90. The value must be read before the
    // time line restarts, which sets it back to the beginning.
    m_startAngle = m_startAngle + (m_targetAngle - m_startAngle) * m_angleLine.currentValue();
    m_targetAngle = angle;
    m_angleLine.stop();
    m_angleLine.start();
    // The radius changes at once, without a glide. Edges recognise the centre node by radius 0, so
    // a node turned this way no longer counts as the centre.
    m_radius = RingRadius;
    return turn;
}

// Returns whether either time line still runs, which tells the caller if more frames are needed.
bool TopologyNode::animFrame()
{
    setScale(m_scaleLine.currentValue());
    const double angle = m_startAngle + (m_targetAngle - m_startAngle) * m_angleLine.currentValue();
    const double radians = angle * 3.141592653589793 / 180;
    // The ellipse is a little over half as high as it is wide, and y grows downwards: with radius
    // 100, 0 degrees gives (100, 0) and 90 degrees gives about (0, 53), below the centre.
    QPointF position(m_radius * std::cos(radians), 0.5336538461538461 * m_radius * std::sin(radians));
    // In this mode the own device leaves the ellipse for a fixed height, and its angle has no
    // effect.
    if (m_cloudBtnChecked && (m_flags & LocalHost))
        position = QPointF(m_radius, -120);
    // The edge's bounds follow from the node's position, so the scene must be told before the move
    // or it would keep outdated bounds for the line.
    m_edge->geometryChanged();
    setPos(position);
    return m_scaleLine.state() == QTimeLine::Running || m_angleLine.state() == QTimeLine::Running;
}

void TopologyNode::reBounce()
{
    show();
    // Nearly zero but not zero, since a scale of 0 gives a transform that cannot be inverted.
    setScale(0.01);
    // QTimeLine refuses to start while it is running, so it is stopped first to begin the bounce
    // anew.
    m_scaleLine.stop();
    m_scaleLine.start();
}

void TopologyNode::SetCloudBtnChecked(bool checked)
{
    m_cloudBtnChecked = checked;
    m_edge->SetCloudBtnChecked(checked);
}

void TopologyNode::setDevCount(int count)
{
    m_devCount = count;
}

void TopologyNode::setNodeFlags(int flags)
{
    // Online and Gateway decide which size boundingRect returns, so the scene is told before they
    // change. The edge keeps flags of its own, which are not touched here.
    prepareGeometryChange();
    m_flags = flags;
}

void TopologyNode::setNodeFlag(int flag, bool on)
{
    setNodeFlags(on ? (m_flags | flag) : (m_flags & ~flag));
}

void TopologyNode::setNodeType(int type)
{
    // The type selects the picture behind the bounds. The hit area is not recomputed here;
    // updateShapeCache has to run after a change of type.
    prepareGeometryChange();
    m_type = type;
}

// Must run before a Gateway node can be drawn, because its bounds come from the strategy. The mesh
// model gets its hop as a suffix, capped at 4: hop 2 gives "ZM1002", hop 7 gives "ZM1004", and hop
// 0 or less leaves "ZM100".
void TopologyNode::preparePaintStrategy()
{
    delete m_strategy;
    m_strategy = nullptr;
    QString model = (m_type == 28) ? m_label : m_model;
    if (model == QLatin1String(kMeshRouterModel)) {
        if (m_hop >= 1 && m_hop <= 4)
            model += QString::number(m_hop);
        else if (m_hop >= 5)
            model += QLatin1Char('4');
    }
    m_strategy = new QKimraTopoNodePaintStrategy(ANIM_MAP, nullptr, model);
}

void TopologyNode::updateShapeCache()
{
    // The fixed 32-bit format lets the loop below read each scan line as QRgb values. A missing
    // picture stays null and leaves the hit area empty.
    const QImage image =
        QImage(getDeviceTypeImagePath(m_type, RoleNormal, kPng)).convertToFormat(QImage::Format_ARGB32);
    QPainterPath path;
    if (!image.isNull()) {
        // The hit area is every pixel that is not fully transparent.
        QImage mask(image.size(), QImage::Format_MonoLSB);
        mask.setColorCount(2);
        mask.setColor(0, QColor(Qt::color0).rgb());
        mask.setColor(1, QColor(Qt::color1).rgb());
        mask.fill(0);
        for (int y = 0; y < image.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(line[x]) != 0)
                    mask.setPixel(x, y, 1);
            }
        }
        path.addRegion(QRegion(QBitmap::fromImage(mask)));
        // Halved in whole numbers as in centredRect, so the hit area lies over the picture: a
        // width of 51 shifts by -25 in both.
        path.translate(-(image.width() / 2), -(image.height() / 2));
    }
    prepareGeometryChange();
    m_shapeCache = path;
}

QPixmap TopologyNode::nodePixmap(const QString &path)
{
    auto make = [&path] {
        QPixmap pixmap = loadPixmap(path);
        // Only the height is reduced and the width stays, so a tall picture is squashed. Bounds
        // and painting both load through here and therefore agree on the limit.
        if (pixmap.height() > MaxImageHeight)
            pixmap = pixmap.scaled(pixmap.width(), MaxImageHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        return pixmap;
    };
    if (isResource(path))
        return cachedResource(QStringLiteral("zelq-map-node:") + path, make);
    return make();
}

QRectF TopologyNode::centredRect(const QSize &size)
{
    const int w = size.width();
    const int h = size.height();
    // Whole-number halves keep the corner on full pixels: 51 by 40 gives a corner at (-25, -20).
    return QRectF(-(w / 2), -(h / 2), w, h);
}

QRectF TopologyNode::boundingRect() const
{
    if (m_flags & Gateway) {
        // The scene prepares a strategy for the centre node before it is drawn.
        if (!m_strategy || !m_strategy->getSize().isValid())
            return QRectF();
        return centredRect(m_strategy->getSize());
    }
    const QPixmap pixmap =
        nodePixmap(getDeviceTypeImagePath(m_type, (m_flags & Online) ? RoleNormal : RoleOffline, kPng));
    if (pixmap.isNull())
        return QRectF();
    return centredRect(pixmap.size());
}

QPainterPath TopologyNode::shape() const
{
    return m_shapeCache;
}

QString TopologyNode::powerlineImagePath(int role) const
{
    // The name becomes part of a path, so one with separators or ".." gets the general picture of
    // type 26, as does an empty name.
    if (m_deviceName.isEmpty() || !isPlainFileName(m_deviceName))
        return getDeviceTypeImagePath(26, role, kPng);
    QString path = getPLDevTypeImagePath(m_deviceName, role, kPng);
    if (QFile::exists(path))
        return path;
    // Second try, on disk: the resource colon gives way to the data folder, so ":/a.png" becomes
    // "/images/a.png" beneath that folder.
    path.replace(QLatin1Char(':'),
                 QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QStringLiteral("/images"));
    if (QFile::exists(path))
        return path;
    return getDeviceTypeImagePath(26, role, kPng);
}

QString TopologyNode::paintImagePath(bool mouseOver) const
{
    const bool online = m_flags & Online;
    int role = RoleOffline;
    // An offline node keeps its offline picture under the mouse, and type 0 is never highlighted.
    if (mouseOver && online && m_type != 0)
        role = RoleSelected;
    else if (online)
        role = RoleNormal;

    // The order matters: a Gateway node that is also the own device keeps the picture of its type,
    // and the own device's picture wins over the extender's.
    if ((m_flags & Gateway) || m_type == 10)
        return getDeviceTypeImagePath(m_type, role, kPng);
    if (m_flags & LocalHost)
        return getLocalHostImagePath(role, kPng);
    if (m_flags & Repeater)
        return getExtenderImagePath(m_deviceName, role, kPng);
    if (m_type == 26)
        return powerlineImagePath(role);
    return getDeviceTypeImagePath(m_type, role, kPng);
}

QString TopologyNode::elideLabel(const QString &label, const QFontMetricsF &metrics, qreal width)
{
    // Room for one "X" is left free on each side: a width of 100 with an 8 wide "X" leaves 84. An
    // empty rectangle makes this negative, and a label that is not empty then shrinks to the dots
    // alone.
    const qreal available = width - 2 * metrics.horizontalAdvance(QLatin1Char('X'));
    if (label.isEmpty() || metrics.horizontalAdvance(label) <= available)
        return label;
    // The shortest prefix that reaches the available width with the dots, so
    // the result is at least as wide as the room it was cut for.
    const QString dots = QStringLiteral("...");
    const qreal dotsWidth = metrics.horizontalAdvance(dots);
    for (int i = 0; i < label.size(); ++i) {
        if (metrics.horizontalAdvance(label.left(i)) + dotsWidth >= available)
            return label.left(i) + dots;
    }
    // Reached when the last character is wider than the dots, so that cutting it would still not
    // fill the room; the label then stays whole.
    return label;
}

void TopologyNode::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    const bool mouseOver = option && (option->state & QStyle::State_MouseOver);
    // Sent on every repaint under the mouse, in addition to hoverEnterEvent, so receivers must
    // cope with repeats.
    if (mouseOver)
        emit mouseInNode(true, this);

    const QRectF r = boundingRect();
    const QPixmap pixmap = nodePixmap(paintImagePath(mouseOver));
    if (!pixmap.isNull())
        painter->drawPixmap(r.topLeft(), pixmap);
    // Drawn before the pen and font are set below, so the device count uses those the painter came
    // with.
    paintSubIcons(painter, r);

    if (m_type == 0)
        return;

    QColor colour(204, 204, 204);
    if (m_flags & Online)
        colour = mouseOver ? QColor(Qt::white) : QColor(Qt::black);
    painter->setPen(colour);
    QFont font = painter->font();
    // labelRect measures with the same size, elision and baseline; a change here must be made
    // there too, or the links would be cut in the wrong place.
    font.setPointSize(10);
    painter->setFont(font);
    const QFontMetricsF metrics(font, painter->device());
    const QString text = elideLabel(m_label, metrics, r.width());
    painter->drawText(labelBaseline(r, metrics.horizontalAdvance(text)), text);
}

QPointF TopologyNode::labelBaseline(const QRectF &r, qreal textWidth)
{
    // Centred across the rectangle, with the baseline 62 below its top whatever the picture's
    // height. A rectangle from -40, 80 wide, with a text of 50 starts it at -25.
    return QPointF(int(r.x() + (r.width() - textWidth) / 2), int(r.y() + 62));
}

QRectF TopologyNode::labelRect(const QFont &base, QPaintDevice *device) const
{
    if (m_type == 0 || m_label.isEmpty())
        return QRectF();
    const QRectF r = boundingRect();
    // Every link asks for it on every frame; measuring text is the costly
    // part, so the last answer is kept while nothing it depends on changes.
    const int dpi = device ? device->logicalDpiY() : 0;
    LabelCache &cache = m_labelCache;
    // The font compared is the caller's, before the size is set to 10, because that is what the
    // cache stores.
    if (cache.valid && cache.label == m_label && cache.font == base && cache.dpi == dpi && cache.bounds == r)
        return cache.rect;
    QFont font = base;
    font.setPointSize(10);
    const QFontMetricsF metrics(font, device);
    const QString text = elideLabel(m_label, metrics, r.width());
    const qreal width = metrics.horizontalAdvance(text);
    const QPointF baseline = labelBaseline(r, width);
    cache = {true, m_label,
             base, dpi,
             r,    QRectF(baseline.x(), baseline.y() - metrics.ascent(), width, metrics.ascent() + metrics.descent())};
    return cache.rect;
}

void TopologyNode::paintSubIcons(QPainter *painter, const QRectF &r)
{
    if (m_flags & VirtualMachine) {
        const QPixmap icon = loadPixmap(getImagePath(0, kPng));
        painter->drawPixmap(
            QPoint(int(r.x() + r.width() - icon.width() - 5), int(r.y() + (r.height() - icon.height()) / 2)), icon);
    }
    if ((m_flags & Turbo) && !(m_flags & Repeater)) {
        const QPixmap icon = loadPixmap(getImagePath(2, kPng));
        painter->drawPixmap(QPoint(int(r.x() + r.width() - icon.width() - 5), int(r.y() - 5)), icon);
    }
    if (m_devCount > 0 && (m_flags & Gateway) && !(m_flags & Repeater) && !m_cloudBtnChecked) {
        const QPixmap icon = loadPixmap(getImagePath(3, kPng));
        const int w = icon.width();
        painter->drawPixmap(QPoint(int(r.x() + r.width() - w - 10), int(r.y() - 5)), icon);
        // Two digits need more room, so the number starts 6 further left.
        const qreal x = m_devCount >= 10 ? r.x() + r.width() - w - 6 : r.x() + r.width() - w;
        painter->drawText(QPoint(int(x), int(r.y() + 8)), QString::number(m_devCount));
    }
}

// Label, model, device name, hop, device count and hit area keep their old values, as do the
// edge's type and latency; whoever reuses the node has to set them.
void TopologyNode::resetForReuse()
{
    setNodeFlags(0);
    m_edge->setEdgeFlags(0);
    setNodeType(24);
    delete m_strategy;
    m_strategy = nullptr;
    m_state = StateNew;
    m_view = nullptr;
    m_startAngle = 0;
    m_targetAngle = 0;
    m_radius = 0;
    setToolTip(QString());
    m_edge->setToolTip(QString());
}

void TopologyNode::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    // The button is not checked, so a release of any button that reaches the node counts as a
    // click. The base class runs afterwards, so a receiver must not delete the node.
    emit clicked(this);
    QGraphicsItem::mouseReleaseEvent(event);
}

void TopologyNode::contextMenuEvent(QGraphicsSceneContextMenuEvent *event)
{
    emit contextMenu(this, event->screenPos());
    // Accepting keeps the event from going on to items below the node.
    event->accept();
}

void TopologyNode::dragEnterEvent(QGraphicsSceneDragDropEvent *event)
{
    event->setAccepted(event->mimeData() && event->mimeData()->hasUrls());
    event->setDropAction(event->proposedAction());
}

void TopologyNode::dropEvent(QGraphicsSceneDragDropEvent *) {}

void TopologyNode::hoverEnterEvent(QGraphicsSceneHoverEvent *event)
{
    emit mouseInNode(true, this);
    QGraphicsItem::hoverEnterEvent(event);
}

void TopologyNode::hoverLeaveEvent(QGraphicsSceneHoverEvent *event)
{
    emit mouseInNode(false, this);
    QGraphicsItem::hoverLeaveEvent(event);
}

void TopologyNode::slot_PanelAddTimeout()
{
    setScale(0.01);
    setVisible(true);
    m_scaleLine.stop();
    m_scaleLine.start();
    // A running frame timer is left alone, since starting it again would put off its next frame.
    if (m_panel && !m_panel->animTimer()->isActive())
        m_panel->animTimer()->start(100);
}

void TopologyNode::slot_DelayAddTimeout()
{
    setScale(0.01);
    // Bit 0 of sMapFlags decides whether the node appears; the bounce runs either way.
    setVisible(sMapFlags & 0x1);
    m_scaleLine.stop();
    m_scaleLine.start();
    if (m_view && !m_view->animTimer()->isActive())
        m_view->animTimer()->start(100);
}
