// The device table's model and proxy as the view sees them: texts, pictures,
// alignment, the own-row marker, edits and removals within bounds, the order
// of the virtual-IP column, and a reload that keeps the selected device.

#include "ui/tables/customtableviewmodel.h"
#include "ui/tables/devicetableview.h"
#include "ui/tables/mysortfilterproxymodel.h"

#include "formtestsupport.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QHeaderView>
#include <QPixmap>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

namespace {
// The defaults describe a plain Linux device that is not a gateway (role 1 is), with latency 0 and
// status 0. Tests set just the fields they look at.
ModelItem item(const QString &ip, int type = 5, int role = 0, int latency = 0, int status = 0,
               const QString &user = QStringLiteral("ann@example.org"))
{
    ModelItem m;
    m.ip = ip;
    m.userId = user;
    m.labelName = QStringLiteral("node_") + QString(ip).replace(QLatin1Char('.'), QLatin1Char('_'));
    m.alias = QStringLiteral("alias ") + ip;
    m.type = type;
    m.role = role;
    m.latency = latency;
    m.status = status;
    return m;
}

// The place of a text here is the column number used throughout the tests: 0 address, 1 user, 2
// device, 3 alias, 4 latency, 5 status. The model's column count is the number of these texts.
const QStringList kHeaders = {QStringLiteral("vIP"),   QStringLiteral("User"),        QStringLiteral("Device ID"),
                              QStringLiteral("Alias"), QStringLiteral("Latency(ms)"), QStringLiteral("Status")};

// The pictures are resources of the main window; until they are built in,
// the checks of their content are skipped.
bool picturesBuiltIn()
{
    // Two files stand for the whole set: one device picture and the gateway icon. The check keeps
    // the picture tests from comparing against null pixmaps when the resources are missing.
    return QFile::exists(QStringLiteral(":/device/Router.png")) && QFile::exists(QStringLiteral(":/gateway_icon.png"));
}

// Reads the display texts from top to bottom. Given the source model it shows the stored order,
// given the proxy the sorted one.
QStringList columnTexts(const QAbstractItemModel &model, int column)
{
    QStringList texts;
    for (int r = 0; r < model.rowCount(); ++r)
        texts << model.index(r, column).data().toString();
    return texts;
}
} // namespace

class TestDeviceTable : public QObject
{
    Q_OBJECT

private slots:
    // The testers are attached before the first load, so the resets, edits and removals that
    // follow are checked as they happen, and a broken model rule fails the test. Edits and
    // removals run while the proxy is sorted, so its row mapping has to follow them. The third
    // item has a type and a status outside the known values.
    void modelPassesTheModelTester()
    {
        CustomTableViewModel model;
        MySortFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        QAbstractItemModelTester sourceTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setHeadData(kHeaders);
        model.setModelData({item(QStringLiteral("10.0.0.2")), item(QStringLiteral("10.0.0.1"), 3, 1, 12, 2),
                            item(QStringLiteral("10.0.0.3"), 9, 0, 3, 7)});
        model.setMyVip(QStringLiteral("10.0.0.1"));
        proxy.sort(0);
        proxy.sort(4, Qt::DescendingOrder);
        QVERIFY(model.setData(model.index(1, 3), QStringLiteral("renamed")));
        QVERIFY(model.removeRows(0, 2));
        model.setModelData({});
        model.setModelData({item(QStringLiteral("10.0.0.4"))});
        QCOMPARE(proxy.rowCount(), 1);
    }

    void countsAndHeaders()
    {
        CustomTableViewModel model;
        // There are no columns until the header texts are set, even though the model already
        // exists.
        QCOMPARE(model.columnCount(), 0);
        model.setHeadData(kHeaders);
        model.setModelData({item(QStringLiteral("10.0.0.1")), item(QStringLiteral("10.0.0.2"))});
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.columnCount(), 6);
        // In a flat table a cell has no children, so with a valid parent both counts must be 0;
        // otherwise a view would take the model for a tree.
        const QModelIndex cell = model.index(0, 0);
        QCOMPARE(model.rowCount(cell), 0);
        QCOMPARE(model.columnCount(cell), 0);
        for (int c = 0; c < kHeaders.size(); ++c)
            QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), kHeaders.at(c));
        // Rows are numbered by the base model; the header texts are only the
        // horizontal display texts.
        QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QStringLiteral("1"));
        QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());

        // Header texts and own address change without a reset, so a view keeps its selection over
        // them. Loading rows resets the model, even when the list is empty. After the single
        // header "A" the rows are still there, but only one column is.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.setHeadData({QStringLiteral("A")});
        model.setMyVip(QStringLiteral("10.0.0.1"));
        QCOMPARE(reset.count(), 0);
        QCOMPARE(model.columnCount(), 1);
        model.setModelData({});
        QCOMPARE(reset.count(), 1);
    }

    // Status 0 to 3 have texts; numbers on either side, 4 and -1, show "--" instead of failing.
    void cellTexts_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("vIP") << 0 << 1 << "10.0.0.5";
        QTest::newRow("User") << 1 << 1 << "bob@example.org";
        QTest::newRow("Device ID") << 2 << 1 << "node_10_0_0_5";
        QTest::newRow("Alias") << 3 << 1 << "alias 10.0.0.5";
        QTest::newRow("Latency") << 4 << 1 << "42";
        QTest::newRow("Status 0") << 5 << 0 << "Disconnected";
        QTest::newRow("Status 1") << 5 << 1 << "Relay";
        QTest::newRow("Status 2") << 5 << 2 << "Direct";
        QTest::newRow("Status 3") << 5 << 3 << "Connecting";
        QTest::newRow("Status 4") << 5 << 4 << "--";
        QTest::newRow("Status -1") << 5 << -1 << "--";
    }
    void cellTexts()
    {
        QFETCH(int, column);
        QFETCH(int, status);
        QFETCH(QString, text);
        CustomTableViewModel model;
        model.setHeadData(kHeaders);
        model.setModelData({item(QStringLiteral("10.0.0.5"), 5, 0, 42, status, QStringLiteral("bob@example.org"))});
        QCOMPARE(model.index(0, column).data(Qt::DisplayRole).toString(), text);
        // Both roles give the same text, so the status column yields its word and not its number
        // for editing too.
        QCOMPARE(model.index(0, column).data(Qt::EditRole).toString(), text);
        QVERIFY(!model.index(0, column).data(Qt::ToolTipRole).isValid());
    }

    void latencyIsAnUnsignedNumber()
    {
        CustomTableViewModel model;
        model.setHeadData(kHeaders);
        model.setModelData({item(QStringLiteral("10.0.0.5"), 5, 0, 7)});
        const QVariant v = model.index(0, 4).data();
        // The number itself is handed out, not a text. The casts to int let QCOMPARE compare and
        // print plain numbers.
        QCOMPARE(int(v.type()), int(QVariant::UInt));
        QCOMPARE(v.toUInt(), 7u);
    }

    void ownRowIsMarked()
    {
        CustomTableViewModel model;
        model.setHeadData(kHeaders);
        model.setModelData({item(QStringLiteral("10.0.0.5")), item(QStringLiteral("10.0.0.6"))});
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("10.0.0.5"));
        // The own address is set after the rows and takes effect without loading them again. The
        // mark is a space and a star added to the shown text, and the other row stays unmarked.
        model.setMyVip(QStringLiteral("10.0.0.6"));
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("10.0.0.5"));
        QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("10.0.0.6 *"));
        // The marker is for the address column only.
        QVERIFY(!model.index(1, 2).data().toString().endsWith(QLatin1String(" *")));
    }

    // The two kinds of cell on the left are the ones that carry a picture: the address column, and
    // the device column of a gateway. With role 0 the device column is centred like the rest.
    void alignment_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("alignment");
        const int left = int(Qt::AlignLeft | Qt::AlignVCenter);
        const int centre = int(Qt::AlignHCenter | Qt::AlignVCenter);
        QTest::newRow("vIP") << 0 << 0 << left;
        QTest::newRow("vIP of a gateway") << 0 << 1 << left;
        QTest::newRow("User") << 1 << 1 << centre;
        QTest::newRow("Device ID") << 2 << 0 << centre;
        QTest::newRow("Device ID of a gateway") << 2 << 1 << left;
        QTest::newRow("Alias") << 3 << 0 << centre;
        QTest::newRow("Latency") << 4 << 0 << centre;
        QTest::newRow("Status") << 5 << 1 << centre;
    }
    void alignment()
    {
        QFETCH(int, column);
        QFETCH(int, role);
        QFETCH(int, alignment);
        CustomTableViewModel model;
        model.setHeadData(kHeaders);
        model.setModelData({item(QStringLiteral("10.0.0.5"), 5, role)});
        QCOMPARE(model.index(0, column).data(Qt::TextAlignmentRole).toInt(), alignment);
    }

    // Types 1 to 5 have a picture of their own. Anything else, below or above that range, falls
    // back to the router.
    void pictures_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("path");
        QTest::newRow("1 Android") << 1 << ":/device/AndroidPhone.png";
        QTest::newRow("2 iPhone") << 2 << ":/device/iPhone.png";
        QTest::newRow("3 Windows") << 3 << ":/device/WindowsPC.png";
        QTest::newRow("4 Mac") << 4 << ":/device/MacBook.png";
        QTest::newRow("5 Linux") << 5 << ":/device/LinuxPC.png";
        QTest::newRow("0 router") << 0 << ":/device/Router.png";
        QTest::newRow("6 router") << 6 << ":/device/Router.png";
        QTest::newRow("-1 router") << -1 << ":/device/Router.png";
    }
    void pictures()
    {
        QFETCH(int, type);
        QFETCH(QString, path);
        // The path is plain text and is checked without the resources, so this part runs even
        // where the pictures are not built in.
        QCOMPARE(CustomTableViewModel::devicePicturePath(type), path);

        CustomTableViewModel model;
        model.setHeadData(kHeaders);
        // Two rows of the same type, the second one a gateway, so that the device column can be
        // compared with and without the gateway icon.
        model.setModelData({item(QStringLiteral("10.0.0.5"), type, 0), item(QStringLiteral("10.0.0.6"), type, 1)});
        // Only the address column and a gateway's device name carry a picture.
        for (int c : {1, 3, 4, 5})
            QVERIFY(!model.index(1, c).data(Qt::DecorationRole).isValid());
        QVERIFY(!model.index(0, 2).data(Qt::DecorationRole).isValid());

        // The skip comes after the checks that need no picture content; placed earlier, it would
        // leave those out as well.
        if (!picturesBuiltIn())
            QSKIP("the device pictures are not built in yet");
        const QPixmap kind = model.index(0, 0).data(Qt::DecorationRole).value<QPixmap>();
        QVERIFY(!kind.isNull());
        // Keeping the aspect ratio fits the picture inside 26 by 26, so one side may be shorter.
        // The expected size is therefore worked out from the picture itself. Size is compared
        // before the pixels, which tells a wrong scale from a wrong picture.
        QCOMPARE(kind.size(), QPixmap(path).scaled(26, 26, Qt::KeepAspectRatio).size());
        QCOMPARE(kind.toImage(), QPixmap(path).scaled(26, 26, Qt::KeepAspectRatio, Qt::SmoothTransformation).toImage());
        // The gateway icon sits in the device column of row 1 and is fitted into a box of its own,
        // 20 by 22.
        const QPixmap gateway = model.index(1, 2).data(Qt::DecorationRole).value<QPixmap>();
        QCOMPARE(gateway.toImage(), QPixmap(QStringLiteral(":/gateway_icon.png"))
                                        .scaled(20, 22, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                        .toImage());
    }

    // An invalid index gives an empty value instead of reading a row. The cells are not editable
    // for the user, although setData accepts changes from code.
    void invalidIndexAndOtherRoles()
    {
        CustomTableViewModel model;
        model.setHeadData(kHeaders);
        model.setModelData({item(QStringLiteral("10.0.0.5"))});
        QVERIFY(!model.data(QModelIndex()).isValid());
        QVERIFY(!model.index(0, 0).data(Qt::FontRole).isValid());
        QVERIFY(!model.index(0, 0).data(Qt::BackgroundRole).isValid());
        QCOMPARE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable, Qt::ItemFlags());
    }

    // The value is converted to the type of its column: the text "35" is stored as a latency, and
    // status 2 is read back as "Direct".
    void setDataStoresByColumn_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("vIP") << 0 << QVariant(QStringLiteral("10.9.9.9")) << "10.9.9.9";
        QTest::newRow("User") << 1 << QVariant(QStringLiteral("eve")) << "eve";
        QTest::newRow("Device ID") << 2 << QVariant(QStringLiteral("n2")) << "n2";
        QTest::newRow("Alias") << 3 << QVariant(QStringLiteral("Desk")) << "Desk";
        QTest::newRow("Latency as int") << 4 << QVariant(QStringLiteral("35")) << "35";
        QTest::newRow("Status as int") << 5 << QVariant(2) << "Direct";
    }
    void setDataStoresByColumn()
    {
        QFETCH(int, column);
        QFETCH(QVariant, value);
        QFETCH(QString, shown);
        CustomTableViewModel model;
        model.setHeadData(kHeaders);
        model.setModelData({item(QStringLiteral("10.0.0.5"))});
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(model.setData(model.index(0, column), value, Qt::EditRole));
        QCOMPARE(model.index(0, column).data().toString(), shown);
        // One signal is sent for one edit. Its two corners are the same cell, and its role list
        // holds just the role that was passed in, so a view repaints no more than that cell.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex(), model.index(0, column));
        QCOMPARE(changed.at(0).at(1).toModelIndex(), model.index(0, column));
        QCOMPARE(changed.at(0).at(2).value<QVector<int>>(), QVector<int>{Qt::EditRole});
    }

    // Edit and display role both store, since they show the same text; the tool tip and decoration
    // roles are refused. A refused call returns false and sends no signal, so views are not told
    // of a change that did not happen.
    void setDataRefusesInvalidIndexAndRoles()
    {
        CustomTableViewModel model;
        model.setHeadData(kHeaders);
        model.setModelData({item(QStringLiteral("10.0.0.5"))});
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(!model.setData(QModelIndex(), QStringLiteral("x")));
        QVERIFY(!model.setData(model.index(0, 1), QStringLiteral("x"), Qt::ToolTipRole));
        QVERIFY(!model.setData(model.index(0, 1), QStringLiteral("x"), Qt::DecorationRole));
        QCOMPARE(changed.count(), 0);
        QVERIFY(model.setData(model.index(0, 1), QStringLiteral("x"), Qt::DisplayRole));
        QCOMPARE(changed.count(), 1);
    }

    // A range that does not fit is refused as a whole, not cut to fit. With three rows, first 1
    // and count 3 would end at 4 and removes nothing, while first 1 and count 2 ends at 3 and is
    // accepted. A count of 0 is also refused.
    void removeRowsWithinBounds_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("left");
        const QStringList all = {"10.0.0.1", "10.0.0.2", "10.0.0.3"};
        QTest::newRow("count 0") << 0 << 0 << false << all;
        QTest::newRow("past the end") << 2 << 5 << false << all;
        QTest::newRow("negative first") << -1 << 1 << false << all;
        QTest::newRow("negative count") << 0 << -2 << false << all;
        QTest::newRow("one past the end") << 1 << 3 << false << all;
        QTest::newRow("middle") << 1 << 1 << true << QStringList{"10.0.0.1", "10.0.0.3"};
        QTest::newRow("last two") << 1 << 2 << true << QStringList{"10.0.0.1"};
        QTest::newRow("all") << 0 << 3 << true << QStringList();
    }
    void removeRowsWithinBounds()
    {
        QFETCH(int, first);
        QFETCH(int, count);
        QFETCH(bool, result);
        QFETCH(QStringList, left);
        CustomTableViewModel model;
        model.setHeadData(kHeaders);
        model.setModelData(
            {item(QStringLiteral("10.0.0.1")), item(QStringLiteral("10.0.0.2")), item(QStringLiteral("10.0.0.3"))});
        // The removal signal must match the result: one for an accepted range, however many rows
        // it covers, and none for a refused one.
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QCOMPARE(model.removeRows(first, count), result);
        QCOMPARE(columnTexts(model, 0), left);
        QCOMPARE(removed.count(), result ? 1 : 0);
    }

    void proxyIsSetUpForTheTable()
    {
        MySortFilterProxyModel proxy;
        QCOMPARE(proxy.sortRole(), 14);
        QVERIFY(proxy.isSortLocaleAware());
    }

    void addressColumnSortsByValue_data()
    {
        QTest::addColumn<QStringList>("ips");
        QTest::addColumn<QString>("myVip");
        QTest::addColumn<QStringList>("ascending");
        // As text the order would be .10, .100, .9; by value the last part counts as a number, so
        // .9 comes first.
        QTest::newRow("numeric, not text") << QStringList{"10.0.0.10", "10.0.0.9", "10.0.0.100"} << QString()
                                           << QStringList{"10.0.0.9", "10.0.0.10", "10.0.0.100"};
        QTest::newRow("own row by its full address") << QStringList{"10.0.0.9", "10.0.0.10", "10.0.0.8"} << "10.0.0.9"
                                                     << QStringList{"10.0.0.8", "10.0.0.9 *", "10.0.0.10"};
        QTest::newRow("not four parts sorts as 0")
            << QStringList{"10.0.0.1", "router", "10.0.1"} << QString() << QStringList{"router", "10.0.1", "10.0.0.1"};
        QTest::newRow("high addresses stay unsigned") << QStringList{"200.0.0.1", "10.0.0.1", "128.0.0.0"} << QString()
                                                      << QStringList{"10.0.0.1", "128.0.0.0", "200.0.0.1"};
    }
    void addressColumnSortsByValue()
    {
        QFETCH(QStringList, ips);
        QFETCH(QString, myVip);
        QFETCH(QStringList, ascending);
        CustomTableViewModel model;
        model.setHeadData(kHeaders);
        QList<ModelItem> rows;
        for (const QString &ip : ips)
            rows << item(ip);
        model.setModelData(rows);
        model.setMyVip(myVip);
        MySortFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        proxy.sort(0, Qt::AscendingOrder);
        QStringList got = columnTexts(proxy, 0);
        if (ascending.first() == QLatin1String("router"))
            // Two entries that both read as 0 may come in either order.
            QVERIFY(got.indexOf(QStringLiteral("router")) < 2 && got.indexOf(QStringLiteral("10.0.1")) < 2);
        else
            QCOMPARE(got, ascending);
        // The highest address is unique in each data row, so it can be checked at the end in
        // ascending and at the start in descending order, also where the first two may swap.
        QCOMPARE(got.last(), ascending.last());
        proxy.sort(0, Qt::DescendingOrder);
        QCOMPARE(columnTexts(proxy, 0).first(), ascending.last());
    }

    // Only the address column has an order of its own. The latency is compared by its text,
    // although the model hands it out as a number.
    void otherColumnsSortAsText()
    {
        CustomTableViewModel model;
        model.setHeadData(kHeaders);
        model.setModelData({item(QStringLiteral("10.0.0.1"), 5, 0, 9), item(QStringLiteral("10.0.0.2"), 5, 0, 10),
                            item(QStringLiteral("10.0.0.3"), 5, 0, 100)});
        MySortFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        proxy.sort(4);
        // The latency column is ordered as text: "10" < "100" < "9".
        QCOMPARE(columnTexts(proxy, 4), (QStringList{"10", "100", "9"}));
        proxy.sort(5);
        QCOMPARE(columnTexts(proxy, 5), (QStringList{"Disconnected", "Disconnected", "Disconnected"}));
    }

    void viewSetUp()
    {
        QTableView view;
        auto *model = new CustomTableViewModel(&view);
        auto *proxy = new MySortFilterProxyModel(&view);
        DeviceTableView::setUp(&view, model, proxy);
        // The headers are set after setUp and do not reset the model; the load that follows does,
        // and the header then has its six sections. So the stretch mode must hold for columns that
        // did not exist when setUp ran.
        model->setHeadData(kHeaders);
        model->setModelData({item(QStringLiteral("10.0.0.1"))});
        QCOMPARE(view.model(), proxy);
        QCOMPARE(proxy->sourceModel(), model);
        QCOMPARE(view.selectionBehavior(), QAbstractItemView::SelectRows);
        // The view is never shown here, so isVisible would be false in any case; isHidden tells
        // that the header was hidden on purpose.
        QVERIFY(view.verticalHeader()->isHidden());
        for (int c = 0; c < kHeaders.size(); ++c)
            QCOMPARE(view.horizontalHeader()->sectionResizeMode(c), QHeaderView::Stretch);
        QCOMPARE(view.horizontalHeader()->minimumSectionSize(), 60);
        QVERIFY(view.isSortingEnabled());
        // With this policy the view sends customContextMenuRequested and opens no menu itself.
        QCOMPARE(view.contextMenuPolicy(), Qt::CustomContextMenu);
    }

    void reloadKeepsTheSelectedDevice_data()
    {
        QTest::addColumn<int>("selectBefore");
        QTest::addColumn<QStringList>("next");
        QTest::addColumn<int>("rowAfter");
        QTest::newRow("same device, moved") << 1 << QStringList{"10.0.0.3", "10.0.0.1", "10.0.0.2", "10.0.0.0"} << 2;
        QTest::newRow("device gone: same row number") << 1 << QStringList{"10.0.0.1", "10.0.0.3", "10.0.0.4"} << 1;
        QTest::newRow("device and row gone: none") << 2 << QStringList{"10.0.0.1"} << -1;
        QTest::newRow("nothing selected before") << -1 << QStringList{"10.0.0.1", "10.0.0.2"} << -1;
    }
    void reloadKeepsTheSelectedDevice()
    {
        QFETCH(int, selectBefore);
        QFETCH(QStringList, next);
        QFETCH(int, rowAfter);
        QTableView view;
        auto *model = new CustomTableViewModel(&view);
        auto *proxy = new MySortFilterProxyModel(&view);
        DeviceTableView::setUp(&view, model, proxy);
        model->setHeadData(kHeaders);
        // The view shows the table sorted by address, so proxy rows and model
        // rows differ.
        view.sortByColumn(0, Qt::AscendingOrder);
        DeviceTableView::load(
            &view, model,
            {item(QStringLiteral("10.0.0.3")), item(QStringLiteral("10.0.0.1")), item(QStringLiteral("10.0.0.2"))});
        QCOMPARE(columnTexts(*proxy, 0), (QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
        if (selectBefore >= 0)
            view.selectRow(selectBefore);
        else
            view.setCurrentIndex(QModelIndex());
        // The address is kept as text because the reload resets the model, after which an index
        // taken before it no longer points to anything valid.
        const QString selectedIp = selectBefore >= 0 ? proxy->index(selectBefore, 0).data().toString() : QString();

        QList<ModelItem> rows;
        for (const QString &ip : next)
            rows << item(ip);
        DeviceTableView::load(&view, model, rows);

        const QModelIndexList selected = view.selectionModel()->selectedRows();
        if (rowAfter < 0) {
            QVERIFY(selected.isEmpty());
            return;
        }
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().row(), rowAfter);
        // Selection and current cell must both end up on the device; selecting the row without
        // moving the current cell would leave the two apart.
        QCOMPARE(view.currentIndex().row(), rowAfter);
        // This is skipped when the device has gone, since the row then holds another one.
        if (next.contains(selectedIp))
            QCOMPARE(selected.first().data().toString(), selectedIp);
    }

    // The new items carry the bare address, while the cell shows it with the mark, so the search
    // has to bring the two together. The own device moves from row 1 to row 2. Reading the current
    // index directly also requires it to lie in the address column.
    void reloadFindsTheOwnRowByItsMarkedText()
    {
        QTableView view;
        auto *model = new CustomTableViewModel(&view);
        auto *proxy = new MySortFilterProxyModel(&view);
        DeviceTableView::setUp(&view, model, proxy);
        model->setHeadData(kHeaders);
        model->setMyVip(QStringLiteral("10.0.0.2"));
        view.sortByColumn(0, Qt::AscendingOrder);
        DeviceTableView::load(&view, model, {item(QStringLiteral("10.0.0.1")), item(QStringLiteral("10.0.0.2"))});
        view.selectRow(1);
        DeviceTableView::load(
            &view, model,
            {item(QStringLiteral("10.0.0.2")), item(QStringLiteral("10.0.0.0")), item(QStringLiteral("10.0.0.1"))});
        QCOMPARE(view.currentIndex().data().toString(), QStringLiteral("10.0.0.2 *"));
    }

    void screenshot()
    {
        if (!FormTest::screenshotsWanted())
            QSKIP("ZELQ_SCREENSHOT_DIR not set");
        QTableView view;
        auto *model = new CustomTableViewModel(&view);
        auto *proxy = new MySortFilterProxyModel(&view);
        DeviceTableView::setUp(&view, model, proxy);
        model->setHeadData(kHeaders);
        model->setMyVip(QStringLiteral("10.0.0.3"));
        QList<ModelItem> rows;
        // Addresses run down from .12 to .5, so the sorting is visible. Types 0 to 7 include
        // router fallbacks, the third item is a gateway, latencies go from 0 to 49, and the status
        // repeats after 4, which shows "--".
        for (int i = 0; i < 8; ++i)
            rows << item(QStringLiteral("10.0.0.%1").arg(12 - i), i, i == 2 ? 1 : 0, i * 7, i % 5);
        view.sortByColumn(0, Qt::AscendingOrder);
        DeviceTableView::load(&view, model, rows);
        view.selectRow(2);
        view.resize(700, 300);
        view.show();
        // The picture is taken only once the window is on screen; before that it might not have
        // been laid out and painted.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(FormTest::saveScreenshot(view, QStringLiteral("devicetable")));
    }
};

// QTEST_MAIN sets up the application object before the tests run, which QPixmap and QTableView
// need.
QTEST_MAIN(TestDeviceTable)
#include "tst_devicetable.moc"
