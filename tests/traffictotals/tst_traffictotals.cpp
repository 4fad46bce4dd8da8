// The traffic totals form, its rate graph and the client model: the texts,
// the sample queues, the grid, what is painted, and a counter that restarts.

#include "ui/widgets/formnetworktraffic.h"
#include "ui/widgets/zelqtrafficclientmodel.h"
#include "ui/widgets/zelqtrafficgraphwidget.h"

#include "formtestsupport.h"

#include <QFrame>
#include <QGradient>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QtTest>

namespace {
// Size, format and black fill match those of gradientOnly(), so the two images can be compared
// pixel by pixel.
QImage render(QWidget &w)
{
    QImage image(w.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    w.render(&image);
    return image;
}

// Builds the background the graph is expected to paint when it has nothing to draw, as the
// reference for emptyGraphPaintsOnlyTheGradient().
QImage gradientOnly(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QGradient(QGradient::Preset(98)));
    return image;
}

// Pixels of the column x that are pure enough a colour to be a stroke or a
// filled area of it.
int countColumn(const QImage &image, int x, bool (*match)(QRgb))
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        n += match(image.pixel(x, y)) ? 1 : 0;
    return n;
}
// The margin of 60 over both other channels rejects greys and pale mixtures: (0, 255, 0) matches,
// while (100, 150, 100) does not, as 150 is not above 160. bluish() applies the same margin to
// blue.
bool greenish(QRgb c)
{
    return qGreen(c) > qRed(c) + 60 && qGreen(c) > qBlue(c) + 60;
}
bool bluish(QRgb c)
{
    return qBlue(c) > qRed(c) + 60 && qBlue(c) > qGreen(c) + 60;
}
} // namespace

// Each test builds its own form, graph and model, so none depends on another. The inputs are
// running totals in bytes; labels and graph show the growth since the previous total, the labels
// as text and the graph as samples in KiB.
class TestTrafficTotals : public QObject
{
    Q_OBJECT

private slots:
    void formatBytes_data()
    {
        // Values are cut, not rounded: 1048575 bytes are just under 1024 KB and read "1023 KB". GB
        // is the largest unit, so the greatest 64-bit value gives 2^34 - 1 = 17179869183 GB. The 5
        // is cast before the shift because a shift by 40 does not fit an int.
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << quint64(0) << "0 B";
        QTest::newRow("1023") << quint64(1023) << "1023 B";
        QTest::newRow("1024") << quint64(1024) << "1 KB";
        QTest::newRow("1048575") << quint64(1048575) << "1023 KB";
        QTest::newRow("1048576") << quint64(1048576) << "1 MB";
        QTest::newRow("1073741823") << quint64(1073741823) << "1023 MB";
        QTest::newRow("1073741824") << quint64(1073741824) << "1 GB";
        QTest::newRow("5 x 2^40") << (quint64(5) << 40) << "5120 GB";
        QTest::newRow("largest") << ~quint64(0) << "17179869183 GB";
    }
    void formatBytes()
    {
        QFETCH(quint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(FormNetworkTraffic::formatBytes(bytes), text);
    }

    void formatDuration_data()
    {
        // Units that are zero are left out, as in 86460 = 86400 + 60, which reads "1 d 1 m"; only
        // a duration of zero keeps its "0 s". A negative duration carries the sign on each part,
        // as C++ division and remainder do: -61 / 60 and -61 % 60 are both -1.
        QTest::addColumn<int>("secs");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "0 s";
        QTest::newRow("59") << 59 << "59 s";
        QTest::newRow("60") << 60 << "1 m";
        QTest::newRow("3600") << 3600 << "1 h";
        QTest::newRow("3661") << 3661 << "1 h 1 m 1 s";
        QTest::newRow("86400") << 86400 << "1 d";
        QTest::newRow("86460") << 86460 << "1 d 1 m";
        QTest::newRow("90061") << 90061 << "1 d 1 h 1 m 1 s";
        QTest::newRow("-61") << -61 << "-1 m -1 s";
    }
    void formatDuration()
    {
        QFETCH(int, secs);
        QFETCH(QString, text);
        QCOMPARE(FormNetworkTraffic::formatDurationStr(secs), text);
    }

    void form()
    {
        FormNetworkTraffic form;
        QCOMPARE(form.size(), QSize(656, 388));
        QCOMPARE(form.windowTitle(), QStringLiteral("Form"));
        QCOMPARE(form.findChild<QLabel *>(QStringLiteral("label_16"))->text(), QStringLiteral("Received"));
        QCOMPARE(form.findChild<QLabel *>(QStringLiteral("label_17"))->text(), QStringLiteral("Sent"));
        // The child widgets are looked up by object name, so renaming one in the form makes these
        // lookups return null.
        for (const char *name : {"lblBytesIn", "lblBytesOut"}) {
            auto *label = form.findChild<QLabel *>(QLatin1String(name));
            QVERIFY(label);
            QVERIFY(label->alignment() & Qt::AlignHCenter);
            QCOMPARE(label->minimumWidth(), 50);
        }
        auto *line = form.findChild<QFrame *>(QStringLiteral("line"));
        auto *line2 = form.findChild<QFrame *>(QStringLiteral("line_2"));
        QVERIFY(line && line2);
        // Green and blue are also the hues that areasGrowFromTheRight() expects for the received
        // and the sent area of the graph.
        QCOMPARE(line->palette().color(QPalette::Light), QColor(0, 255, 0));
        QCOMPARE(line2->palette().color(QPalette::Window), QColor(0, 0, 255));
        QCOMPARE(line2->palette().color(QPalette::Dark), QColor(0, 0, 127));
        auto *graph = form.findChild<ZelqTrafficGraphWidget *>(QStringLiteral("trafficGraph"));
        QVERIFY(graph);
        QCOMPARE(graph->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(graph->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    }

    void totalsShowTheGrowth_data()
    {
        QTest::addColumn<QList<quint64>>("totals"); // in, out, in, out ...
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // The first total counts from zero: 5000 / 1024 is cut to "4 KB". In the next row only the
        // last step shows, 6024 - 5000 = 1024 bytes received and nothing sent.
        QTest::newRow("first") << QList<quint64>{5000, 300} << "4 KB"
                               << "300 B";
        QTest::newRow("second") << QList<quint64>{5000, 300, 6024, 300} << "1 KB"
                                << "0 B";
        // A total below the previous one: the counter started again, and all
        // of it is new.
        QTest::newRow("received restart") << QList<quint64>{1 << 20, 300, 2048, 400} << "2 KB"
                                          << "100 B";
        // Each direction is judged on its own: sent falls from 5000 to 10 and shows all 10 bytes,
        // while received goes on normally with 200 - 100.
        QTest::newRow("sent restart") << QList<quint64>{100, 5000, 200, 10} << "100 B"
                                      << "10 B";
    }
    void totalsShowTheGrowth()
    {
        QFETCH(QList<quint64>, totals);
        QFETCH(QString, in);
        QFETCH(QString, out);
        FormNetworkTraffic form;
        // Takes the list in pairs and feeds them in order; only the last update remains visible in
        // the labels.
        for (int i = 0; i + 1 < totals.size(); i += 2)
            form.updateTrafficStats(totals.at(i), totals.at(i + 1));
        QCOMPARE(form.findChild<QLabel *>(QStringLiteral("lblBytesIn"))->text(), in);
        QCOMPARE(form.findChild<QLabel *>(QStringLiteral("lblBytesOut"))->text(), out);
    }

    // The model passes its arguments on in the order given.
    void modelPassesTotalsOn()
    {
        ZelqTrafficClientModel model;
        QSignalSpy spy(&model, &ZelqTrafficClientModel::bytesChanged);
        model.updatedata(7, 9);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).value<quint64>(), quint64(7));
        QCOMPARE(spy.at(0).at(1).value<quint64>(), quint64(9));
        // The getters are held to an upper bound of 100 * 1024 over repeated calls, not to the 7
        // and 9 passed above.
        for (int i = 0; i < 50; ++i) {
            QVERIFY(model.getTotalBytesRecv() < 102400);
            QVERIFY(model.getTotalBytesSent() < 102400);
        }
    }

    void formFollowsItsModel()
    {
        // Declared before the form, so the form is destroyed first and the model, a child of this
        // object, outlives it.
        QObject owner;
        auto *model = new ZelqTrafficClientModel(&owner);
        QCOMPARE(model->parent(), &owner);
        FormNetworkTraffic form;
        auto *graph = form.findChild<ZelqTrafficGraphWidget *>(QStringLiteral("trafficGraph"));
        form.setClientModel(model);
        // Setting the model shows zeros and adds no sample.
        QCOMPARE(form.findChild<QLabel *>(QStringLiteral("lblBytesIn"))->text(), QStringLiteral("0 B"));
        QVERIFY(graph->receivedSamples().isEmpty());

        // One call on the model reaches both the labels and the graph. Its 4096 and 1024 bytes
        // become samples of 4.0 and 1.0 KiB.
        model->updatedata(4096, 1024);
        QCOMPARE(form.findChild<QLabel *>(QStringLiteral("lblBytesIn"))->text(), QStringLiteral("4 KB"));
        QCOMPARE(form.findChild<QLabel *>(QStringLiteral("lblBytesOut"))->text(), QStringLiteral("1 KB"));
        QCOMPARE(graph->receivedSamples(), QQueue<float>() << 4.0f);
        QCOMPARE(graph->sentSamples(), QQueue<float>() << 1.0f);

        // Changing the range starts the graph afresh: the samples and the peak are dropped along
        // with it.
        form.setTrafficGraphRange(5);
        QCOMPARE(graph->getGraphRangeMins(), 5);
        QVERIFY(graph->receivedSamples().isEmpty());
        QCOMPARE(graph->peak(), 0.0f);
    }

    void samplesNewestFirst()
    {
        ZelqTrafficClientModel model;
        ZelqTrafficGraphWidget graph;
        graph.setClientModel(&model);
        // The totals 0, 2048 and 4096 grow by 0, 2 and 2 KiB. New samples go to the front of the
        // queue, so the 0 from the first call ends up last.
        for (const quint64 total : {quint64(0), quint64(2048), quint64(4096)})
            graph.updateRates(total, 0);
        QCOMPARE(graph.receivedSamples(), QQueue<float>() << 2.0f << 2.0f << 0.0f);
        QCOMPARE(graph.sentSamples(), QQueue<float>() << 0.0f << 0.0f << 0.0f);
        QCOMPARE(graph.peak(), 2.0f);
    }

    void restartIsNoSpike()
    {
        ZelqTrafficClientModel model;
        ZelqTrafficGraphWidget graph;
        graph.setClientModel(&model);
        graph.updateRates(10 * 1024 * 1024, 8 * 1024);
        // Both totals fall below the previous ones. An unsigned subtraction would wrap round to a
        // huge rate; instead the new totals count in full, as 3 and 1 KiB. The peak keeps the 10
        // MiB of the first sample, which is 10240 KiB.
        graph.updateRates(3 * 1024, 1024);
        QCOMPARE(graph.receivedSamples().first(), 3.0f);
        QCOMPARE(graph.sentSamples().first(), 1.0f);
        QCOMPARE(graph.peak(), 10240.0f);
    }

    void queuesHoldEighty()
    {
        ZelqTrafficClientModel model;
        ZelqTrafficGraphWidget graph;
        graph.setClientModel(&model);
        // Sample i is i KiB, so the oldest is the one with the smallest value.
        quint64 in = 0;
        quint64 out = 0;
        // One sample more than the queue holds: the 81st pushes out the first, so the oldest one
        // left is 2 KiB.
        for (int i = 1; i <= 81; ++i) {
            in += quint64(i) * 1024;
            out += 1024;
            graph.updateRates(in, out);
        }
        QCOMPARE(graph.receivedSamples().size(), 80);
        QCOMPARE(graph.sentSamples().size(), 80);
        QCOMPARE(graph.receivedSamples().first(), 81.0f);
        QCOMPARE(graph.receivedSamples().last(), 2.0f);
        QCOMPARE(graph.peak(), 81.0f);
    }

    void withoutModel()
    {
        ZelqTrafficGraphWidget graph;
        // Without a model an update is ignored, and neither a sample nor the peak changes.
        graph.updateRates(4096, 4096);
        QVERIFY(graph.receivedSamples().isEmpty());
        QCOMPARE(graph.peak(), 0.0f);

        ZelqTrafficClientModel model;
        graph.setClientModel(&model);
        graph.updateRates(4096, 0);
        QCOMPARE(graph.peak(), 4.0f);
        // Taking the model away keeps what was collected: the one sample stays and the 9999 is not
        // added. clear() works without a model too.
        graph.setClientModel(nullptr);
        graph.updateRates(9999, 0);
        QCOMPARE(graph.receivedSamples().size(), 1);
        graph.clear();
        QVERIFY(graph.receivedSamples().isEmpty());
        QCOMPARE(graph.peak(), 0.0f);

        // Handing a model over resets the totals, and so does clear with one.
        graph.setClientModel(&model);
        // Counted from zero because the model was just set; measured against the earlier total of
        // 4096 it would be only 1 KiB.
        graph.updateRates(5120, 0);
        QCOMPARE(graph.receivedSamples().first(), 5.0f);
        graph.clear();
        graph.updateRates(1024, 0);
        QCOMPARE(graph.receivedSamples().first(), 1.0f);
    }

    void grid_data()
    {
        QTest::addColumn<float>("peak");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        // Major lines lie at multiples of a power of ten strictly below the peak, fine lines at a
        // tenth of that step. For 2.45 the majors are 1 and 2, and of the 24 fine steps up to 2.4
        // two fall on majors, leaving 22. A peak of exactly 1 has no major line and the nine from
        // 0.1 to 0.9.
        QTest::newRow("2.45") << 2.45f << 2 << 22;
        QTest::newRow("1") << 1.0f << 0 << 9;
        QTest::newRow("35: 3.5 steps, no fine lines") << 35.0f << 3 << 0;
        // Three whole steps still get fine lines: 1 to 29 without 10 and 20 makes 27. The row
        // above, at 3.5 steps, has majors at 10, 20 and 30 and no fine lines.
        QTest::newRow("30: fine lines") << 30.0f << 2 << 27;
        QTest::newRow("0.0245") << 0.0245f << 2 << 22;
        QTest::newRow("0") << 0.0f << 0 << 0;
    }
    void grid()
    {
        QFETCH(float, peak);
        QFETCH(int, major);
        QFETCH(int, minor);
        const QList<double> majors = ZelqTrafficGraphWidget::majorGridValues(peak);
        const QList<double> minors = ZelqTrafficGraphWidget::minorGridValues(peak);
        QCOMPARE(majors.size(), major);
        QCOMPARE(minors.size(), minor);
        // The two lists must not overlap, or a fine line would fall on the same place as a major
        // one.
        for (const double m : minors)
            QVERIFY(!majors.contains(m));
        if (peak == 2.45f) {
            QCOMPARE(majors, QList<double>({1.0, 2.0}));
            // A fuzzy comparison, because tenths have no exact binary form and a computed step may
            // differ in its last bits.
            QVERIFY(qFuzzyCompare(minors.first(), 0.1));
            QVERIFY(qFuzzyCompare(minors.last(), 2.4));
        }
    }

    void emptyGraphPaintsOnlyTheGradient()
    {
        ZelqTrafficGraphWidget graph;
        graph.resize(300, 150);
        QCOMPARE(render(graph), gradientOnly(graph.size()));
        ZelqTrafficClientModel model;
        graph.setClientModel(&model);
        // A sample of zero leaves the peak at zero, so there is still no grid, area or base line
        // to draw.
        graph.updateRates(0, 0);
        QCOMPARE(render(graph), gradientOnly(graph.size()));
    }

    void areasGrowFromTheRight()
    {
        ZelqTrafficClientModel model;
        ZelqTrafficGraphWidget graph;
        graph.resize(410, 220);
        graph.setClientModel(&model);
        // Ten received samples at the peak, then ten sent samples at half of
        // it (the received ones then 0), newest at the right edge.
        quint64 in = 0;
        quint64 out = 0;
        // Each call raises the received total by 4096 bytes, a sample of 4 KiB and the peak. The
        // second loop holds it still and adds 2048 bytes sent, which is 2 KiB or half the peak.
        for (int i = 0; i < 10; ++i)
            graph.updateRates(in += 4096, out);
        for (int i = 0; i < 10; ++i)
            graph.updateRates(in, out += 2048);
        const QImage image = render(graph);
        // w = 390: sample i lies at x = 400 - 390*i/80. Samples 0..9 are the
        // sent ones (x 400..357), 10..19 the received ones (x 352..308).
        const int sentX = 380;
        const int recvX = 330;
        const int blankX = 200;
        // The sent area is half the drawing height (200 px) high.
        QVERIFY2(qAbs(countColumn(image, sentX, bluish) - 100) <= 3,
                 qPrintable(QString::number(countColumn(image, sentX, bluish))));
        // The received samples are zero here, so at most a thin stroke of their colour may appear
        // in this column.
        QVERIFY(countColumn(image, sentX, greenish) < 3);
        QVERIFY2(countColumn(image, recvX, greenish) >= 195,
                 qPrintable(QString::number(countColumn(image, recvX, greenish))));
        QCOMPARE(countColumn(image, blankX, greenish), 0);
        QCOMPARE(countColumn(image, blankX, bluish), 0);
        // The base line is grey.
        const QRgb base = image.pixel(blankX, 210);
        QVERIFY(qAbs(qRed(base) - qGreen(base)) < 8 && qAbs(qGreen(base) - qBlue(base)) < 8);
    }

    void screenshot()
    {
        if (!FormTest::screenshotsWanted())
            QSKIP("ZELQ_SCREENSHOT_DIR names no folder");
        ZelqTrafficClientModel model;
        FormNetworkTraffic form;
        form.setClientModel(&model);
        quint64 in = 0;
        quint64 out = 0;
        // The steps vary but are computed from i, so each run draws the same curve: 20000 to 60999
        // bytes received and 9000 to 31999 sent per sample. Sixty samples stay below the queue's
        // limit of 80, so none is dropped.
        for (int i = 0; i < 60; ++i) {
            in += 20000 + (i * 3700) % 41000;
            out += 9000 + (i * 5300) % 23000;
            model.updatedata(in, out);
        }
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(FormTest::saveScreenshot(form, QStringLiteral("formnetworktraffic")));
    }
};

QTEST_MAIN(TestTrafficTotals)
#include "tst_traffictotals.moc"
