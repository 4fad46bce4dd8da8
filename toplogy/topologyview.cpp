/*
 * Turns lists of devices into nodes and edges on a ring-shaped map and passes mouse actions on as
 * list positions. onNewData matches devices to the nodes in m_nodes by id, fills them through
 * itemsFromDevice, works out the ring angles and starts m_animTimer, whose ticks step the nodes
 * until those in m_nodes are at rest. Nodes come from getNewNode and are owned through m_owned
 * even after they leave the map. The Internet node is kept apart from m_nodes, and its online
 * state lives in the global sMapFlags, which outlasts the node.
 */
#include "topologyview.h"

#include "topologyedge.h"
#include "topologynode.h"

#include <QDebug>
#include <QEvent>
#include <QGraphicsScene>
#include <QTextDocument>
#include <QTimerEvent>

#include <algorithm>

// Shared by all views in the process. The starting value has bit 0x100 clear (230 is 0xE6), so the
// Internet counts as online until onInternetStateChanged says otherwise.
int sMapFlags = 230;

namespace {

// Set means offline, so tests for being online negate it.
constexpr int kInternetOffline = 0x100;
constexpr int kRepeaterType = 28;
constexpr int kRouterType = 10;
constexpr double kWaitTurn = 30; // degrees a reused node may turn before new ones wait
// The same figure as the initial duration of the node's angle time line.
constexpr int kNewNodeDelay = 1000;
// Milliseconds between samples: a time line of 1000 ms is seen in about ten steps.
constexpr int kAnimInterval = 100;
constexpr int kRepaintInterval = 500;

} // namespace

QGraphicsScene *TopologyView::prepareMapView(QGraphicsView *view)
{
    view->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    view->setAttribute(Qt::WA_TranslucentBackground);
    view->setRenderHint(QPainter::Antialiasing);
    // The background is painted once and kept, so a change to it shows only after the scene's
    // background layer is invalidated, as onNewData does.
    view->setCacheMode(QGraphicsView::CacheBackground);
    view->setAcceptDrops(true);
    view->setStyleSheet(QStringLiteral("QGraphicsView{background-color:transparent;border: 0px;}"));

    auto *scene = new QGraphicsScene(view);
    scene->setSceneRect(-257.443, -37.3571, 515.985, 74.7142);
    // The edges' bounds follow their nodes on every tick; no index to keep.
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    return scene;
}

TopologyView::TopologyView(QWidget *parent) : QGraphicsView(parent)
{
    m_scene = prepareMapView(this);
    connect(&m_animTimer, &QTimer::timeout, this, &TopologyView::slot_animTimout);
    setScene(m_scene);
}

// m_owned holds the nodes on the map, the removed ones and the Internet node alike, so one pass
// frees them all.
TopologyView::~TopologyView()
{
    m_animTimer.stop();
    // The nodes go before the scene: each removes itself from it and takes its
    // edge along.
    qDeleteAll(m_owned);
    m_owned.clear();
    if (m_repaintTimerId != 0)
        killTimer(m_repaintTimerId);
}

// Prefers a node from m_recycle, but takes only one that has reached StateRemoved; entries in
// another state stay in the list for a later call. The caller still has to fill the node and place
// it with addToView.
TopologyNode *TopologyView::getNewNode()
{
    TopologyNode *node = nullptr;
    for (auto it = m_recycle.begin(); it != m_recycle.end(); ++it) {
        if ((*it)->state() == TopologyNode::StateRemoved) {
            node = *it;
            // The erase invalidates the iterator, so the node is read out before it and the loop
            // ends right after.
            m_recycle.erase(it);
            node->resetForReuse();
            break;
        }
    }
    if (!node) {
        node = new TopologyNode;
        m_owned.append(node);
        // Connected only when the node is made. A reused node skips this branch, since a second
        // connection would run each slot twice for one click.
        connect(node, &TopologyNode::clicked, this, &TopologyView::onNodeClicked);
        connect(node, &TopologyNode::contextMenu, this, &TopologyView::onNodeContextMenu);
        connect(node, &TopologyNode::mouseInNode, this, &TopologyView::onMouseInNode);
    }
    // One below the 101 that onNewData gives the centre node, so the centre is drawn over the ring
    // nodes.
    node->setZValue(100);
    return node;
}

// Keeps the set of addresses whose device has the repeater type and reports it only when it
// changes. An address leaves the set when a device with that address arrives with another type.
// Two addresses A and B are sent as "A,B,", with a comma after the last one too; when the set
// becomes empty nothing is emitted.
void TopologyView::updateExtenderAddresses(const Device &device)
{
    const QString ip = device[6].toString();
    bool changed = false;
    if (device[1].toInt() == kRepeaterType) {
        if (!m_extenderIps.contains(ip)) {
            m_extenderIps.insert(ip, true);
            changed = true;
        }
    } else if (m_extenderIps.remove(ip) > 0) {
        changed = true;
    }
    if (!changed)
        return;
    QString joined;
    for (auto it = m_extenderIps.constBegin(); it != m_extenderIps.constEnd(); ++it)
        joined += it.key() + QLatin1Char(',');
    if (!joined.isEmpty())
        emit requestStoreExtender(joined);
}

// Copies one device into its node and edge; it runs for new and reused nodes alike, so each flag
// is written both ways, on and off. Values 1 and 24 must have been through applyTurboTables
// beforehand if the turbo tables are to show.
void TopologyView::itemsFromDevice(TopologyNode *node, TopologyEdge *edge, Device *device)
{
    const Device &dev = *device;
    node->setNodeFlag(TopologyNode::LocalHost, dev[8].toBool());
    edge->setEdgeFlag(TopologyEdge::LocalHost, dev[8].toBool());
    node->setNodeFlag(TopologyNode::Gateway, dev[9].toBool());
    edge->setEdgeFlag(TopologyEdge::Centre, dev[9].toBool());
    // Type 0 is the Internet node's: a peer whose system the engine does not
    // know is drawn as a network device, not as a second Internet node.
    const int type = dev.parseType();
    node->setNodeType(type == 0 ? DEVICE_TYPE_NETWORK_DEVICE : type);
    node->setNodeFlag(TopologyNode::Online, dev[11].toBool());
    edge->setEdgeFlag(TopologyEdge::Online, dev[11].toBool());
    node->setNodeFlag(TopologyNode::VirtualMachine, dev[10].toBool());
    node->setNodeFlag(TopologyNode::Turbo, dev[24].toBool());
    // Taken from the raw value 1, while the node type above comes from parseType(), so the two
    // need not agree.
    node->setNodeFlag(TopologyNode::Repeater, dev[1].toInt() == kRepeaterType);
    updateExtenderAddresses(dev);
    node->setNodeFlag(TopologyNode::Blocked, dev[22].toInt() == 1);
    node->setLabel(verifyNodeName(dev));
    node->setDeviceName(dev[0].toString());
    node->setHop(dev[32].toInt());
    node->setNodeId(dev[5].toString());
    if (node->nodeFlags() & TopologyNode::Gateway)
        node->preparePaintStrategy();
    // The strategy is prepared after the flags, type and model are in place. A gateway of one of
    // these types is prepared twice, the second time with its model known.
    if (node->nodeType() == kRepeaterType || node->nodeType() == kRouterType) {
        // The first model that is not empty stays: later updates of the same node do not replace
        // it.
        if (node->model().isEmpty())
            node->setModel(dev[16].toString());
        node->preparePaintStrategy();
    }
    // The address comes from the engine: shown as text even if it looks like markup.
    const QString ip = dev[6].toString();
    node->setToolTip(Qt::mightBeRichText(ip) ? QStringLiteral("<span>%1</span>").arg(ip.toHtmlEscaped()) : ip);
    node->updateShapeCache();
    edge->setEdgeType(node->nodeType());

    bool wireless = false;
    // 0 means wired and 1 wireless; with any other answer value 12 decides, where true means
    // wired.
    switch (dev.parseWiredInCB()) {
    case 0:
        wireless = false;
        break;
    case 1:
        wireless = true;
        break;
    default:
        wireless = !dev[12].toBool();
        break;
    }
    edge->setEdgeFlag(TopologyEdge::Wireless, wireless);
    edge->setLatency(dev[19].toInt());
    // Value 19 is handed over both as a number and as text. For -1 the text is left empty, and
    // verifyEdgeTooltip then drops the signal line.
    edge->setSignalText(dev[19].toInt() == -1 ? QString() : dev.getDetailPropertyContent(19));
    edge->setLinkRateText(dev.getDetailPropertyContent(20));
    // Last, because the tool tip is built from the wireless flag and the two texts set just above.
    verifyEdgeTooltip(edge);
}

// The address serves as the label; value 0 of the device stands in when there is no address.
QString TopologyView::verifyNodeName(const Device &device)
{
    const QString ip = device[6].toString();
    return ip.isEmpty() ? device[0].toString() : ip;
}

void TopologyView::verifyEdgeTooltip(TopologyEdge *edge)
{
    if (!edge)
        return;
    // Cleared first, so an edge that has changed from wireless to wired loses its old tip.
    edge->setToolTip(QString());
    if (!(edge->edgeFlags() & TopologyEdge::Wireless))
        return;
    QString tip;
    // The tip is markup, so the device's texts are escaped to keep a "<" in them from being read
    // as a tag.
    if (!edge->signalText().isEmpty())
        tip += QStringLiteral("<span>") + QStringLiteral("Signal Strength:") + QLatin1Char(' ') +
               edge->signalText().toHtmlEscaped() + QStringLiteral("</span>");
    if (!edge->linkRateText().isEmpty()) {
        // The break goes only between two lines; a tip with the link rate alone starts without
        // one.
        if (!tip.isEmpty())
            tip += QStringLiteral("<br>");
        tip += QStringLiteral("<span>") + QStringLiteral("Link Rate:") + QLatin1Char(' ') +
               edge->linkRateText().toHtmlEscaped() + QStringLiteral("</span>");
    }
    edge->setToolTip(tip);
}

void TopologyView::setInternetNodeVisible(bool visible)
{
    // The first update places the centre before the Internet node is made.
    if (m_internetNode)
        m_internetNode->setVisible(visible);
}

// Overrides values in the device itself, so it has to run before itemsFromDevice reads them. For
// an address in m_turboIps, a device that is online and not the local host gets value 24 set and,
// if the stored type is not 0, that type: stored 10 over reported 5 gives 10. An offline one gets
// value 24 cleared. In cloud mode the device is left as it came.
void TopologyView::applyTurboTables(Device *device)
{
    if (m_cloudBtnChecked || (m_turboIps.isEmpty() && m_typeIps.isEmpty()))
        return;
    Device &dev = *device;
    const QString ip = dev[6].toString();
    if (m_turboIps.contains(ip)) {
        if (dev[11].toBool() && !dev[8].toBool()) {
            dev[24] = true;
            const int type = m_turboIps.value(ip);
            if (type != 0 && type != dev[1].toInt()) {
                qDebug() << "change type--------------" << type << ":ip:" << ip;
                dev[1] = type;
            }
        } else if (!dev[11].toBool()) {
            dev[24] = false;
        }
    } else if (m_typeIps.value(ip) != 0) {
        // m_typeIps keeps an address after its turbo state has ended, so the type learnt then
        // still applies. A missing address reads as 0, which means no override.
        dev[1] = m_typeIps.value(ip);
    }
}

// Rebuilds the map in a fixed order: match and fill the nodes, lay out the ring, turn the reused
// nodes, remove those left over, add the new ones, then settle the Internet node and the edges.
// The order of the devices matters, since the first two decide who is at the centre.
void TopologyView::onNewData(const QList<Device *> &devices)
{
    qDebug() << "Topology view get new data , size = " << devices.size();

    const QList<TopologyNode *> previous = m_nodes;
    // Nodes are taken out as they are matched, so two devices with the same id never share one
    // node. What is left at the end has no device any more and is removed from the view.
    QList<TopologyNode *> unmatched = m_nodes;
    m_nodes.clear();
    QSet<TopologyNode *> reused;
    QSet<TopologyNode *> fresh;

    for (Device *device : devices) {
        // Null entries get no node, so a position in m_nodes can be lower than the device's
        // position in the list.
        if (!device)
            continue;
        const QString id = (*device)[5].toString();
        TopologyNode *node = nullptr;
        for (int i = 0; i < unmatched.size(); ++i) {
            if (unmatched.at(i)->nodeId() == id) {
                node = unmatched.takeAt(i);
                break;
            }
        }
        bool isNew = false;
        if (!node) {
            node = getNewNode();
            isNew = true;
        }
        applyTurboTables(device);
        itemsFromDevice(node, node->edge(), device);
        node->SetCloudBtnChecked(m_cloudBtnChecked);
        // In cloud mode a local host that was alone sat at the centre with radius 0. Treating it
        // as new on the next update sends it through addToView, which can give it the ring radius;
        // turning its angle alone would not move it outwards.
        if (m_cloudBtnChecked && (node->nodeFlags() & TopologyNode::LocalHost)) {
            if (m_singleLocalHost) {
                m_singleLocalHost = false;
                isNew = true;
            }
            if (devices.size() == 1 && (*device)[8].toBool())
                m_singleLocalHost = true;
        }
        m_nodes.append(node);
        (isNew ? fresh : reused).insert(node);
    }

    const int n = m_nodes.size();
    // Whoever was at the centre before: the second node when a local host led a list of two or
    // more, otherwise the first. It stays empty when there were no nodes.
    QString previousCentreId;
    if (!previous.isEmpty()) {
        if ((previous.at(0)->nodeFlags() & TopologyNode::LocalHost) && previous.size() >= 2)
            previousCentreId = previous.at(1)->nodeId();
        else
            previousCentreId = previous.at(0)->nodeId();
    }

    // Ring places in degrees. A node without an entry is neither turned nor added by the loops
    // further down; the centre and the node at the ring's start are placed directly by toCentre
    // and toRingStart.
    QMap<TopologyNode *, double> angles;
    auto toCentre = [this](TopologyNode *node) {
        node->addToView(this, 0, 0, 0);
        node->setZValue(101);
    };
    auto centreChanged = [&previousCentreId](TopologyNode *node) { return previousCentreId != node->nodeId(); };
    // Takes the ring place at angle 0, which is free while the Internet node is hidden. Nodes that
    // are neither gateway nor repeater are passed over.
    auto toRingStart = [this](TopologyNode *node) {
        if (node->nodeFlags() & (TopologyNode::Gateway | TopologyNode::Repeater)) {
            node->addToView(this, 0, TopologyNode::RingRadius, 0);
            node->setZValue(100);
        }
    };

    // A single node goes to the centre on every update, whatever was there before.
    if (n == 1) {
        toCentre(m_nodes.at(0));
    } else if (n >= 2) {
        TopologyNode *first = m_nodes.at(0);
        const int firstFlags = first->nodeFlags();
        // One node is at the centre and the Internet node takes angle 0, so n nodes still need n
        // ring places.
        double step = 360.0 / n;
        double a = 0;
        if (!(firstFlags & TopologyNode::LocalHost)) {
            if (firstFlags & TopologyNode::Repeater) {
                // A repeater at the centre hides the Internet node, leaving n - 1 places, and the
                // second node has angle 0. With n = 4 the third and fourth nodes go to 120 and 240
                // degrees.
                for (int i = 2; i < n; ++i) {
                    a += 360.0 / (n - 1);
                    angles[m_nodes.at(i)] = a;
                    m_nodes.at(i)->setZValue(100);
                }
                // While the same device stays at the centre, it and the node at the ring's start
                // are left where they are.
                if (centreChanged(first)) {
                    toCentre(first);
                    toRingStart(m_nodes.at(1));
                    setInternetNodeVisible(false);
                }
            }
            if (firstFlags & TopologyNode::Gateway) {
                // Angle 0 stays with the Internet node. Behind a gateway that is not a repeater, n
                // = 4 puts the other three nodes at 90, 180 and 270 degrees.
                for (int i = 1; i < n; ++i) {
                    a += step;
                    angles[m_nodes.at(i)] = a;
                    m_nodes.at(i)->setZValue(100);
                }
                if (centreChanged(first)) {
                    toCentre(first);
                    setInternetNodeVisible(true);
                }
            }
        } else {
            TopologyNode *second = m_nodes.at(1);
            if (second->nodeFlags() & TopologyNode::Repeater)
                step = 360.0 / (n - 1);
            if (!(firstFlags & TopologyNode::Gateway)) {
                // The repeater in second place is the centre, the third node starts the ring at 0
                // and the local host closes it. With n = 5 the step is 90: the fourth and fifth
                // nodes go to 90 and 180 and the local host to 270.
                if (second->nodeFlags() & TopologyNode::Repeater) {
                    setInternetNodeVisible(false);
                    if (centreChanged(second)) {
                        toCentre(second);
                        if (n >= 3)
                            toRingStart(m_nodes.at(2));
                    }
                    for (int i = 3; i < n; ++i) {
                        a += step;
                        angles[m_nodes.at(i)] = a;
                    }
                    angles[first] = a + step;
                }
            } else {
                setInternetNodeVisible(true);
                if (centreChanged(first))
                    toCentre(first);
                for (int i = 1; i < n; ++i) {
                    a += step;
                    angles[m_nodes.at(i)] = a;
                    m_nodes.at(i)->setZValue(100);
                }
                angles[first] = a + step;
                first->setZValue(100);
            }
        }
    }

    double maxTurn = 0;
    for (TopologyNode *node : qAsConst(reused)) {
        const auto it = angles.constFind(node);
        if (it != angles.constEnd())
            maxTurn = std::max(maxTurn, node->setAngleAnimTo(it.value()));
        qDebug() << "Old Node; " << node->zValue();
    }

    // They leave the map but are not deleted; m_owned still holds them.
    for (TopologyNode *node : qAsConst(unmatched))
        node->delFromView(this);

    // If a reused node turns by 45 degrees, the new ones wait; a turn of exactly 30 does not hold
    // them back.
    const int delay = maxTurn > kWaitTurn ? kNewNodeDelay : 0;
    for (TopologyNode *node : qAsConst(fresh)) {
        const auto it = angles.constFind(node);
        if (it != angles.constEnd())
            node->addToView(this, it.value(), TopologyNode::RingRadius, delay);
    }

    // Without devices there is no map, so the Internet node goes as well. The edge belongs to that
    // node, so both pointers are cleared together.
    if (devices.isEmpty() && m_internetNode) {
        m_internetNode->delFromView(this);
        m_internetNode = nullptr;
        m_internetEdge = nullptr;
    } else {
        verifyInternetNodeEdge();
    }

    // Cleared on every update, so a link to the Internet node set up in cloud mode does not
    // outlive that mode.
    for (TopologyNode *node : qAsConst(m_nodes))
        node->edge()->SetEndNode(nullptr);
    if (m_internetNode)
        m_internetEdge->SetEndNode(nullptr);
    if (m_cloudBtnChecked && !m_nodes.isEmpty() && (m_nodes.at(0)->nodeFlags() & TopologyNode::LocalHost) &&
        m_internetNode && m_internetNode != m_nodes.at(0))
        m_nodes.at(0)->edge()->SetEndNode(m_internetNode);

    // Restarts the ticks, which slot_animTimout stops once the nodes are at rest.
    m_animTimer.start(kAnimInterval);
    m_scene->invalidate(m_scene->sceneRect(), QGraphicsScene::AllLayers);
    viewport()->update();

    // Reads the size of m_nodes, so it comes after the list has been rebuilt.
    verifyRouterRefreshTimer();
}

// Makes the Internet node on first need and places it at angle 0 of the ring. The rest runs on
// each call, bringing node and edge in line with sMapFlags.
void TopologyView::verifyInternetNodeEdge()
{
    if (!m_internetNode) {
        m_internetNode = getNewNode();
        m_internetEdge = m_internetNode->edge();
        m_internetNode->addToView(this, 0, TopologyNode::RingRadius, 0);
    }
    const bool online = !(sMapFlags & kInternetOffline);
    m_internetEdge->setEdgeType(0);
    m_internetNode->setNodeType(0);
    // Its hit shape is the globe, so a click on it reaches the view.
    m_internetNode->updateShapeCache();
    m_internetNode->setNodeFlag(TopologyNode::Online, online);
    m_internetEdge->setEdgeFlag(TopologyEdge::Online, online);
    m_internetNode->setLabel(QStringLiteral("Internet"));
    m_internetEdge->setEdgeFlag(TopologyEdge::Wireless, false);
}

// The state is stored first, so it also reaches an Internet node that is made later by
// verifyInternetNodeEdge.
void TopologyView::onInternetStateChanged(bool online)
{
    if (online)
        sMapFlags &= ~kInternetOffline;
    else
        sMapFlags |= kInternetOffline;
    if (m_internetNode) {
        m_internetNode->setNodeFlag(TopologyNode::Online, online);
        m_internetNode->update();
    }
    if (m_internetEdge) {
        m_internetEdge->setEdgeFlag(TopologyEdge::Online, !(sMapFlags & kInternetOffline));
        m_internetEdge->update();
    }
}

// found is only ever set to true, so the caller has to start it as false. The result alone cannot
// tell, since 0 is also the value of a node with no flags.
int TopologyView::getNodeFlag(QString nodeId, bool &found)
{
    for (TopologyNode *node : qAsConst(m_nodes)) {
        if (node->nodeId() == nodeId) {
            found = true;
            return node->nodeFlags();
        }
    }
    return 0;
}

// Only stores the mode; nodes, edges and turbo overrides follow with the next onNewData.
void TopologyView::SetCloudBtnChecked(bool bCloudBtnChecked)
{
    m_cloudBtnChecked = bCloudBtnChecked;
}

// Steps each node once. Only the nodes in m_nodes decide whether the timer goes on; the Internet
// node's result is not counted.
void TopologyView::slot_animTimout()
{
    if (m_internetNode)
        m_internetNode->animFrame();
    bool running = false;
    // Iterates over a copy, so a change to m_nodes during a step cannot disturb the loop.
    const QList<TopologyNode *> nodes = m_nodes;
    for (TopologyNode *node : nodes) {
        if (node->animFrame())
            running = true;
    }
    if (!running && m_animTimer.isActive())
        m_animTimer.stop();
}

void TopologyView::timerEvent(QTimerEvent *event)
{
    // An id of 0 means that no repaint timer runs. Timers of the base class have other ids and are
    // passed on to it.
    if (event->timerId() == m_repaintTimerId && m_repaintTimerId != 0) {
        if (m_nodes.size() >= 2 && m_nodes.at(1))
            m_nodes.at(1)->update();
        return;
    }
    QGraphicsView::timerEvent(event);
}

void TopologyView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
}

// Drops are accepted for the view but not handled, nor passed to the scene.
void TopologyView::dragEnterEvent(QDragEnterEvent *) {}

void TopologyView::dropEvent(QDropEvent *) {}

void TopologyView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QGraphicsView::changeEvent(event);
}

// Rebuilds the edges' tool tips from the texts they already hold; node labels are left as they
// are.
void TopologyView::retranslateUi()
{
    for (TopologyNode *node : qAsConst(m_nodes))
        verifyEdgeTooltip(node->edge());
}

// The Internet node is not in m_nodes, so for it the index is -1 and no signal goes out. The same
// holds for the context menu and hover handlers below.
void TopologyView::onNodeClicked(TopologyNode *node)
{
    const int idx = m_nodes.indexOf(node);
    qDebug() << "Node " << idx << "clicked";
    if (idx != -1)
        emit nodeClicked(idx);
}

void TopologyView::onNodeContextMenu(TopologyNode *node, QPoint pos)
{
    const int idx = m_nodes.indexOf(node);
    qDebug() << "Node " << idx << "context menu";
    if (idx != -1)
        emit nodeContextMenu(idx, pos);
}

void TopologyView::onMouseInNode(bool isIn, TopologyNode *node)
{
    const int idx = m_nodes.indexOf(node);
    if (idx != -1)
        emit mouseInNode(isIn, idx);
}

// Records the turbo state by address and refreshes the node that has the device's id. The tables
// are updated even when no node matches, so a later onNewData can apply them. Value 24 is not
// written here: the node shows what the device already holds.
void TopologyView::onTurboStateChanged(Device *device, QString ip, bool on, int type)
{
    const QString id = (*device)[5].toString();
    TopologyNode *node = nullptr;
    for (TopologyNode *candidate : qAsConst(m_nodes)) {
        if (candidate->nodeId() == id) {
            node = candidate;
            break;
        }
    }
    if (on) {
        // The first type stored for an address stands; a repeated "on" with another type changes
        // nothing.
        if (!m_turboIps.contains(ip)) {
            m_turboIps.insert(ip, type);
            m_typeIps.insert(ip, type);
        }
    } else if (m_turboIps.contains(ip)) {
        m_turboIps.remove(ip);
        // Read from m_typeIps, which keeps the type although the turbo entry has just gone.
        const int stored = m_typeIps.value(ip);
        if (stored != 0 && !m_cloudBtnChecked)
            (*device)[1] = stored;
    }
    if (!node)
        return;
    // The condition applyTurboTables uses too: turbo is shown only for a remote device that is
    // online.
    if (on && !((*device)[11].toBool() && !(*device)[8].toBool()))
        return;
    itemsFromDevice(node, node->edge(), device);
    node->update();
}

void TopologyView::otherDevCountChanged(Device *device, int count, bool show)
{
    const QString id = (*device)[5].toString();
    for (TopologyNode *node : qAsConst(m_nodes)) {
        if (node->nodeId() == id) {
            itemsFromDevice(node, node->edge(), device);
            // Without show the node gets a count of 0, whatever count says.
            node->setDevCount(show ? count : 0);
            node->update();
            return;
        }
    }
}

// Ends the overrides for later updates; types already written into a device stay there.
void TopologyView::clearTurboOnlineIp()
{
    m_turboIps.clear();
    m_typeIps.clear();
}

// -1 means that nothing is stored for the address. An address whose turbo state has ended still
// gives its type.
int TopologyView::getDeviceType(QString ip)
{
    return m_typeIps.value(ip, -1);
}

// Empties the map without deleting nodes. The next onNewData finds no previous nodes and so builds
// the layout anew. The animation timer needs no stop here: with m_nodes empty its next tick ends
// it.
void TopologyView::hideAllNodes()
{
    for (TopologyNode *node : qAsConst(m_nodes))
        node->delFromView(this);
    m_nodes.clear();
    if (m_internetNode) {
        m_internetNode->delFromView(this);
        m_internetNode = nullptr;
        m_internetEdge = nullptr;
    }
}

// Compares with the label, which itemsFromDevice fills with the address or, without one, with the
// device's value 0. Returns the first exact match, or -1.
int TopologyView::getNodeFromMac(const QList<TopologyNode *> &nodes, const QString &mac)
{
    for (int i = 0; i < nodes.size(); ++i) {
        if (nodes.at(i)->label() == mac)
            return i;
    }
    return -1;
}

// Five even bands above zero: 1 to 20 gives 1, 21 to 40 gives 2, and so on up to 81 to 100, which
// gives 5; only 0 gives 0. For 21 that is 20 / 20 + 1 = 2. A value that is no number or lies
// outside 0 to 100 counts as the top level.
int TopologyView::parseDeivceSignalLevel(const Device &device)
{
    bool ok = false;
    const int v = device[19].toInt(&ok);
    if (!ok || v < 0 || v > 100)
        return 5;
    return v == 0 ? 0 : (v - 1) / 20 + 1;
}

// Uneven bands with no zero level: 0 to 19 gives 1, 20 to 49 gives 2, 50 to 69 gives 3 and the
// rest 4, which also covers unreadable or out-of-range values.
int TopologyView::parseDeivceSignalLevel2(const Device &device)
{
    bool ok = false;
    const int v = device[19].toInt(&ok);
    if (!ok || v < 0 || v > 100)
        return 4;
    if (v < 20)
        return 1;
    if (v < 50)
        return 2;
    if (v < 70)
        return 3;
    return 4;
}

// Runs the repaint timer only while there is a second node, the one timerEvent repaints. The id is
// set back to 0 when the timer is killed, so repeated calls neither start a second timer nor kill
// one twice.
void TopologyView::verifyRouterRefreshTimer()
{
    if (m_repaintTimerId != 0 && m_nodes.size() <= 1) {
        killTimer(m_repaintTimerId);
        m_repaintTimerId = 0;
    } else if (m_repaintTimerId == 0 && m_nodes.size() >= 2) {
        m_repaintTimerId = startTimer(kRepaintInterval, Qt::CoarseTimer);
    }
}

void TopologyView::setCurrentAdapterId(int id)
{
    m_currentAdapterId = id;
}

void TopologyView::setNeedGetLastModal(int)
{
    m_needLastModal = true;
}

void TopologyView::removeAdapterId(int id)
{
    m_adapters.remove(id);
}

QString TopologyView::translateText(int idx, const QString &text)
{
    QString result;
    // The receiver writes its answer through the pointer to a local variable, so it must be
    // connected directly: a queued call would arrive after this method has returned. With no
    // answer the original text is used.
    emit translateText(idx, &result);
    return result.isEmpty() ? text : result;
}

void TopologyView::positionItems() {}
