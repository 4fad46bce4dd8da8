// The device details view, its popup frame and manager, and the page's popup
// lifecycle, offscreen.

#include "device.h"
#include "devicedetailview.h"
#include "devicedetailviewframe.h"
#include "devicedetailviewmanager.h"
#include "imagepath.h"
#include "toplogygraphdialog.h"
#include "topologyedge.h"
#include "topologynode.h"
#include "topologyview.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// One visible line of the details grid. The strings are copies, but contentLabel still belongs to
// the view and may be used only while that view lives.
struct Row {
    QString label;
    QString content;
    QLabel *contentLabel = nullptr;
};

// Searches depth first, since a content cell may hold a label directly or a layout with several
// widgets. An empty cell, a spacer, another kind of widget or a hidden label gives null.
// isHidden() looks at the label's own state, so this works for a view that was not shown on
// screen.
QLabel *firstShownLabel(QLayoutItem *item)
{
    if (!item)
        return nullptr;
    if (auto *label = qobject_cast<QLabel *>(item->widget()))
        return label->isHidden() ? nullptr : label;
    if (QLayout *layout = item->layout()) {
        for (int i = 0; i < layout->count(); ++i) {
            if (QLabel *label = firstShownLabel(layout->itemAt(i)))
                return label;
        }
    }
    return nullptr;
}

// The rows as a person reads them: label and content of each grid row.
QList<Row> rows(const DeviceDetailView &view)
{
    QList<Row> list;
    QGridLayout *grid = view.grid();
    for (int r = 0; r < grid->rowCount(); ++r) {
        QLayoutItem *left = grid->itemAtPosition(r, 0);
        auto *label = left ? qobject_cast<QLabel *>(left->widget()) : nullptr;
        QLabel *content = firstShownLabel(grid->itemAtPosition(r, 1));
        if (!label || label->isHidden() || !content)
            continue;
        list.append({label->text(), content->text(), content});
    }
    return list;
}

QStringList labels(const QList<Row> &list)
{
    QStringList out;
    for (const Row &row : list)
        out << row.label;
    return out;
}

// The result points into the list that was passed in, so the caller has to keep that list in a
// variable for as long as the row is used. Null means that no row has the label.
const Row *rowOf(const QList<Row> &list, const QString &label)
{
    for (const Row &row : list)
        if (row.label == label)
            return &row;
    return nullptr;
}

// The common starting point: a directly connected peer of type 38 without a custom name. The slots
// change single fields of it. Field 6 is the address, 12 tells direct from relay, and 19 is the
// latency, already in milliseconds.
Device windowsPeer()
{
    Device d;
    d[0] = QStringLiteral("alice_pc");
    d[1] = 38;
    d[5] = QStringLiteral("alice_pc");
    d[6] = QStringLiteral("10.26.0.7");
    d[11] = QStringLiteral("client");
    d[12] = true;
    d[13] = QStringLiteral("133_g08c40084");
    d[19] = 23;
    return d;
}

} // namespace

class TestDeviceDetailView : public QObject
{
    Q_OBJECT

private slots:
    // Fixes the rows and their order for a plain peer. Without a custom name in field 2 the title
    // falls back to the address.
    void windowsPeerRows()
    {
        DeviceDetailView view;
        // The spies come before viewDeviceDetails(), because title and logo are sent out during
        // that call.
        QSignalSpy titles(&view, &DeviceDetailView::requestDisplayNewTitle);
        QSignalSpy logos(&view, &DeviceDetailView::requestDisplayNewLogo);
        view.viewDeviceDetails(windowsPeer(), false);
        const QList<Row> list = rows(view);
        QCOMPARE(
            labels(list),
            (QStringList{"Node ID:", "Type:", "Connection:", "Virtual IP:", "Role:", "Latency (ms):", "Version:"}));
        QCOMPARE(list.at(0).content, QStringLiteral("alice_pc"));
        QCOMPARE(list.at(1).content, QStringLiteral("Windows PC"));
        QCOMPARE(list.at(2).content, QStringLiteral("Direct"));
        QCOMPARE(list.at(3).content, QStringLiteral("10.26.0.7"));
        QCOMPARE(list.at(3).contentLabel->textFormat(), Qt::PlainText);
        QCOMPARE(list.at(5).content, QStringLiteral("23"));
        QVERIFY(view.isPeer());
        // isVisibleTo() asks whether the button would show if the view did. A plain isVisible()
        // would be false for each child here, as the view itself is not shown.
        QVERIFY(!view.modifyButton()->isVisibleTo(&view));
        QCOMPARE(titles.last().at(0).toString(), QStringLiteral("10.26.0.7"));
        const QPixmap logo = logos.last().at(0).value<QPixmap>();
        QVERIFY(!logo.isNull());
        // Pixels are compared, since two pixmaps loaded separately have no identity to compare.
        // The null check above matters: two failed loads would otherwise count as equal.
        QCOMPARE(logo.toImage(), QPixmap(getDeviceTypeImagePath(38, 3, QStringLiteral("png"))).toImage());
    }

    // Field 12 set to false turns "Direct" into "Relay". A name in field 2 takes over both the
    // first row and the title, ahead of id and address.
    void relayPeerAndCustomName()
    {
        Device d = windowsPeer();
        d[12] = false;
        d[2] = QStringLiteral("Alice's desk");
        DeviceDetailView view;
        QSignalSpy titles(&view, &DeviceDetailView::requestDisplayNewTitle);
        view.viewDeviceDetails(d, false);
        const QList<Row> list = rows(view);
        QCOMPARE(list.at(0).content, QStringLiteral("Alice's desk"));
        QCOMPARE(list.at(2).content, QStringLiteral("Relay"));
        QCOMPARE(titles.last().at(0).toString(), QStringLiteral("Alice's desk"));
    }

    void routerPeerLinksItsAddress()
    {
        Device d = windowsPeer();
        d[1] = 10;
        d[7] = QStringLiteral("OPENWRT");
        d[11] = QStringLiteral("gateway");
        d[21] = QStringLiteral("192.168.8.0/24");
        DeviceDetailView view;
        view.viewDeviceDetails(d, false);
        const QList<Row> list = rows(view);
        const Row *ip = rowOf(list, QStringLiteral("Virtual IP:"));
        QVERIFY(ip);
        QCOMPARE(ip->contentLabel->textFormat(), Qt::RichText);
        QCOMPARE(ip->content, QStringLiteral("<a href=\"http://10.26.0.7\">10.26.0.7</a>"));
        QVERIFY(ip->contentLabel->openExternalLinks());
        const Row *subnet = rowOf(list, QStringLiteral("Subnet:"));
        QVERIFY(subnet);
        QCOMPARE(subnet->content, QStringLiteral("192.168.8.0/24"));
    }

    // Only web addresses and plain IPv4 addresses become links; the rest,
    // markup included, is shown as text.
    void linkOnlyForWebAndAddresses_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("rich");
        // Each row gives the raw field, the label text expected from it and whether the label may
        // be rich text. Where the last is false, the content must come through unchanged.
        QTest::newRow("address") << "10.26.0.7"
                                 << "<a href=\"http://10.26.0.7\">10.26.0.7</a>" << true;
        // The scheme is recognised in any case, and the content keeps the spelling it came with.
        QTest::newRow("http upper case") << "HTTP://10.0.0.1/x"
                                         << "<a href=\"HTTP://10.0.0.1/x\">HTTP://10.0.0.1/x</a>" << true;
        // The ampersand is escaped in the target and in the visible text, since both are parts of
        // the same HTML.
        QTest::newRow("https") << "https://r.lan/a?b=1&c=2"
                               << "<a href=\"https://r.lan/a?b=1&amp;c=2\">https://r.lan/a?b=1&amp;c=2</a>" << true;
        QTest::newRow("file with http inside") << "file:///etc/passwd?http://x"
                                               << "file:///etc/passwd?http://x" << false;
        QTest::newRow("smb") << "smb://h/x#http://"
                             << "smb://h/x#http://" << false;
        QTest::newRow("markup") << "<img src=x>http://"
                                << "<img src=x>http://" << false;
        // Escaped quotes cannot end the href attribute, so the rest of the text stays inside the
        // address instead of becoming an attribute of its own.
        QTest::newRow("quote in a web address")
            << "http://a\"onmouseover=\"x"
            << "<a href=\"http://a&quot;onmouseover=&quot;x\">http://a&quot;onmouseover=&quot;x</a>" << true;
        // Four numbers with dots are not enough: 300 is above 255, so this is no IPv4 address and
        // stays text.
        QTest::newRow("address out of range") << "10.26.0.300"
                                              << "10.26.0.300" << false;
    }
    void linkOnlyForWebAndAddresses()
    {
        QFETCH(QString, content);
        QFETCH(QString, shown);
        QFETCH(bool, rich);
        Device d = windowsPeer();
        // Type 10 alone switches the address row to links; role and system text stay as
        // windowsPeer() sets them. With type 38 the same address is plain text, as
        // windowsPeerRows() shows.
        d[1] = 10;
        d[6] = content;
        DeviceDetailView view;
        view.viewDeviceDetails(d, false);
        const QList<Row> list = rows(view);
        const Row *ip = rowOf(list, QStringLiteral("Virtual IP:"));
        QVERIFY(ip);
        QCOMPARE(ip->content, shown);
        QCOMPARE(ip->contentLabel->textFormat(), rich ? Qt::RichText : Qt::PlainText);
    }

    // A QLabel guesses its format by default and would render such values as markup. Each content
    // label and the frame's title therefore have to be set to plain text explicitly.
    void contentsAreText()
    {
        Device d = windowsPeer();
        d[0] = QStringLiteral("<b>bold</b>");
        d[11] = QStringLiteral("<img src=\"x\">");
        d[13] = QStringLiteral("<a href=\"file:///\">v</a>");
        auto *viewWidget = new DeviceDetailView; // the frame takes it
        DeviceDetailViewFrame frame(viewWidget, nullptr);
        DeviceDetailView &view = *viewWidget;
        // The frame is used here without its manager, so the title signal is connected by hand,
        // and before the call that emits it.
        connect(&view, &DeviceDetailView::requestDisplayNewTitle, &frame, &DeviceDetailViewFrame::setFrameTitle);
        d[2] = QStringLiteral("<i>x</i>");
        view.viewDeviceDetails(d, false);
        for (const Row &row : rows(view))
            QCOMPARE(row.contentLabel->textFormat(), Qt::PlainText);
        QCOMPARE(frame.titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(frame.titleLabel()->text(), QStringLiteral("<i>x</i>"));
    }

    // Field 9 marks the own node. The view then leaves out the Connection and Latency rows, which
    // describe a link to another device.
    void ownNodeAsGenericRows()
    {
        Device d;
        d[0] = QStringLiteral("me");
        d[1] = 22;
        d[5] = QStringLiteral("me");
        d[6] = QStringLiteral("10.26.0.1");
        d[9] = true;
        d[11] = QStringLiteral("client");
        d[13] = QStringLiteral("1.1.0");
        DeviceDetailView view;
        view.viewDeviceDetails(d, false);
        QVERIFY(!view.isPeer());
        const QList<Row> list = rows(view);
        QCOMPARE(labels(list), (QStringList{"Node ID:", "Type:", "Virtual IP:", "Role:", "Version:"}));
        QCOMPARE(list.at(1).content, QStringLiteral("MacBook"));
    }

    void peerWithoutType()
    {
        Device d = windowsPeer();
        // Clearing removes every field of the sample, the type included, so only the three set
        // below exist.
        d.clear();
        d[0] = QStringLiteral("thing");
        d[5] = QStringLiteral("thing");
        d[6] = QStringLiteral("10.26.0.9");
        DeviceDetailView view;
        QSignalSpy logos(&view, &DeviceDetailView::requestDisplayNewLogo);
        view.viewDeviceDetails(d, false);
        const QList<Row> list = rows(view);
        const Row *type = rowOf(list, QStringLiteral("Type:"));
        QVERIFY(type);
        // The Type row stays in place with an empty content instead of vanishing, and a null
        // pixmap is sent as the logo, which lets a receiver clear an earlier picture.
        QCOMPARE(type->content, QString());
        QVERIFY(logos.last().at(0).value<QPixmap>().isNull());
    }

    // Names that start with a lower-case letter sort first, so iMac precedes AV Receiver. That
    // rule concerns the first letter only: further on 'V' comes before 'm', which puts AV Receiver
    // ahead of Amazon Fire TV.
    void typeSelectorOrder()
    {
        QVERIFY(devicetypeLessThan(QStringLiteral("iMac"), QStringLiteral("AV Receiver")));
        QVERIFY(!devicetypeLessThan(QStringLiteral("AV Receiver"), QStringLiteral("iMac")));
        QVERIFY(devicetypeLessThan(QStringLiteral("AV Receiver"), QStringLiteral("Amazon Fire TV")));
        DeviceDetailView view;
        QComboBox *types = view.typeSelector();
        QCOMPARE(types->count(), 58);
        QVERIFY(types->itemText(0).at(0).isLower());
        // Asks that no entry is less than the one before it. Put this way, equal neighbours are
        // allowed, which a strict comparison of each pair would reject.
        for (int i = 1; i < types->count(); ++i)
            QVERIFY(!devicetypeLessThan(types->itemText(i), types->itemText(i - 1)));
    }

    // The closing signal carries the device and a flag for modified data. Nothing was edited, so
    // the flag is false and the device comes back as it was handed in.
    void closeEndsTheView()
    {
        DeviceDetailView view;
        view.viewDeviceDetails(windowsPeer(), false);
        QSignalSpy over(&view, &DeviceDetailView::viewDetailsOver);
        QTest::mouseClick(view.closeButton(), Qt::LeftButton);
        QCOMPARE(over.count(), 1);
        QCOMPARE(over.first().at(1).toBool(), false);
        QCOMPARE(over.first().at(0).value<Device>()[5].toString(), QStringLiteral("alice_pc"));
    }

    // The event is sent twice because a mistake such as appending a second colon or adding rows
    // again might show only on repetition. Labels and contents are joined, so both are compared in
    // order.
    void retranslateTwice()
    {
        DeviceDetailView view;
        view.viewDeviceDetails(windowsPeer(), false);
        QStringList before;
        for (const Row &row : rows(view))
            before << row.label + row.content;
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(&view, &change);
        QApplication::sendEvent(&view, &change);
        QStringList after;
        for (const Row &row : rows(view))
            after << row.label + row.content;
        QCOMPARE(after, before);
        QCOMPARE(view.closeButton()->text(), QStringLiteral("Close"));
    }

    void frameGeometry_data()
    {
        QTest::addColumn<QSize>("parent");
        QTest::addColumn<QPoint>("at");
        // The container is centred, not the frame, which is larger by 36 on the left and at the
        // top. Across: (1000 - 404) / 2 - 36 = 262. Down: (600 - 354) / 2 - 36 = 87.
        QTest::newRow("1000x600") << QSize(1000, 600) << QPoint(262, 87);
        // The same sums go negative for a small parent: (300 - 404) / 2 - 36 = -88 and (200 - 354)
        // / 2 - 36 = -113. The position is not clamped to the parent's edge.
        QTest::newRow("smaller than the container") << QSize(300, 200) << QPoint(-88, -113);
    }
    void frameGeometry()
    {
        QFETCH(QSize, parent);
        QFETCH(QPoint, at);
        QWidget host;
        host.resize(parent);
        DeviceDetailViewManager manager(&host, nullptr);
        DeviceDetailViewFrame *frame = manager.frame();
        QCOMPARE(frame->size(), QSize(440, 390));
        QCOMPARE(frame->container()->objectName(), QStringLiteral("frameContainerMacx"));
        QVERIFY(frame->testAttribute(Qt::WA_TranslucentBackground));
        manager.viewDeviceDetails(windowsPeer(), false);
        QVERIFY(frame->isVisibleTo(&host));
        QCOMPARE(frame->container()->size(), QSize(404, 354));
        // Offset and size add up to the frame: 36 + 404 = 440 and 36 + 354 = 390. The logo sits at
        // (0, 0) and so reaches over the container's corner.
        QCOMPARE(frame->container()->pos(), QPoint(36, 36));
        QCOMPARE(frame->pos(), at);
        QCOMPARE(frame->titleLabel()->text(), QStringLiteral("10.26.0.7"));
        QVERIFY(!frame->logoLabel()->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(frame->logoLabel()->pos(), QPoint(0, 0));
        QCOMPARE(manager.view()->parentWidget(), frame->container());
        // The style rule addresses the container by its object name, so renaming one without the
        // other would lose the styling.
        QVERIFY(frame->styleSheet().contains(QLatin1String("#frameContainerMacx")));
    }

    void logoCorner()
    {
        QWidget host;
        host.resize(800, 600);
        DeviceDetailViewFrame frame(new QWidget, &host);
        // The direction belongs to the whole application. It is set back before the first check,
        // because a failing QCOMPARE returns at once and would leave the later slots running from
        // right to left.
        QApplication::setLayoutDirection(Qt::RightToLeft);
        frame.setFrameLogo(QPixmap(40, 30));
        QApplication::setLayoutDirection(Qt::LeftToRight);
        // From right to left the logo moves to the other upper corner: 440 - 40 = 400.
        QCOMPARE(frame.logoLabel()->geometry(), QRect(400, 0, 40, 30));
        frame.setFrameLogo(QPixmap());
        // A null pixmap shrinks the label to nothing, so no leftover area covers the frame.
        QCOMPARE(frame.logoLabel()->size(), QSize(0, 0));
    }

    // The frame is a child of the host and not of the manager, so Qt's parent rule does not remove
    // it with the manager. It has to be gone right after the delete, while the host lives on.
    void destroyingTheManagerRemovesThePopup()
    {
        QWidget host;
        host.resize(800, 600);
        auto *manager = new DeviceDetailViewManager(&host, nullptr);
        manager->viewDeviceDetails(windowsPeer(), false);
        QCOMPARE(host.findChildren<DeviceDetailViewFrame *>().size(), 1);
        delete manager;
        QCOMPARE(host.findChildren<DeviceDetailViewFrame *>().size(), 0);
        QCOMPARE(host.findChildren<DeviceDetailView *>().size(), 0);
    }

    // The page goes while the popup's deletion still waits for the event loop.
    void pageGoneBeforeThePopup()
    {
        QPointer<DeviceDetailViewManager> manager;
        {
            ToplogyGraphDialog page(nullptr);
            page.resize(700, 450);
            page.show();
            page.viewDeviceDetails(windowsPeer());
            // Fetched before the click, since the page forgets its manager while handling the
            // close. The QPointer is declared outside the block so that it can still be asked once
            // the page is gone.
            manager = page.detailManager();
            QTest::mouseClick(manager->view()->closeButton(), Qt::LeftButton);
            QVERIFY(manager);
        }
        // Runs the event loop after the page's destruction. A deferred deletion that is still
        // pending must cope with the objects the page has already taken along.
        QTRY_VERIFY_WITH_TIMEOUT(!manager, 30000);
    }

    void contextMenuOpensDetails()
    {
        ToplogyGraphDialog page(nullptr);
        page.resize(700, 450);
        page.show();
        page.slot_tinc_data_return(
            QStringLiteral("dump_udges_json"),
            QStringLiteral("[{\"to_name\":\"me\",\"to_ip\":\"10.26.0.1\",\"reachable\":2,\"ostype\":3},"
                           "{\"to_name\":\"bob\",\"to_ip\":\"10.26.0.9\",\"reachable\":1,\"ostype\":1}]"));
        QStringList entries;
        // The menu blocks in an event loop of its own, so the steps that operate it have to be
        // scheduled beforehand and run inside that loop. A failing QVERIFY in here leaves only the
        // lambda, not the slot.
        QTimer::singleShot(50, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction *action : menu->actions())
                entries << action->text() + QLatin1Char('=') + action->data().toString();
            QCOMPARE(menu->font().pixelSize(), 12);
            // Return triggers whichever action is active, so the entry is made active first.
            // Triggering it closes the menu and lets the blocked call below return.
            menu->setActiveAction(menu->actions().first());
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QMetaObject::invokeMethod(page.topologyView(), "nodeContextMenu", Q_ARG(int, 1),
                                  Q_ARG(QPoint, page.mapToGlobal(QPoint(100, 100))));
        // The text and the action's data joined by '='. The data is the node index 1, which leads
        // to bob, because the own node has position 0.
        QCOMPARE(entries, QStringList{"Details...=1"});
        QVERIFY(page.detailManager());
        QCOMPARE(page.detailManager()->view()->device()[5].toString(), QStringLiteral("bob"));
    }

    void latencyInMilliseconds_data()
    {
        QTest::addColumn<bool>("fromEdge"); // the engine's edge list, or its list of online nodes
        QTest::addColumn<int>("rtt");       // as the engine sends it, in microseconds
        QTest::addColumn<QString>("shown"); // milliseconds
        // Microseconds are divided by 1000 and the rest is cut off: 1500 gives 1, where rounding
        // would give 2.
        QTest::newRow("edge 1500") << true << 1500 << "1";
        // 999 / 1000 would be 0, but a latency that was measured at all shows as at least 1. Only
        // a true 0 stays 0, as the row "edge 0" checks.
        QTest::newRow("edge 999") << true << 999 << "1";
        QTest::newRow("edge 41000") << true << 41000 << "41";
        // The value nearest to the next millisecond, still cut down to 61.
        QTest::newRow("edge 61999") << true << 61999 << "61";
        QTest::newRow("edge 0") << true << 0 << "0";
        QTest::newRow("online node 1500") << false << 1500 << "1";
        QTest::newRow("online node 41000") << false << 41000 << "41";
    }

    // The figure labelled ms shows milliseconds on the map's line and in the
    // device's details, for the same engine answer that the device table
    // shows in milliseconds.
    void latencyInMilliseconds()
    {
        QFETCH(bool, fromEdge);
        QFETCH(int, rtt);
        QFETCH(QString, shown);
        ToplogyGraphDialog page(nullptr);
        page.resize(700, 450);
        page.show();
        if (fromEdge) {
            page.slot_tinc_data_return(
                QStringLiteral("dump_udges_json"),
                QStringLiteral("[{\"to_name\":\"me\",\"to_ip\":\"10.26.0.1\",\"reachable\":2,\"ostype\":3},"
                               "{\"to_name\":\"alice_pc\",\"to_ip\":\"10.26.0.7\",\"reachable\":1,\"ostype\":2,"
                               "\"role\":\"client\",\"confirmed\":true,\"rtt\":%1}]")
                    .arg(rtt));
        } else {
            // The other source of the same figure: a JSON array instead of text, with the system
            // as a word and the confirmation as a number. The empty edge list that follows adds no
            // nodes, so both nodes on the map come from this array.
            page.slot_tinc_data_return(
                QStringLiteral("getTraffic_online"),
                QJsonArray{QJsonObject{{"name", "me"}, {"ip", "10.26.0.1"}, {"reachable", 2}, {"ostype", "MACOS"}},
                           QJsonObject{{"name", "alice_pc"},
                                       {"ip", "10.26.0.7"},
                                       {"reachable", 1},
                                       {"ostype", "WINDOWS"},
                                       {"role", "client"},
                                       {"udp_confirmed", 1},
                                       {"rtt", rtt}}});
            page.slot_tinc_data_return(QStringLiteral("dump_udges_json"), QStringLiteral("[]"));
        }
        // Checked before at(1) is used, so that an answer the page did not take ends the slot with
        // a clear message instead of an index out of range.
        QCOMPARE(page.topologyView()->nodeList().size(), 2);
        TopologyEdge *line = page.topologyView()->nodeList().at(1)->edge();
        QCOMPARE(QString::number(line->latency()), shown);
        QCOMPARE(line->signalText(), shown);
        // Emits the view's signal by name, which opens the popup without a window position or a
        // finished animation.
        QMetaObject::invokeMethod(page.topologyView(), "nodeClicked", Q_ARG(int, 1));
        QVERIFY(page.detailManager());
        const QList<Row> shownRows = rows(*page.detailManager()->view());
        const Row *latency = rowOf(shownRows, QStringLiteral("Latency (ms):"));
        // On failure this prints the labels that were found, since a missing row says little by
        // itself.
        QVERIFY2(latency, qPrintable(labels(shownRows).join(QLatin1Char(','))));
        QCOMPARE(latency->content, shown);
    }

    // The page opens the popup on a copy, keeps the map disabled while it is
    // open, and lets it go once control is back in the event loop.
    void pagePopupLifecycle()
    {
        ToplogyGraphDialog page(nullptr);
        page.resize(700, 450);
        page.show();
        page.slot_tinc_data_return(
            QStringLiteral("dump_udges_json"),
            QStringLiteral("[{\"to_name\":\"me\",\"to_ip\":\"10.26.0.1\",\"reachable\":2,\"ostype\":3},"
                           "{\"to_name\":\"alice_pc\",\"to_ip\":\"10.26.0.7\",\"reachable\":1,\"ostype\":2,"
                           "\"role\":\"client\",\"confirmed\":true,\"rtt\":23}]"));
        QMetaObject::invokeMethod(page.topologyView(), "nodeClicked", Q_ARG(int, 1));
        // Guarded, because the manager is deleted behind this slot's back and the pointer is asked
        // again afterwards.
        QPointer<DeviceDetailViewManager> manager = page.detailManager();
        QVERIFY(manager);
        QVERIFY(!page.topologyView()->isEnabled());
        DeviceDetailViewFrame *frame = manager->frame();
        QVERIFY(frame->isVisible());
        QCOMPARE(frame->parentWidget(), &page);
        QCOMPARE(frame->titleLabel()->text(), QStringLiteral("10.26.0.7"));

        QTest::ignoreMessage(QtDebugMsg, "View device details over ,data is not modified");
        QTest::mouseClick(manager->view()->closeButton(), Qt::LeftButton);
        // The page drops its reference and enables the map at once, while the object itself lives
        // on. The click is still being handled by the popup's own button at this moment, so
        // deleting the popup here would destroy a widget in the middle of its event.
        QVERIFY(!page.detailManager());
        QVERIFY(page.topologyView()->isEnabled());
        QVERIFY(manager); // deferred
        QTRY_VERIFY_WITH_TIMEOUT(!manager, 30000);
        // The frame is a child of the page, so a frame that outlived its manager would be found
        // here.
        QCOMPARE(page.findChildren<DeviceDetailViewFrame *>().size(), 0);

        // The own node at position 0 opens the own record.
        QMetaObject::invokeMethod(page.topologyView(), "nodeClicked", Q_ARG(int, 0));
        QVERIFY(page.detailManager());
        // The page must be able to open a second popup after the first has gone, and index 0 leads
        // to the own record.
        QCOMPARE(page.detailManager()->view()->device()[5].toString(), QStringLiteral("me"));
    }
};

// Creates the QApplication that widgets, menus and pixmaps depend on. The generated moc code is
// included below the class because the class is defined in this .cpp file.
QTEST_MAIN(TestDeviceDetailView)
#include "tst_devicedetailview.moc"
