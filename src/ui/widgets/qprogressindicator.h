#ifndef QPROGRESSINDICATOR_H
#define QPROGRESSINDICATOR_H

#include <QColor>
#include <QRect>
#include <QWidget>

// The client's busy indicator: twelve rounded spokes around the centre, the
// brightest one stepping clockwise by one spoke on every tick while the
// others fade behind it.
class QProgressIndicator : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int delay READ animationDelay WRITE setAnimationDelay DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(bool displayedWhenStopped READ isDisplayedWhenStopped WRITE setDisplayedWhenStopped
                   DESIGNABLE true SCRIPTABLE true STORED true)
    Q_PROPERTY(QColor color READ color WRITE setColor DESIGNABLE true SCRIPTABLE true STORED true)
public:
    // The shape of every spoke for a widget size, before rotation, with the
    // origin at the widget's centre; rect is the drawn rectangle.
    struct SpokeGeometry {
        int d = 0;
        double outer = 0;
        double inner = 0;
        double length = 0;
        double width = 0;
        double cornerRadius = 0;
        QRect rect;
    };

    explicit QProgressIndicator(QWidget *parent = nullptr);
    ~QProgressIndicator() override;

    void startAnimation();
    void stopAnimation();
    bool isAnimated() const;

    int animationDelay() const { return m_delay; }
    void setAnimationDelay(int delay);

    bool isDisplayedWhenStopped() const;
    void setDisplayedWhenStopped(bool state);

    const QColor &color() const { return m_color; }
    void setColor(const QColor &color);

    void setSizePara(double factor);

    QSize sizeHint() const override;
    int heightForWidth(int w) const override;

    static SpokeGeometry spokeGeometry(const QSize &size, double sizeFactor);

protected:
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_angle = 0;
    int m_timerId = -1;
    int m_delay = 40;
    bool m_displayedWhenStopped = false;
    double m_sizeFactor = 0.7;
    QColor m_color = Qt::black;
};

#endif // QPROGRESSINDICATOR_H
