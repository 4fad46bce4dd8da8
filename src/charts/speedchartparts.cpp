// The speed chart's Qt Charts side, inside the chart module.
#include "charts/chartfunctions.h"

#include <QFont>
#include <QHBoxLayout>
#include <QMargins>
#include <QPainter>
#include <QWidget>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QSplineSeries>
#include <QtCharts/QValueAxis>

using namespace QtCharts;

namespace {

QValueAxis *valueAxis(QChart *chart, Qt::Orientation orientation)
{
    const QList<QAbstractAxis *> axes = chart->axes(orientation);
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis *>(axes.first());
}

ZelqChartParts build(QWidget *host, int axisXMax, int axisYMax)
{
    ZelqChartParts parts;
    parts.received = new QSplineSeries();
    parts.received->setName(QStringLiteral("RECEIEVED"));
    parts.sent = new QSplineSeries();
    parts.sent->setName(QStringLiteral("SENT"));
    QChart *chart = parts.chart = new QChart();
    chart->addSeries(parts.received);
    chart->addSeries(parts.sent);
    parts.received->setPointsVisible(false);
    parts.sent->setPointsVisible(false);

    chart->legend()->hide();
    chart->setLayoutDirection(Qt::LeftToRight);
    chart->legend()->setAlignment(Qt::AlignTop);
    chart->setMargins(QMargins(0, 0, 0, 0));

    chart->createDefaultAxes();
    if (QValueAxis *axisX = valueAxis(chart, Qt::Horizontal)) {
        axisX->setRange(0, axisXMax);
        axisX->hide();
    }
    if (QValueAxis *axisY = valueAxis(chart, Qt::Vertical)) {
        axisY->setRange(0, axisYMax);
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

    parts.view = new QChartView(chart, host);
    parts.view->setRenderHint(QPainter::Antialiasing);
    auto *layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(parts.view);

    QObject::connect(parts.received, SIGNAL(hovered(QPointF, bool)), host, SLOT(slotPointHoverd(QPointF, bool)));
    QObject::connect(parts.sent, SIGNAL(hovered(QPointF, bool)), host, SLOT(slotPointHoverd(QPointF, bool)));
    return parts;
}

void setAxisYRange(QChart *chart, double floor, double top)
{
    QValueAxis *axisY = valueAxis(chart, Qt::Vertical);
    if (!axisY)
        return;
    // The labels stay at 0, the middle and the top however far the floor
    // lies below 0. The axis lays its ticks out again on every change: with
    // fixed ticks meanwhile, a new range never meets the old interval (a
    // range a thousand times wider would bring a thousand times the ticks).
    axisY->setTickType(QValueAxis::TicksFixed);
    axisY->setRange(floor, top);
    axisY->setTickAnchor(0);
    axisY->setTickInterval(top / 2.0);
    axisY->setTickType(QValueAxis::TicksDynamic);
}

void setLineVisible(QSplineSeries *line, bool visible)
{
    line->setVisible(visible);
}

void replacePoints(QSplineSeries *line, const QVector<QPointF> &points)
{
    line->replace(points);
}

void clearPoints(QSplineSeries *line)
{
    line->clear();
}

void updateView(QChartView *view)
{
    view->update();
}

void destroyChart(QChart *chart)
{
    delete chart;
}

} // namespace

extern "C" Q_DECL_EXPORT const ZelqChartFunctions *zelq_chart_functions(int version)
{
    static const ZelqChartFunctions functions = {
        build, setAxisYRange, setLineVisible, replacePoints, clearPoints, updateView, destroyChart,
    };
    return version == ZELQ_CHART_VERSION ? &functions : nullptr;
}
