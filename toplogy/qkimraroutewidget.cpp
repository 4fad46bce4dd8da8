/*
 * Repaints a router picture on a timer: each tick requests an update, and the paint event hands a
 * painter to the strategy, which picks the frames. The base constructor starts the timer but
 * leaves the strategy null, so a subclass sets its animation type first and then calls
 * reloadImage(). The widget owns the strategy.
 */
#include "qkimraroutewidget.h"

#include "qkimratoponodepaintstrategy.h"

#include <QPainter>

QKimraRouteWidget::QKimraRouteWidget(QWidget *parent) : QWidget(parent)
{
    startTimer(500, Qt::CoarseTimer);
}

QKimraRouteWidget::~QKimraRouteWidget()
{
    delete m_strategy;
    m_strategy = nullptr;
}

void QKimraRouteWidget::reloadImage()
{
    delete m_strategy;
    m_strategy = nullptr;
    // The base class's type 4 ends here. The old strategy is already gone, so the widget paints
    // nothing.
    if (m_animType < ANIM_B1 || m_animType > ANIM_MAP)
        return;
    m_strategy = new QKimraTopoNodePaintStrategy(ANIM_TYPE(m_animType), this, QString());
}

void QKimraRouteWidget::timerEvent(QTimerEvent *event)
{
    Q_UNUSED(event)
    update();
}

void QKimraRouteWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    if (!m_strategy)
        return;
    QPainter painter(this);
    switch (m_animType) {
    case ANIM_B1:
        m_strategy->paint_B1_B3(&painter, true);
        break;
    case ANIM_B3:
        m_strategy->paint_B1_B3(&painter, false);
        break;
    case ANIM_MAP:
        m_strategy->paint_Map(&painter, false, true);
        break;
    default:
        break;
    }
}

QKimraRouteWidget_Map::QKimraRouteWidget_Map(QWidget *parent) : QKimraRouteWidget(parent)
{
    m_animType = ANIM_MAP;
    reloadImage();
}

QKimraRouteWidget_Map::~QKimraRouteWidget_Map() = default;

QKimraRouteWidget_B3::QKimraRouteWidget_B3(QWidget *parent) : QKimraRouteWidget(parent)
{
    m_animType = ANIM_B3;
    reloadImage();
}

QKimraRouteWidget_B3::~QKimraRouteWidget_B3() = default;
