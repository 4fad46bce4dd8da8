// Router picture names and frame sizes: every model is drawn with the default
// router pictures, and the map's centre node takes its 91 x 68 frame size.
#include "qimagenamegengerator.h"
#include "qkimratoponodepaintstrategy.h"

#include <QtTest>

// Checks which picture files, table rows and frame sizes the router drawing code picks for a model
// text. Data rows feed texts into QImageNameGengerator and QKimraTopoNodePaintStrategy, and the
// expected paths are built on the one stem DEFAULT whatever the text is. The last test reads the
// movie tables directly, with cTypeNum giving the number of rows in each. No state is kept between
// the tests, so their order does not matter.
class TstRouterFrames : public QObject
{
    Q_OBJECT
private slots:
    void everyModelGetsTheDefaultStem_data()
    {
        QTest::addColumn<QString>("model");
        QTest::newRow("empty") << "";
        QTest::newRow("N/A") << "N/A";
        QTest::newRow("a router model") << "ZR7000v2-EU";
        QTest::newRow("an extender model") << "ZX1200";
        QTest::newRow("repeater series") << "QR12RPT";
        QTest::newRow("any text") << "kitchen";
    }
    void everyModelGetsTheDefaultStem()
    {
        QFETCH(QString, model);
        const QImageNameGengerator generator(model);
        QCOMPARE(generator.stem(), QString("DEFAULT"));
        QCOMPARE(generator.getRouterName(), QString("DEFAULT"));

        const QKimraTopoNodePaintStrategy strategy(ANIM_MAP, nullptr, model);
        // The lists are compared element by element, so the order counts too: two Normal frames,
        // two Selected, then one OffLine. The first entry is also what getImageName() returns.
        QCOMPARE(strategy.frames(),
                 QList<QString>(
                     {":/images/route/DEFAULT_ORLANEXNormal_1.png", ":/images/route/DEFAULT_ORLANEXNormal_2.png",
                      ":/images/route/DEFAULT_ORLANEXSelected_1.png", ":/images/route/DEFAULT_ORLANEXSelected_2.png",
                      ":/images/route/DEFAULT_ORLANEXOffLine_1.png"}));
        QCOMPARE(strategy.getImageName(), QString(":/images/route/DEFAULT_ORLANEXNormal_1.png"));
        // rowIndex() goes straight into the array, so this line needs a row to have been found; an
        // index of -1 would read before the table.
        QCOMPARE(QString(cRouteMovieParas_Map[strategy.rowIndex()].name), QString("DEFAULT"));
        QCOMPARE(strategy.getSize(), QSize(91, 68));
    }

    void frameNames_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("path");
        QTest::newRow("0") << 0 << ":/images/route/DEFAULT_ORLANEXbig_1_1.png";
        QTest::newRow("1, which no stem has") << 1 << ":/images/route/DEFAULT_ORLANEXbig_1_2.png";
        QTest::newRow("3") << 3 << ":/images/route/DEFAULT_ORLANEXbig_3_2.png";
        QTest::newRow("4") << 4 << ":/images/route/DEFAULT_ORLANEXNormal_1.png";
        QTest::newRow("8") << 8 << ":/images/route/DEFAULT_ORLANEXOffLine_1.png";
    }
    void frameNames()
    {
        QFETCH(int, id);
        // QTEST compares the result with the "path" column of the current row, so that column
        // needs no QFETCH.
        QTEST(QImageNameGengerator("whatever").getImageName(id), "path");
    }

    void repeaterSeries_data()
    {
        QTest::addColumn<QString>("stem");
        QTest::addColumn<bool>("repeater");
        QTest::newRow("DEFAULT") << "DEFAULT" << false;
        QTest::newRow("older series") << "QR1200RPT" << true;
        QTest::newRow("older series, rp, lower case") << "qr12rp" << true;
        QTest::newRow("older series without rp") << "QR1200" << false;
        QTest::newRow("newer series") << "ZX3000" << true;
        QTest::newRow("newer series, no digits") << "ZXA" << true;
        // The prefix counts only at the start of the stem: AZX3000 contains ZX3000 but is no
        // repeater.
        QTest::newRow("prefix inside") << "AZX3000" << false;
    }
    void repeaterSeries()
    {
        QFETCH(QString, stem);
        QTEST(QImageNameGengerator::isRepeaterStem(stem), "repeater");
    }

    void otherAnimationTypes()
    {
        const QKimraTopoNodePaintStrategy b3(ANIM_B3, nullptr, "any");
        QCOMPARE(b3.frames(), QList<QString>({":/images/route/DEFAULT_ORLANEXbig_3_1.png",
                                              ":/images/route/DEFAULT_ORLANEXbig_3_2.png"}));
        QCOMPARE(QString(cRouteMovieParas_B3[b3.rowIndex()].name), QString("DEFAULT"));
        QCOMPARE(b3.getSize(), QSize(60, 100));

        const QKimraTopoNodePaintStrategy b1(ANIM_B1, nullptr, "any");
        QCOMPARE(b1.frames(), QList<QString>({":/images/route/DEFAULT_ORLANEXbig_1_1.png",
                                              ":/images/route/DEFAULT_ORLANEXbig_1_2.png"}));
        // An index of -1 must not be used on cRouteMovieParas_B1. Frames and size are still
        // expected, so they do not depend on a row.
        QCOMPARE(b1.rowIndex(), -1);
        QCOMPARE(b1.getSize(), QSize(100, 100));
    }

    void movieTables()
    {
        QCOMPARE(cTypeNum[ANIM_B1], 2);
        QCOMPARE(QString(cRouteMovieParas_B1[0].name), QString("xxxxx"));
        QCOMPARE(cRouteMovieParas_B1[1].lines[1], qint16(80));
        for (ANIM_TYPE type : {ANIM_B3, ANIM_MAP}) {
            const RouteMoviePara *table = QKimraTopoNodePaintStrategy::movieTable(type);
            QCOMPARE(QString(table[1].name), QString("DEFAULT_ORLANEX"));
            QCOMPARE(table[1].linecount, qint16(7));
            for (int row = 0; row < cTypeNum[type]; ++row) {
                // The count stays strictly below the array size, so at least one slot of lines is
                // left over in each row.
                QVERIFY(table[row].linecount < MAX_LINE_PARA_COUNT);
                // Starts at 1 because each line is compared with the one before it. A row of 7
                // lines gives six comparisons; a row of 0 or 1 gives none.
                for (int i = 1; i < table[row].linecount; ++i)
                    QVERIFY(table[row].lines[i - 1] < table[row].lines[i]);
            }
        }
        QCOMPARE(cRouteMovieParas_Map[1].lines[0], qint16(18));
        QCOMPARE(cRouteMovieParas_B3[1].lines[6], qint16(65));
    }
};

QTEST_MAIN(TstRouterFrames)
#include "tst_routerframes.moc"
