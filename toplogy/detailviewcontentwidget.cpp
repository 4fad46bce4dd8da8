#include "detailviewcontentwidget.h"

#include <QPainter>
#include <QPixmap>

DetailViewContentWidget::DetailViewContentWidget(QWidget *parent) : QWidget(parent) {}

DetailViewContentWidget::~DetailViewContentWidget() = default;

void DetailViewContentWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    const QPixmap background(QStringLiteral(":/map/others/Mac_DetailViewFrameBkg.png"));
    QPainter painter(this);
    // Inside the frame's bands: 10 px left and right, 40 at the top, 10 below.
    const QRect inner(10, 40, background.width() - 20, background.height() - 50);
    painter.drawPixmap(rect(), background, inner);
}
