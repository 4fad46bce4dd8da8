// The group tile as a person sees it: title, counts, member count, the
// connected and own-group pictures, the text sizes on hover and press, a
// language change, the click, and the elision of long names.

#include "ui/tables/groupitem.h"

#include "formtestsupport.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

namespace {
// A group with 2 of 5 sites and 3 of 4 terminals online. The tile shows the difference as offline,
// so the expected texts read "2 online, 3 offline" and "3 online, 1 offline". The object carries
// no offline numbers of its own.
QJsonObject groupObject(int clientStatus = 0, const QString &owner = QStringLiteral("ann@example.org"))
{
    return QJsonObject{{"id", "g1"},
                       {"groupName", "Office"},
                       {"userId", owner},
                       {"clientStatus", clientStatus},
                       {"userCountOfGroup", 7},
                       {"siteOnlineCount", 2},
                       {"siteTotalCount", 5},
                       {"terminalOnlineCount", 3},
                       {"terminalTotalCount", 4}};
}

// Finds a label by its object name. A missing one ends the whole test program through qFatal(), so
// callers can use the result without a null check.
QLabel *label(QWidget &tile, const char *name)
{
    QLabel *l = tile.findChild<QLabel *>(QLatin1String(name));
    if (!l)
        qFatal("no label %s", name);
    return l;
}

int shownPixelSize(QLabel *l)
{
    // A size set by a style sheet reaches font() only when the widget is polished, which otherwise
    // waits until it is shown. Without this call an old size could be read.
    l->ensurePolished();
    return l->font().pixelSize();
}

// Translates the tile's two texts, to see them rebuilt on a language change.
class TileTranslator : public QTranslator
{
public:
    // Answers only for the context "GroupItem"; a null string elsewhere lets Qt fall back to the
    // source text. The translations keep %1 and %2, as the tile still has to fill in its counts.
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (qstrcmp(context, "GroupItem") != 0)
            return QString();
        if (qstrcmp(source, "%1 online, %2 offline") == 0)
            return QStringLiteral("%1 an, %2 aus");
        if (qstrcmp(source, "Members:%1") == 0)
            return QStringLiteral("Mitglieder:%1");
        return QString();
    }
    // A translator that has loaded no file counts as empty, and installTranslator() then returns
    // false and announces no language change. This override makes it count as filled.
    bool isEmpty() const override { return false; }
};
} // namespace

// Tests fill a tile through setGroupData(), which takes the user's own id and the group's object,
// and then read its labels by object name. Pictures and text sizes are mostly compared as exact
// style sheet strings, so a changed blank or semicolon in the tile's styles fails here.
class TestGroupItem : public QObject
{
    Q_OBJECT

private slots:
    void formAsBuilt()
    {
        GroupItem tile;
        QCOMPARE(tile.objectName(), QStringLiteral("GroupItem"));
        // Equal minimum and maximum keep a layout from stretching or shrinking the tile.
        QCOMPARE(tile.minimumSize(), QSize(165, 125));
        QCOMPARE(tile.maximumSize(), QSize(165, 125));
        QCOMPARE(tile.cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(tile.focusPolicy(), Qt::NoFocus);
        QVERIFY(tile.isFlat());
        QVERIFY(tile.hasMouseTracking());
        // The selectors name the object GroupItem, so the two background pictures depend on the
        // object name checked above.
        QVERIFY(
            tile.styleSheet().contains(QLatin1String("QWidget#GroupItem{border-image: url(:/but_state_good.png);}")));
        QVERIFY(tile.styleSheet().contains(
            QLatin1String("QWidget#GroupItem:hover{border-image: url(:/but_state_hover.png);}")));
        QCOMPARE(tile.windowTitle(), QStringLiteral("Form"));
        QCOMPARE(label(tile, "lab_ico")->size(), QSize(50, 50));
        QCOMPARE(label(tile, "lab_ico")->styleSheet(), QStringLiteral("border-image: url(:/group.png);"));
        QCOMPARE(label(tile, "lab_members")->styleSheet(), QStringLiteral("font:9px;"));
        QCOMPARE(label(tile, "lab_itemTitle")->styleSheet(), QStringLiteral("font:bold 15px;color:#8728C0;"));
        QCOMPARE(label(tile, "lab_status")->styleSheet(), QStringLiteral("font:10px;color:#2DA44E;font-weight:bold;"));
        // Before any data the title and the site count are blank, while the member label already
        // holds a text from the form.
        QVERIFY(label(tile, "lab_itemTitle")->text().isEmpty());
        QVERIFY(label(tile, "lab_routerNumber")->text().isEmpty());
        QVERIFY(!label(tile, "lab_members")->text().isEmpty());
        QCOMPARE(tile.layout()->spacing(), 0);
        QCOMPARE(tile.layout()->contentsMargins(), QMargins(6, 6, 0, 4));
        for (const char *name : {"ico_router", "ico_client"})
            QVERIFY(label(tile, name)->maximumWidth() <= 20 && label(tile, name)->maximumHeight() <= 20);
        // Names from the cloud are shown as they are, never as markup.
        QCOMPARE(label(tile, "lab_itemTitle")->textFormat(), Qt::PlainText);
    }

    void filledFromTheGroup()
    {
        GroupItem tile;
        const QJsonObject g = groupObject(3);
        tile.setGroupData(QStringLiteral("ann@example.org"), g);
        // The tile keeps the whole object and returns it equal to what was set, including fields
        // that it does not display.
        QCOMPARE(tile.getGroupData(), g);
        QCOMPARE(label(tile, "lab_itemTitle")->text(), QStringLiteral("Office"));
        QCOMPARE(label(tile, "lab_routerNumber")->text(), QStringLiteral("2 online, 3 offline"));
        QCOMPARE(label(tile, "lab_clientNumber")->text(), QStringLiteral("3 online, 1 offline"));
        QCOMPARE(label(tile, "lab_members")->text(), QStringLiteral("Members:7"));
        QCOMPARE(label(tile, "lab_ico")->styleSheet(), QStringLiteral("border-image: url(:/connected_group.png);"));
        QCOMPARE(label(tile, "member_ico")->styleSheet(), QStringLiteral("border-image: url(:/avatar.png);"));
    }

    // Only status 3 gives the connected picture; 2 and 0 look the same. tst_groupmerge.cpp shows
    // where these values come from: a group connected in the engine is merged to 3, and a stale 3
    // is lowered to 2.
    void connectedPicture_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("style");
        QTest::newRow("3") << 3 << "border-image: url(:/connected_group.png);";
        QTest::newRow("2") << 2 << "border-image: url(:/disconnected_group.png);";
        QTest::newRow("0") << 0 << "border-image: url(:/disconnected_group.png);";
    }
    void connectedPicture()
    {
        QFETCH(int, status);
        QFETCH(QString, style);
        GroupItem tile;
        tile.setGroupData(QStringLiteral("ann@example.org"), groupObject(status));
        QCOMPARE(label(tile, "lab_ico")->styleSheet(), style);
        // The status label stays empty in each row, so the picture alone tells the state.
        QVERIFY(label(tile, "lab_status")->text().isEmpty());
    }

    void avatarOnlyForTheOwnGroups()
    {
        GroupItem tile;
        // The group's userId differs from the id passed first, so no avatar is set. The second
        // call refills the same tile, which shows that ownership is judged anew at each fill.
        tile.setGroupData(QStringLiteral("ann@example.org"), groupObject(0, QStringLiteral("bob@example.org")));
        QVERIFY(label(tile, "member_ico")->styleSheet().isEmpty());
        tile.setGroupData(QStringLiteral("ann@example.org"), groupObject(0));
        QCOMPARE(label(tile, "member_ico")->styleSheet(), QStringLiteral("border-image: url(:/avatar.png);"));
    }

    void offlineCountsNeverNegative()
    {
        GroupItem tile;
        QJsonObject g = groupObject();
        // With 2 online of 1 in total the difference would be -1, and with 3 of 0 it would be -3.
        // Both are shown as 0, while the online numbers stay as delivered.
        g.insert("siteTotalCount", 1);
        g.insert("terminalTotalCount", 0);
        tile.setGroupData(QStringLiteral("x"), g);
        QCOMPARE(label(tile, "lab_routerNumber")->text(), QStringLiteral("2 online, 0 offline"));
        QCOMPARE(label(tile, "lab_clientNumber")->text(), QStringLiteral("3 online, 0 offline"));
    }

    void missingValuesReadAsZero()
    {
        GroupItem tile;
        // The values have the wrong type on purpose: a number as name reads as an empty text and
        // the string "7" as 0, without conversion. The missing clientStatus also reads as 0 and
        // gives the disconnected picture.
        tile.setGroupData(QStringLiteral("x"), QJsonObject{{"groupName", 5}, {"userCountOfGroup", "7"}});
        QVERIFY(label(tile, "lab_itemTitle")->text().isEmpty());
        QCOMPARE(label(tile, "lab_members")->text(), QStringLiteral("Members:0"));
        QCOMPARE(label(tile, "lab_routerNumber")->text(), QStringLiteral("0 online, 0 offline"));
        QCOMPARE(label(tile, "lab_ico")->styleSheet(), QStringLiteral("border-image: url(:/disconnected_group.png);"));
    }

    void longNamesAreElided()
    {
        GroupItem tile;
        QJsonObject g = groupObject();
        g.insert("groupName", QStringLiteral("A group with a rather long name indeed"));
        tile.setGroupData(QStringLiteral("x"), g);
        const QString shown = label(tile, "lab_itemTitle")->text();
        // 0x2026 is the single ellipsis character, not three dots.
        QVERIFY(shown.endsWith(QChar(0x2026)));
        // Shortened to the title's room in its grown size under the mouse,
        // the whole name in the tile's tool tip.
        tile.show();
        // Taken after show(), when the label is laid out and its font carries the bold from the
        // style sheet. Only the size is raised, from 15 to the 17 pixels that the title gets under
        // the pointer.
        QFont grown = label(tile, "lab_itemTitle")->font();
        grown.setPixelSize(17);
        QVERIFY(QFontMetrics(grown).horizontalAdvance(shown) <= label(tile, "lab_itemTitle")->contentsRect().width());
        QCOMPARE(tile.toolTip(), g.value("groupName").toString());
    }

    void elisionBoundary()
    {
        // The function measures with the font it is given, so a plain font will do here and no
        // tile is needed.
        QFont font;
        font.setPixelSize(15);
        const QString text = QStringLiteral("Engineering");
        // Measured at run time, so the limit is exact whatever font is installed. A width equal to
        // the text still fits; one pixel less shortens it, and the result with its ellipsis must
        // keep within that smaller width.
        const int width = QFontMetrics(font).horizontalAdvance(text);
        QCOMPARE(GroupItem::geteElidedText(font, text, width), text);
        QCOMPARE(GroupItem::geteElidedText(font, text, width + 10), text);
        const QString elided = GroupItem::geteElidedText(font, text, width - 1);
        QVERIFY(elided != text);
        QVERIFY(elided.endsWith(QChar(0x2026)));
        QVERIFY(QFontMetrics(font).horizontalAdvance(elided) <= width - 1);
    }

    // The member text has 9 pixels as built, 11 under the pointer, 10 once the pointer has left
    // and 10 while pressed. It does not go back to 9.
    void textSizesFollowThePointer()
    {
        GroupItem tile;
        tile.setGroupData(QStringLiteral("x"), groupObject());
        tile.show();
        QLabel *members = label(tile, "lab_members");
        QCOMPARE(shownPixelSize(members), 9);

        // Sent straight to the tile, so the test does not depend on where the real pointer is.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&tile, &enter);
        QCOMPARE(shownPixelSize(members), 11);
        QCOMPARE(label(tile, "lab_itemTitle")->styleSheet(), QStringLiteral("font:bold 17px;color:#8728C0;"));
        QCOMPARE(label(tile, "lab_routerNumber")->styleSheet(), QStringLiteral("font:12px;"));
        QCOMPARE(label(tile, "lab_clientNumber")->styleSheet(), QStringLiteral("font:12px;"));

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&tile, &leave);
        QCOMPARE(shownPixelSize(members), 10);
        QCOMPARE(label(tile, "lab_itemTitle")->styleSheet(), QStringLiteral("font:bold 15px;color:#8728C0;"));
        QCOMPARE(shownPixelSize(label(tile, "lab_clientNumber")), 11);

        // Back to 11 pixels first: the size after leaving is already 10, so a press from there
        // would prove nothing.
        QApplication::sendEvent(&tile, &enter);
        // A point near the middle of the 165 by 125 tile.
        QTest::mousePress(&tile, Qt::LeftButton, {}, QPoint(80, 60));
        QCOMPARE(shownPixelSize(members), 10);
        QTest::mouseRelease(&tile, Qt::LeftButton, {}, QPoint(80, 60));
    }

    void clickIsTheButtonsClick()
    {
        GroupItem tile;
        tile.setGroupData(QStringLiteral("x"), groupObject());
        tile.show();
        QSignalSpy clicked(&tile, &QAbstractButton::clicked);
        QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(80, 60));
        QCOMPARE(clicked.count(), 1);
        // A button answers only the left mouse button by default, so the count has to stay at 1.
        QTest::mouseClick(&tile, Qt::RightButton, {}, QPoint(80, 60));
        QCOMPARE(clicked.count(), 1);
    }

    void languageChangeRebuildsTheTexts()
    {
        GroupItem tile;
        // Filled before the translator is installed, so the texts exist in English and have to be
        // rebuilt from the group the tile has kept.
        tile.setGroupData(QStringLiteral("ann@example.org"), groupObject());
        TileTranslator translator;
        QVERIFY(QCoreApplication::installTranslator(&translator));
        // The language change reaches the tile as a posted event.
        QTRY_COMPARE_WITH_TIMEOUT(label(tile, "lab_routerNumber")->text(), QStringLiteral("2 an, 3 aus"), 30000);
        // Compared without waiting: once the first text has changed, the others must have been
        // rewritten by the same event.
        QCOMPARE(label(tile, "lab_clientNumber")->text(), QStringLiteral("3 an, 1 aus"));
        QCOMPARE(label(tile, "lab_members")->text(), QStringLiteral("Mitglieder:7"));
        // The name stays: it is the group's, not a text of the form.
        QCOMPARE(label(tile, "lab_itemTitle")->text(), QStringLiteral("Office"));
        // Removing the translator is a language change too, so the source texts must come back. It
        // also takes the local translator out of the application before it is destroyed.
        QCoreApplication::removeTranslator(&translator);
        QTRY_COMPARE_WITH_TIMEOUT(label(tile, "lab_members")->text(), QStringLiteral("Members:7"), 30000);
    }

    void screenshot()
    {
        if (!FormTest::screenshotsWanted())
            QSKIP("ZELQ_SCREENSHOT_DIR not set");
        QWidget frame;
        frame.resize(560, 150);
        frame.setStyleSheet(QStringLiteral("background:white;"));
        // The frame owns both tiles and deletes them with itself.
        auto *a = new GroupItem(&frame);
        a->move(10, 10);
        a->setGroupData(QStringLiteral("ann@example.org"), groupObject(3));
        auto *b = new GroupItem(&frame);
        // The first tile ends at 10 + 165 = 175, which leaves a gap of 15 pixels. This one shows
        // the opposite case: not connected, owned by someone else and with a name too long for the
        // title.
        b->move(190, 10);
        QJsonObject g = groupObject(0, QStringLiteral("bob@example.org"));
        g.insert("groupName", QStringLiteral("A group with a rather long name"));
        b->setGroupData(QStringLiteral("ann@example.org"), g);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QVERIFY(FormTest::saveScreenshot(frame, QStringLiteral("groupitem")));
    }
};

QTEST_MAIN(TestGroupItem)
#include "tst_groupitem.moc"
