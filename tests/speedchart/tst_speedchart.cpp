// The speed chart: the two lines and the vertical range after runs of
// samples, clearing, samples while hidden, and the hover label.

#include "core/simpleqtlogger.h"
#include "ui/widgets/networkspeedchartwidget.h"

#include <QCursor>
#include <QLabel>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QSplineSeries>
#include <QtCharts/QValueAxis>
#include <QtTest>

#include <algorithm>

using namespace QtCharts;

namespace {
// Null when the chart has no axis in that direction or when the first one is not a value axis. The
// callers use the result directly, so they rely on the one axis per direction that construction()
// checks.
QValueAxis *axis(NetworkSpeedChartWidget &w, Qt::Orientation o)
{
    const auto axes = w.chart()->axes(o);
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis *>(axes.first());
}

// The x values in series order, which is oldest sample first, so that a whole line can be compared
// with one expected list.
QList<double> xs(QXYSeries *s)
{
    QList<double> out;
    for (const QPointF &p : s->pointsVector())
        out << p.x();
    return out;
}

QList<double> ys(QXYSeries *s)
{
    QList<double> out;
    for (const QPointF &p : s->pointsVector())
        out << p.y();
    return out;
}

// The first and the last row of the image that hold a pixel of the line's
// colour within the plot's columns.
struct Drawn {
    // -1 stands for no matching row; axisHoldsTheLines() tests top for it before it compares
    // edges.
    int top = -1;
    int bottom = -1;
};

// Scans from the top row down: the first match fixes top, and each later one moves bottom along.
// Rows are taken over the whole image height, not just the plot's, so a line that leaves the plot
// is noticed too.
Drawn drawnRows(const QImage &image, const QColor &colour, const QRect &plot)
{
    Drawn d;
    for (int y = 0; y < image.height(); ++y) {
        // The second bound keeps pixelColor() inside the image when the plot reaches past its
        // right side.
        for (int x = plot.left(); x <= plot.right() && x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three channel differences are summed and may reach 39, so slightly blended
            // pixels still count: 10 off in each channel gives 30 and matches, 15 in each gives 45
            // and does not.
            if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) < 40) {
                if (d.top < 0)
                    d.top = y;
                d.bottom = y;
                // One pixel is enough to settle a row.
                break;
            }
        }
    }
    return d;
}

// The chart has 30 places, 10 apart, and the newest sample takes the one at 290. For n = 12 the
// list runs from (30 - 12) * 10 = 180 to 290; for n = 30 it starts at 0. Beyond 30 it would go
// negative, so callers pass the number of samples kept.
QList<double> expectedXs(int n)
{
    QList<double> out;
    for (int i = 0; i < n; ++i)
        out << (30 - n + i) * 10;
    return out;
}
} // namespace

// QtTest calls init() before and cleanup() after each test function and each data row, so no
// samples carry over from one case to the next.
class TestSpeedChart : public QObject
{
    Q_OBJECT

    std::unique_ptr<NetworkSpeedChartWidget> chart;

    // The window has to be shown, because a hidden chart stores samples without redrawing its
    // lines. A failed QVERIFY leaves only this helper, but QtTest records the failure during
    // init() and then skips the test function.
    void showChart()
    {
        chart = std::make_unique<NetworkSpeedChartWidget>();
        chart->resize(310, 130);
        chart->show();
        QVERIFY(QTest::qWaitForWindowExposed(chart.get()));
    }

private slots:
    void init() { showChart(); }
    void cleanup() { chart.reset(); }

    void construction()
    {
        const QList<QAbstractSeries *> series = chart->chart()->series();
        QCOMPARE(series.size(), 2);
        // The names are compared letter by letter, and the order matters as well: received first,
        // sent second.
        QCOMPARE(series.at(0)->name(), QStringLiteral("RECEIEVED"));
        QCOMPARE(series.at(1)->name(), QStringLiteral("SENT"));
        QCOMPARE(chart->chart()->axes(Qt::Horizontal).size(), 1);
        QCOMPARE(chart->chart()->axes(Qt::Vertical).size(), 1);
        // 30 places of 10 units each; the newest sample at 290 stays one step short of the end.
        QCOMPARE(axis(*chart, Qt::Horizontal)->max(), 300.0);
        QVERIFY(!axis(*chart, Qt::Horizontal)->isVisible());
        // The axis itself is tested with inequalities because it may reach past the samples to
        // make room for the drawn line. axisYMax() gives the bare value, which can be compared
        // exactly.
        QVERIFY(axis(*chart, Qt::Vertical)->min() <= 0);
        QVERIFY(axis(*chart, Qt::Vertical)->max() >= 50);
        QCOMPARE(chart->axisYMax(), 50);
        QCOMPARE(axis(*chart, Qt::Vertical)->labelsFont().family(), QStringLiteral("Times"));
        QCOMPARE(axis(*chart, Qt::Vertical)->labelsFont().pixelSize(), 12);
        QVERIFY(!chart->chart()->legend()->isVisible());
        QVERIFY(chart->receivedSeries()->pointsVector().isEmpty());
    }

    // The first argument feeds "RECEIEVED", the second "SENT".
    void firstSample()
    {
        chart->slot_ReceiveData(5, 3);
        QCOMPARE(chart->axisYMax(), 50);
        QCOMPARE(chart->receivedSeries()->pointsVector(), QVector<QPointF>{QPointF(290, 5)});
        QCOMPARE(chart->sentSeries()->pointsVector(), QVector<QPointF>{QPointF(290, 3)});
    }

    void rangeFollowsHeldSamples_data()
    {
        QTest::addColumn<QList<QPoint>>("samples"); // (received, sent)
        QTest::addColumn<int>("yMax");
        QTest::newRow("a peak raises it") << QList<QPoint>{{5, 3}, {120, 10}} << 120;
        QTest::newRow("held peak keeps it") << QList<QPoint>{{120, 10}, {60, 70}} << 120;
        // The maximum is taken over both lines: here the received values stop at 3 and the 90
        // comes from the sent ones.
        QTest::newRow("sent peak counts too") << QList<QPoint>{{1, 1}, {2, 90}, {3, 3}} << 90;
        QTest::newRow("never below 50") << QList<QPoint>{{0, 0}, {1, 2}} << 50;
    }
    void rangeFollowsHeldSamples()
    {
        QFETCH(QList<QPoint>, samples);
        QFETCH(int, yMax);
        for (const QPoint &s : samples)
            chart->slot_ReceiveData(s.x(), s.y());
        QCOMPARE(chart->axisYMax(), yMax);
        QVERIFY(axis(*chart, Qt::Vertical)->max() >= yMax);
    }

    // The range is computed before the oldest sample is dropped: on the 30th
    // sample after a peak the peak has left the lines, yet the range still
    // reaches it; the next sample lets it fall back.
    void peakLeavesRangeOneSampleLate()
    {
        chart->slot_ReceiveData(120, 10);
        // With the peak these make 30 samples, the most the chart holds, so 120 is still the
        // oldest point.
        for (int i = 0; i < 29; ++i)
            chart->slot_ReceiveData(20, 30);
        QCOMPARE(chart->axisYMax(), 120);
        QVERIFY(ys(chart->receivedSeries()).contains(120));
        chart->slot_ReceiveData(20, 30);
        QVERIFY(!ys(chart->receivedSeries()).contains(120));
        QCOMPARE(chart->axisYMax(), 120);
        // Only values of 20 and 30 are left to look at now, so the lower limit of 50 decides.
        chart->slot_ReceiveData(20, 30);
        QCOMPARE(chart->axisYMax(), 50);
    }

    void pointsAreRightAligned_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("1") << 1;
        QTest::newRow("12") << 12;
        QTest::newRow("30") << 30;
        QTest::newRow("45 keeps the newest 30") << 45;
    }
    void pointsAreRightAligned()
    {
        QFETCH(int, count);
        // Each value names its sample, and the sent ones are 100 higher so that swapped lines
        // would show. With 45 samples 30 are kept: received runs from 45 - 30 + 1 = 16 to 45, and
        // sent ends at 145.
        for (int i = 1; i <= count; ++i)
            chart->slot_ReceiveData(i, 100 + i);
        const int kept = qMin(count, 30);
        QCOMPARE(xs(chart->receivedSeries()), expectedXs(kept));
        QCOMPARE(xs(chart->sentSeries()), expectedXs(kept));
        QCOMPARE(ys(chart->receivedSeries()).last(), double(count));
        QCOMPARE(ys(chart->receivedSeries()).first(), double(count - kept + 1));
        QCOMPARE(ys(chart->sentSeries()).last(), double(100 + count));
        QCOMPARE(chart->receivedValues().size(), kept);
        QCOMPARE(chart->sentValues().size(), kept);
    }

    void clearThenSample()
    {
        // 80 lies above the minimum range of 50, so a range that was kept can be told from one
        // that was reset.
        for (int i = 0; i < 12; ++i)
            chart->slot_ReceiveData(80, 60);
        chart->clearChartData();
        QVERIFY(!chart->receivedSeries()->isVisible());
        QVERIFY(!chart->sentSeries()->isVisible());
        QVERIFY(chart->receivedSeries()->pointsVector().isEmpty());
        QVERIFY(chart->sentSeries()->pointsVector().isEmpty());
        QVERIFY(chart->receivedValues().isEmpty());
        QVERIFY(chart->sentValues().isEmpty());
        // The axes keep their ranges until the next sample.
        QCOMPARE(chart->axisYMax(), 80);

        // The old 80 no longer counts, so the range drops to 50, and the point lands at 290 as on
        // a new chart. The sample also makes both lines visible again.
        chart->slot_ReceiveData(7, 2);
        QCOMPARE(chart->axisYMax(), 50);
        QCOMPARE(chart->receivedSeries()->pointsVector(), QVector<QPointF>{QPointF(290, 7)});
        QCOMPARE(chart->sentSeries()->pointsVector(), QVector<QPointF>{QPointF(290, 2)});
        QVERIFY(chart->receivedSeries()->isVisible());
        QVERIFY(chart->sentSeries()->isVisible());
    }

    // Clearing is traced and says when it is done.
    void clearIsLogged()
    {
        using namespace simpleqtlogger;
        // The levels are global to the program, so they are copied here and put back after the two
        // calls.
        const EnableLogLevels saved = ENABLE_LOG_LEVELS;
        ENABLE_LOG_LEVELS.logLevel_DEBUG = true;
        ENABLE_LOG_LEVELS.logLevel_FUNCTION = true;
        SimpleQtLogger *logger = SimpleQtLogger::createInstance(nullptr);
        QList<QPair<QString, LogLevel>> records;
        // No event loop runs before the records are read, so the signal has to arrive while the
        // chart calls are still running.
        connect(logger, &SimpleQtLogger::signalLog, this,
                [&](const QString &, const QString &, const QString &text, LogLevel level, const QString &,
                    const QString &, unsigned int) {
                    records.append({text, level});
                });
        chart->slot_ReceiveData(3, 4);
        chart->clearChartData();
        // Restored before the first check, because a failing QVERIFY returns at once and would
        // leave the levels changed for later tests.
        ENABLE_LOG_LEVELS = saved;
        delete logger;

        int done = -1, traces = 0;
        for (int i = 0; i < records.size(); ++i) {
            if (records.at(i).first == QLatin1String("clear Chart Data finish") &&
                records.at(i).second == LogLevel_DEBUG)
                done = i;
            if (records.at(i).second == LogLevel_FUNCTION)
                ++traces;
        }
        QVERIFY(done >= 0);
        // Function tracing was on for slot_ReceiveData() too, so the count also shows that the
        // sample adds no trace of its own.
        QCOMPARE(traces, 2); // entry and exit
        // The exit trace comes last, which puts the finish message before the end of the clearing.
        QCOMPARE(records.last().second, LogLevel_FUNCTION);
    }

    void clearOnEmptyChart()
    {
        chart->clearChartData();
        chart->slot_ReceiveData(1, 2);
        QCOMPARE(chart->receivedSeries()->pointsVector(), QVector<QPointF>{QPointF(290, 1)});
    }

    // Hidden, the chart stores samples and keeps the range current but does
    // not redraw; shown again it keeps its last lines until the next sample.
    void samplesWhileHidden()
    {
        chart->slot_ReceiveData(10, 20);
        chart->hide();
        // The 70 raises the range although the line is not redrawn, so stored data and drawn
        // points differ until the next visible sample.
        chart->slot_ReceiveData(70, 30);
        chart->slot_ReceiveData(15, 25);
        QCOMPARE(chart->receivedValues().size(), 3);
        QCOMPARE(chart->axisYMax(), 70);
        chart->show();
        QCOMPARE(chart->receivedSeries()->pointsVector(), QVector<QPointF>{QPointF(290, 10)});
        chart->slot_ReceiveData(1, 1);
        // One visible sample brings in all four stored values, at x = 260, 270, 280 and 290.
        QCOMPARE(ys(chart->receivedSeries()), (QList<double>{10, 70, 15, 1}));
        QCOMPARE(ys(chart->sentSeries()), (QList<double>{20, 30, 25, 1}));
        QCOMPARE(xs(chart->receivedSeries()), expectedXs(4));
    }

    // The smooth lines swing past their samples around a sharp change; the
    // axis makes room for that and for the pen, so no line is cut at the
    // plot's edge and every value drawn lies on the scale.
    void axisHoldsTheLines_data()
    {
        QTest::addColumn<QList<int>>("received");
        QTest::newRow("rise to the newest sample") << QList<int>{10, 12, 11, 30, 65};
        QTest::newRow("peak before a fall") << QList<int>{20, 40, 65, 5, 0, 0};
        QTest::newRow("steps") << QList<int>{0, 0, 0, 65, 65, 65, 0, 0, 0, 65, 65};
        QTest::newRow("spike between zeros") << QList<int>{0, 0, 0, 0, 65, 0, 0, 0, 0};
        // Thirty values, so the line fills every place from x = 0 to 290.
        QTest::newRow("a minute of traffic") << QList<int>{3,  5, 4, 9, 28, 47, 52, 61, 65, 58, 22, 8,  6, 40, 63,
                                                           12, 4, 3, 2, 30, 64, 65, 1,  0,  9,  33, 62, 2, 0,  0};
        QTest::newRow("every other sample") << QList<int>{0, 65, 0, 65, 0, 65, 0, 65, 0, 65, 0, 65, 0};
        QTest::newRow("plateau, drop, plateau") << QList<int>{65, 65, 65, 65, 0, 0, 0, 0, 65, 65, 65, 65, 0, 0};
        QTest::newRow("twin peaks") << QList<int>{0, 0, 65, 65, 0, 0, 0, 65, 0};
        QTest::newRow("large rates") << QList<int>{100, 120000, 90000, 987654, 3000, 0};
    }
    void axisHoldsTheLines()
    {
        QFETCH(QList<int>, received);
        chart->resize(310, 135);
        // The sent line gets a third in whole numbers, so 65 becomes 21. It never exceeds the
        // received one, which is why the largest received value serves as the maximum for both
        // below.
        for (int v : received)
            chart->slot_ReceiveData(v, v / 3);
        auto *view = chart->findChild<QChartView *>();
        QVERIFY(view);
        // Lets pending layout and paint events run before the picture is taken and the plot area
        // is read.
        QCoreApplication::processEvents();
        const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The plot area is given in scene coordinates; mapped to the view it can be compared with
        // the picture's rows.
        const QRect plot = view->mapFromScene(chart->chart()->plotArea()).boundingRect();
        const int most = *std::max_element(received.cbegin(), received.cend());
        QVERIFY(axis(*chart, Qt::Vertical)->max() >= most);
        QVERIFY(axis(*chart, Qt::Vertical)->min() <= 0);
        for (QSplineSeries *line : {chart->receivedSeries(), chart->sentSeries()}) {
            // Two columns on each side are left out, so whatever is drawn along the plot's side
            // edges cannot count as the line.
            const Drawn d = drawnRows(image, line->color(), plot.adjusted(2, 0, -2, 0));
            QVERIFY2(d.top >= 0, qPrintable(line->name()));
            // A cut line runs along the plot's edge.
            QVERIFY2(d.top > plot.top() + 1 && d.bottom < plot.bottom() - 1,
                     qPrintable(QStringLiteral("%1 drawn from row %2 to %3, the plot from %4 to %5")
                                    .arg(line->name())
                                    .arg(d.top)
                                    .arg(d.bottom)
                                    .arg(plot.top())
                                    .arg(plot.bottom())));
        }
    }

    void hoverLabel_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("rounds up") << 12.6 << "13 KB/s";
        QTest::newRow("rounds down") << 12.4 << "12 KB/s";
        QTest::newRow("zero") << 0.0 << "0 KB/s";
        QTest::newRow("large") << 1024.0 << "1024 KB/s";
    }
    void hoverLabel()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        auto *label = chart->findChild<QLabel *>();
        QVERIFY(label);
        // The label is placed by the mouse pointer, not by the hovered point, so the pointer is
        // moved over the chart first.
        QCursor::setPos(chart->mapToGlobal(QPoint(120, 80)));
        chart->slotPointHoverd(QPointF(150, value), true);
        QCOMPARE(label->text(), text);
        QVERIFY(label->isVisible());
        // Its bottom-left corner sits at the pointer.
        const QPoint pointer = chart->mapFromGlobal(QCursor::pos());
        // The position is worked out from the pointer as read back, not from the point requested
        // above. A label's pos() is its top-left corner, hence the height is subtracted: with the
        // pointer at y = 80, a label 20 high starts at 60.
        QCOMPARE(label->pos(), QPoint(pointer.x(), pointer.y() - label->height()));
        chart->slotPointHoverd(QPointF(150, value), false);
        QVERIFY(!label->isVisible());
    }

    // The series' hover signal reaches the label.
    void seriesHoverIsConnected()
    {
        chart->slot_ReceiveData(30, 40);
        auto *label = chart->findChild<QLabel *>();
        // Emitting the signal by hand tests the connection without depending on mouse events or on
        // where the line is drawn.
        emit chart->sentSeries()->hovered(QPointF(290, 40), true);
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), QStringLiteral("40 KB/s"));
        // The leave comes from the other line on purpose: it shows that this series is connected
        // too and that both share one label.
        emit chart->receivedSeries()->hovered(QPointF(290, 30), false);
        QVERIFY(!label->isVisible());
    }
};

// Widgets need a QApplication, which this macro creates; the guiless variant would provide only a
// QCoreApplication.
QTEST_MAIN(TestSpeedChart)
#include "tst_speedchart.moc"
