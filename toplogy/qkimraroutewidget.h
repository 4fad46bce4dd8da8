#ifndef QKIMRAROUTEWIDGET_H
#define QKIMRAROUTEWIDGET_H

#include <QWidget>

class QKimraTopoNodePaintStrategy;

// A router picture that animates itself: repainted every 500 ms through its
// paint strategy. The base class names no animation and paints nothing.
class QKimraRouteWidget : public QWidget
{
public:
    explicit QKimraRouteWidget(QWidget *parent = nullptr);
    ~QKimraRouteWidget() override;

    // Replaces the strategy; only for the animation types 0 to 2.
    void reloadImage();

    QKimraTopoNodePaintStrategy *strategy() const { return m_strategy; }
    int animType() const { return m_animType; }

protected:
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    QKimraTopoNodePaintStrategy *m_strategy = nullptr;
    int m_animType = 4;
};

// The map picture, painted as not selected and online.
class QKimraRouteWidget_Map : public QKimraRouteWidget
{
public:
    explicit QKimraRouteWidget_Map(QWidget *parent = nullptr);
    ~QKimraRouteWidget_Map() override;
};

// The large B3 picture, centred in the widget.
class QKimraRouteWidget_B3 : public QKimraRouteWidget
{
public:
    explicit QKimraRouteWidget_B3(QWidget *parent = nullptr);
    ~QKimraRouteWidget_B3() override;
};

#endif // QKIMRAROUTEWIDGET_H
