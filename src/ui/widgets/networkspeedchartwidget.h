#ifndef NETWORKSPEEDCHARTWIDGET_H
#define NETWORKSPEEDCHARTWIDGET_H

#include <QList>
#include <QPointF>
#include <QWidget>

namespace QtCharts {
class QChart;
class QChartView;
class QSplineSeries;
} // namespace QtCharts

class QLabel;

// The live speed chart of the group-details page: the machine's receive and
// send rates (KB/s) as two smooth lines over the last 30 samples, newest on
// the right, and the value under the pointer while it rests on a line. The
// chart itself is Qt Charts', built by the chart module (charts/
// chartfunctions.h), which the first chart loads; should that fail, the
// widget stays empty and keeps its values all the same.
class NetworkSpeedChartWidget : public QWidget
{
    Q_OBJECT
public:
    explicit NetworkSpeedChartWidget(QWidget *parent = nullptr);
    ~NetworkSpeedChartWidget() override;

    // Adds one sample, rescales the vertical axis and redraws the lines.
    void dataReceived(int receiveValue, int sendValue);
    // Empties both lines and both value lists; the axes keep their ranges.
    void clearChartData();

    // For tests and for the window that embeds the chart; null without the
    // chart module.
    QtCharts::QChart *chart() const { return m_chart; }
    QtCharts::QSplineSeries *receivedSeries() const { return m_receivedSeries; }
    QtCharts::QSplineSeries *sentSeries() const { return m_sentSeries; }
    int axisYMax() const { return m_axisYMax; }
    const QList<double> &receivedValues() const { return m_receivedValues; }
    const QList<double> &sentValues() const { return m_sentValues; }

public slots:
    // The first value is the received rate, the second the sent rate.
    void slot_ReceiveData(int receiveValue, int sendValue);
    void slotPointHoverd(const QPointF &point, bool state);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // Feeds random samples when started; kept for trying the chart by hand.
    int m_demoTimerId = 0;
    int m_pointCapacity = 30;
    int m_axisXMax = 300;
    int m_axisYMax = 50;
    QList<double> m_receivedValues;
    QList<double> m_sentValues;
    QtCharts::QChart *m_chart = nullptr;
    QtCharts::QChartView *m_chartView = nullptr;
    QtCharts::QSplineSeries *m_receivedSeries = nullptr;
    QtCharts::QSplineSeries *m_sentSeries = nullptr;
    QLabel *m_hoverLabel = nullptr;
};

#endif // NETWORKSPEEDCHARTWIDGET_H
