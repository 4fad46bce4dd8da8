#include "ui/widgets/networkspeedchartwidget.h"

#include "charts/chartfunctions.h"
#include "core/moduleloader.h"
#include "core/simpleqtlogger.h"

#include <QCursor>
#include <QDateTime>
#include <QLabel>
#include <QTimerEvent>
#include <QVector>

#include <algorithm>
#include <cstdlib>

#ifndef ZELQ_CHART_MODULE
#define ZELQ_CHART_MODULE "libzelqcharts.so"
#endif

namespace {
// The smooth lines swing past their samples around a sharp change, above
// the largest and below the smallest: Qt Charts' spline through samples
// between 0 and m reaches up to 0.275 m beyond them either way. With the
// pen, half of which lies outside a line drawn along the plot's edge, the
// axis reaches this share of the largest sample beyond the samples both
// ways, so that no line is cut.
constexpr double kLineSwing = 0.3;

struct AxisScale {
    double floor = 0;
    double top = 0;
};

// The axis for samples from 0 to `maximum`: its top the first round figure
// (1, 1.2, 1.6, 2, 3, 4, 5, 6 or 8 times a power of ten, so that the middle
// label is whole too) that holds the swing above, its floor the swing below
// 0, where no label is written.
AxisScale axisScale(int maximum)
{
    const double swing = qMax(1, maximum) * kLineSwing;
    const double need = qMax(1, maximum) + swing;
    static const double steps[] = {1, 1.2, 1.6, 2, 3, 4, 5, 6, 8, 10};
    double power = 10;
    while (power * 10 <= need)
        power *= 10;
    AxisScale scale;
    for (double step : steps) {
        if (step * power >= need) {
            scale.top = step * power;
            break;
        }
    }
    scale.floor = -swing;
    return scale;
}

int truncatedMax(const QList<double> &values)
{
    if (values.isEmpty())
        return 0;
    return static_cast<int>(*std::max_element(values.cbegin(), values.cend()));
}

// Qt Charts comes with the chart module, loaded when the first chart is
// built (dlopen from this program's own code searches the program's library
// path, the program folder of the build). Null when it cannot be loaded;
// the reason is logged once.
const ZelqChartFunctions *chartModule()
{
    static const ZelqChartFunctions *const functions = []() -> const ZelqChartFunctions * {
        QString why;
        const auto *table =
            ModuleLoader::load<ZelqChartFunctions>(ZELQ_CHART_MODULE, ZELQ_CHART_ENTRY, ZELQ_CHART_VERSION, &why);
        if (!table && !why.isEmpty())
            QTLOG_ERROR(QStringLiteral("cannot load the chart module %1, so the speed chart stays empty: %2")
                            .arg(QLatin1String(ZELQ_CHART_MODULE), why));
        else if (!table)
            QTLOG_ERROR(QStringLiteral("the chart module %1 is not of this build: it has no table of version %2")
                            .arg(QLatin1String(ZELQ_CHART_MODULE))
                            .arg(ZELQ_CHART_VERSION));
        return table;
    }();
    return functions;
}
} // namespace

NetworkSpeedChartWidget::NetworkSpeedChartWidget(QWidget *parent) : QWidget(parent)
{
    setStyleSheet(QStringLiteral("background-color:transparent;font-size:12px;"));

    if (const ZelqChartFunctions *charts = chartModule()) {
        const ZelqChartParts parts = charts->build(this, m_axisXMax, m_axisYMax);
        m_chart = parts.chart;
        m_chartView = parts.view;
        m_receivedSeries = parts.received;
        m_sentSeries = parts.sent;
        const AxisScale scale = axisScale(m_axisYMax);
        charts->setAxisYRange(m_chart, scale.floor, scale.top);
    }

    std::srand(static_cast<unsigned>(QDateTime::currentSecsSinceEpoch()));

    m_hoverLabel = new QLabel(this);
}

NetworkSpeedChartWidget::~NetworkSpeedChartWidget()
{
    if (m_chart)
        chartModule()->destroyChart(m_chart);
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
    const ZelqChartFunctions *charts = m_chart ? chartModule() : nullptr;
    if (charts) {
        const AxisScale scale = axisScale(m_axisYMax);
        charts->setAxisYRange(m_chart, scale.floor, scale.top);
    }

    m_receivedValues.append(receiveValue);
    m_sentValues.append(sendValue);
    while (m_receivedValues.size() > m_pointCapacity)
        m_receivedValues.removeFirst();
    while (m_sentValues.size() > m_pointCapacity)
        m_sentValues.removeFirst();

    if (!charts)
        return;
    // A hidden chart keeps its values current but is not redrawn.
    if (isVisible()) {
        charts->setLineVisible(m_receivedSeries, true);
        charts->setLineVisible(m_sentSeries, true);
        const int step = m_axisXMax / (m_pointCapacity - 1);
        auto toPoints = [this, step](const QList<double> &values) {
            QVector<QPointF> points;
            points.reserve(values.size());
            const int n = values.size();
            for (int i = 0; i < n; ++i)
                points.append(QPointF((m_pointCapacity - n + i) * step, values.at(i)));
            return points;
        };
        charts->replacePoints(m_receivedSeries, toPoints(m_receivedValues));
        charts->replacePoints(m_sentSeries, toPoints(m_sentValues));
    }
    charts->updateView(m_chartView);
}

void NetworkSpeedChartWidget::clearChartData()
{
    QTLOG_FUNCTION;
    const ZelqChartFunctions *charts = m_chart ? chartModule() : nullptr;
    if (charts) {
        charts->setLineVisible(m_receivedSeries, false);
        charts->setLineVisible(m_sentSeries, false);
    }
    if (!m_receivedValues.isEmpty()) {
        if (charts)
            charts->clearPoints(m_receivedSeries);
        m_receivedValues.clear();
    }
    if (!m_sentValues.isEmpty()) {
        if (charts)
            charts->clearPoints(m_sentSeries);
        m_sentValues.clear();
    }
    QTLOG_DEBUG(QStringLiteral("clear Chart Data finish"));
    if (charts)
        charts->updateView(m_chartView);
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
