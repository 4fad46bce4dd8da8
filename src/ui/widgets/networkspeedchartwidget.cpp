#include "ui/widgets/networkspeedchartwidget.h"

#include "core/simpleqtlogger.h"

#include <QCursor>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimerEvent>
#include <QVector>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QSplineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cstdlib>

using namespace QtCharts;

namespace {
int truncatedMax(const QList<double> &values)
{
    if (values.isEmpty())
        return 0;
    return static_cast<int>(*std::max_element(values.cbegin(), values.cend()));
}

QValueAxis *valueAxis(QChart *chart, Qt::Orientation orientation)
{
    const QList<QAbstractAxis *> axes = chart->axes(orientation);
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis *>(axes.first());
}
} // namespace

NetworkSpeedChartWidget::NetworkSpeedChartWidget(QWidget *parent) : QWidget(parent)
{
    setStyleSheet(QStringLiteral("background-color:transparent;font-size:12px;"));

    m_receivedSeries = new QSplineSeries();
    m_receivedSeries->setName(QStringLiteral("RECEIEVED"));
    m_sentSeries = new QSplineSeries();
    m_sentSeries->setName(QStringLiteral("SENT"));
    m_chart = new QChart();
    m_chart->addSeries(m_receivedSeries);
    m_chart->addSeries(m_sentSeries);
    m_receivedSeries->setPointsVisible(false);
    m_sentSeries->setPointsVisible(false);

    m_chart->legend()->hide();
    m_chart->setLayoutDirection(Qt::LeftToRight);
    m_chart->legend()->setAlignment(Qt::AlignTop);
    m_chart->setMargins(QMargins(0, 0, 0, 0));

    m_chart->createDefaultAxes();
    if (QValueAxis *axisX = valueAxis(m_chart, Qt::Horizontal)) {
        axisX->setRange(0, m_axisXMax);
        axisX->hide();
    }
    if (QValueAxis *axisY = valueAxis(m_chart, Qt::Vertical)) {
        axisY->setRange(0, m_axisYMax);
        // 12 points on the Mac's 72-dpi logical scale are 12 pixels. Sized in
        // pixels the labels stay that size on every screen; 12 points at 96
        // dpi no longer fit the speed panel's height, and the chart elides them.
        QFont labelsFont(QStringLiteral("Times"));
        labelsFont.setPixelSize(12);
        axisY->setLabelsFont(labelsFont);
        axisY->setTitleText(QString());
        // Qt Charts gives each label of a vertical axis the plot's height
        // divided by the number of labels and writes "..." for one taller
        // than that. The panel's plot is about 90 pixels high: room for
        // three labels of this font (0, the middle and the top of the
        // range), not for the default five. The rates are whole KB/s.
        axisY->setTickCount(3);
        axisY->setLabelFormat(QStringLiteral("%d"));
    }

    m_chartView = new QChartView(m_chart, this);
    m_chartView->setRenderHint(QPainter::Antialiasing);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_chartView);

    std::srand(static_cast<unsigned>(QDateTime::currentSecsSinceEpoch()));

    connect(m_receivedSeries, &QSplineSeries::hovered, this, &NetworkSpeedChartWidget::slotPointHoverd);
    connect(m_sentSeries, &QSplineSeries::hovered, this, &NetworkSpeedChartWidget::slotPointHoverd);

    m_hoverLabel = new QLabel(this);
}

NetworkSpeedChartWidget::~NetworkSpeedChartWidget()
{
    // The view does not own the chart it was given; the chart takes its
    // series and axes with it.
    delete m_chart;
}

void NetworkSpeedChartWidget::slot_ReceiveData(int receiveValue, int sendValue)
{
    dataReceived(receiveValue, sendValue);
}

void NetworkSpeedChartWidget::dataReceived(int receiveValue, int sendValue)
{
    // The range is taken from the samples held before this one is added and
    // before the oldest is dropped, so a peak leaves the scale one sample
    // after it has left the lines.
    m_axisYMax = std::max({truncatedMax(m_receivedValues), truncatedMax(m_sentValues), 50, receiveValue, sendValue});
    if (QValueAxis *axisY = valueAxis(m_chart, Qt::Vertical))
        axisY->setRange(0, m_axisYMax);

    m_receivedValues.append(receiveValue);
    m_sentValues.append(sendValue);
    while (m_receivedValues.size() > m_pointCapacity)
        m_receivedValues.removeFirst();
    while (m_sentValues.size() > m_pointCapacity)
        m_sentValues.removeFirst();

    // A hidden chart keeps its values current but is not redrawn.
    if (isVisible()) {
        m_receivedSeries->show();
        m_sentSeries->show();
        const int step = m_axisXMax / (m_pointCapacity - 1);
        auto toPoints = [this, step](const QList<double> &values) {
            QVector<QPointF> points;
            points.reserve(values.size());
            const int n = values.size();
            for (int i = 0; i < n; ++i)
                points.append(QPointF((m_pointCapacity - n + i) * step, values.at(i)));
            return points;
        };
        m_receivedSeries->replace(toPoints(m_receivedValues));
        m_sentSeries->replace(toPoints(m_sentValues));
    }
    m_chartView->update();
}

void NetworkSpeedChartWidget::clearChartData()
{
    QTLOG_FUNCTION;
    m_receivedSeries->hide();
    m_sentSeries->hide();
    if (!m_receivedValues.isEmpty()) {
        m_receivedSeries->clear();
        m_receivedValues.clear();
    }
    if (!m_sentValues.isEmpty()) {
        m_sentSeries->clear();
        m_sentValues.clear();
    }
    QTLOG_DEBUG(QStringLiteral("clear Chart Data finish"));
    m_chartView->update();
}

void NetworkSpeedChartWidget::slotPointHoverd(const QPointF &point, bool state)
{
    if (!state) {
        m_hoverLabel->hide();
        return;
    }
    m_hoverLabel->setText(QString::asprintf("%1.0f KB/s", point.y()));
    const QPoint pos = mapFromGlobal(QCursor::pos());
    m_hoverLabel->move(pos.x(), pos.y() - m_hoverLabel->height());
    m_hoverLabel->show();
}

void NetworkSpeedChartWidget::timerEvent(QTimerEvent *event)
{
    if (m_demoTimerId == 0 || event->timerId() != m_demoTimerId)
        return;
    const int receiveValue = std::rand() % (m_axisYMax + 1);
    const int sendValue = std::rand() % (m_axisYMax + 1);
    dataReceived(receiveValue, sendValue);
}
