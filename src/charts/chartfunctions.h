#ifndef CHARTFUNCTIONS_H
#define CHARTFUNCTIONS_H

// What the client's chart module (libzelqcharts, the only part of the client
// that links Qt Charts) offers the speed chart (ui/widgets/
// networkspeedchartwidget.h): the chart, its view and its two lines. The
// chart is built when the group-details page first shows it, and the module
// is loaded then, so a start that never shows it never maps Qt Charts.

#include <QPointF>
#include <QVector>

class QWidget;
class QObject;

namespace QtCharts {
class QChart;
class QChartView;
class QSplineSeries;
} // namespace QtCharts

// The module's one exported symbol: its table, for the table's version it
// was built with, or null for any other version.
#define ZELQ_CHART_ENTRY "zelq_chart_functions"
#define ZELQ_CHART_VERSION 2

struct ZelqChartParts {
    QtCharts::QChart *chart = nullptr;
    QtCharts::QChartView *view = nullptr;
    QtCharts::QSplineSeries *received = nullptr;
    QtCharts::QSplineSeries *sent = nullptr;
};

struct ZelqChartFunctions {
    // The chart with both lines and their axes (x 0..axisXMax hidden, y
    // 0..axisYMax), its view laid out filling `host`. Each line's hovered
    // signal goes to host's slotPointHoverd(QPointF, bool).
    ZelqChartParts (*build)(QWidget *host, int axisXMax, int axisYMax);
    // The vertical axis from floor (at or below 0) to top, labelled at 0,
    // top / 2 and top.
    void (*setAxisYRange)(QtCharts::QChart *chart, double floor, double top);
    void (*setLineVisible)(QtCharts::QSplineSeries *line, bool visible);
    void (*replacePoints)(QtCharts::QSplineSeries *line, const QVector<QPointF> &points);
    void (*clearPoints)(QtCharts::QSplineSeries *line);
    void (*updateView)(QtCharts::QChartView *view);
    // The view does not own the chart it was given; the chart takes its
    // series and axes with it.
    void (*destroyChart)(QtCharts::QChart *chart);
};

extern "C" {
typedef const ZelqChartFunctions *(*ZelqChartEntry)(int version);
}

#endif // CHARTFUNCTIONS_H
