/*
 * Builds a fixed picture of three nodes in the constructor and then only animates it. The computer
 * and the router go into m_nodes, while the Internet node is held apart in its own member. A timer
 * calls slot_animTimout(), which advances all three and ends the timer once the nodes in m_nodes
 * have come to rest.
 */
#include "ui/widgets/timeoutpanel.h"

#include "topologyedge.h"
#include "topologynode.h"
#include "topologyview.h"

#include <QGraphicsScene>
#include <QSet>

namespace {
constexpr int kWindowsPc = 38;
constexpr int kRouter = 10;
constexpr int kInternet = 0;
} // namespace

TimeOutPanel::TimeOutPanel(QWidget *parent) : QGraphicsView(parent)
{
    m_scene = TopologyView::prepareMapView(this);
    connect(&m_animTimer, &QTimer::timeout, this, &TimeOutPanel::slot_animTimout);
    setScene(m_scene);

    auto *computer = new TopologyNode;
    computer->setZValue(100);
    computer->setNodeType(kWindowsPc);
    computer->setNodeFlags(TopologyNode::LocalHost);
    computer->edge()->setEdgeType(kWindowsPc);
    computer->edge()->setEdgeFlags(0);
    computer->updateShapeCache();

    auto *router = new TopologyNode;
    router->setZValue(100);
    router->setNodeType(kRouter);
    router->setNodeFlags(TopologyNode::Gateway);
    router->preparePaintStrategy();
    router->edge()->setEdgeType(kWindowsPc);
    router->edge()->setEdgeFlags(TopologyEdge::LocalHost | TopologyEdge::Wireless);
    router->updateShapeCache();

    // The order matters: index 1 is tested for the gateway flag and becomes the centre, and index
    // 0 closes the ring.
    m_nodes << computer << router;
    // Holds the nodes not yet added to the view, so that the ring loop below does not add the
    // centre a second time.
    QSet<TopologyNode *> pending{computer, router};

    const int n = m_nodes.size();
    if (n >= 2 && (m_nodes.at(1)->nodeFlags() & TopologyNode::Gateway)) {
        TopologyNode *centre = m_nodes.at(1);
        centre->addTimeoutPanelToView(this, 0, 0, 0);
        centre->setZValue(101);
        pending.remove(centre);
    }
    // With two nodes the step is 180, the loop from index 2 adds nothing and the computer gets
    // 180, against 0 for the Internet node. Three nodes would give 120 to index 2 and 240 to the
    // computer.
    const double step = 360.0 / n;
    QList<QPair<TopologyNode *, double>> ring;
    for (int i = 2; i < n; ++i)
        ring.append({m_nodes.at(i), step * (i - 1)});
    ring.append({m_nodes.at(0), step * (n - 1)});
    for (const auto &entry : qAsConst(ring)) {
        entry.first->setZValue(100);
        if (pending.contains(entry.first))
            entry.first->addTimeoutPanelToView(this, entry.second, TopologyNode::RingRadius, 0);
    }

    m_internetNode = new TopologyNode;
    m_internetNode->setZValue(100);
    m_internetNode->addTimeoutPanelToView(this, 0, TopologyNode::RingRadius, 0);
    m_internetEdge = m_internetNode->edge();
    m_internetNode->setNodeType(kInternet);
    m_internetNode->setLabel(QStringLiteral("Internet"));
    m_internetNode->setNodeFlags(0);
    m_internetEdge->setEdgeType(kInternet);
    m_internetEdge->setEdgeFlags(TopologyEdge::KeepRefresh);
    m_internetNode->updateShapeCache();

    m_animTimer.start(100);
    m_scene->invalidate();
    viewport()->update();
}

TimeOutPanel::~TimeOutPanel()
{
    m_animTimer.stop();
    // Drops the pointers only; the nodes themselves are not deleted here.
    m_nodes.clear();
}

void TimeOutPanel::slot_animTimout()
{
    // Its result is ignored, so the Internet node alone does not keep the timer running.
    if (m_internetNode)
        m_internetNode->animFrame();
    bool running = false;
    // The |= operator does not short-circuit, so every node gets its frame even after one has
    // reported that it is still moving.
    for (TopologyNode *node : qAsConst(m_nodes))
        running |= node->animFrame();
    if (!running && m_animTimer.isActive())
        m_animTimer.stop();
}

// The node is in neither the scene nor m_nodes yet; placing it is left to the caller.
TopologyNode *TimeOutPanel::getNewNode()
{
    auto *node = new TopologyNode;
    node->setZValue(100);
    return node;
}

// Asks through the signal of the same name. A receiver has to fill the string during the emit,
// since the pointer refers to a local; if it stays empty, the given text is returned.
QString TimeOutPanel::translateText(int index, const QString &text)
{
    QString result;
    emit translateText(index, &result);
    return result.isEmpty() ? text : result;
}

void TimeOutPanel::retranslateUi() {}
