// The subnet details dialog: which members it lists, the label texts built
// from a cloud group object, and that it only ever adds.

#include "ui/dialogs/subnetdetailsdialog.h"

#include "formtestsupport.h"

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

namespace {

QJsonObject member(const QJsonValue &type, const QJsonValue &status, const QString &name, const QString &mac,
                   const QString &lan)
{
    QJsonObject m{{"labelName", name}, {"mac", mac}, {"lan", lan}};
    if (!type.isUndefined())
        m.insert(QStringLiteral("memberType"), type);
    if (!status.isUndefined())
        m.insert(QStringLiteral("status"), status);
    return m;
}

QJsonObject team(const QJsonArray &members)
{
    return QJsonObject{{"id", "g1"}, {"members", members}};
}

// The texts of the labels in the member list, in layout order.
QStringList texts(SubnetDetailsDialog &dialog)
{
    QStringList out;
    QLayout *layout = dialog.findChild<QWidget *>(QStringLiteral("scrollAreaWidgetContents"))->layout();
    for (int i = 0; layout && i < layout->count(); ++i)
        if (auto *label = qobject_cast<QLabel *>(layout->itemAt(i)->widget()))
            out << label->text();
    return out;
}

const QString kTwoLans = QStringLiteral("[{\"lan_subnet\":\"192.168.1.0/24\"},{\"lan_subnet\":\"10.0.0.0/8\"}]");
} // namespace

class TestSubnetDetails : public QObject
{
    Q_OBJECT

private slots:
    void form()
    {
        SubnetDetailsDialog dialog(nullptr);
        QCOMPARE(dialog.objectName(), QStringLiteral("SubnetDetailsDialog"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Subnet Details"));
        QCOMPARE(dialog.size(), QSize(400, 300));
        QCOMPARE(dialog.windowType(), Qt::Dialog);
        QVERIFY(dialog.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(dialog.windowFlags() & Qt::WindowMinMaxButtonsHint));
        auto *area = dialog.findChild<QScrollArea *>(QStringLiteral("scrollArea_subnet"));
        QVERIFY(area && area->widgetResizable());
        auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("btn_ok"));
        QCOMPARE(ok->text(), QStringLiteral("Ok"));
        QCOMPARE(ok->focusPolicy(), Qt::NoFocus);
        QVERIFY(texts(dialog).isEmpty());
    }

    void labels_data()
    {
        QTest::addColumn<QJsonArray>("members");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("online, two subnets")
            << QJsonArray{member(0, 1, "desk", "mac/1", kTwoLans)}
            << QStringList{"desk - mac/1 (Online)", "192.168.1.0/24    10.0.0.0/8    "};
        QTest::newRow("status 2 is online")
            << QJsonArray{member(0, 2, "a", "m", "")} << QStringList{"a - m (Online)", ""};
        QTest::newRow("status 0 is offline")
            << QJsonArray{member(0, 0, "a", "m", "")} << QStringList{"a - m  (Offline)", ""};
        QTest::newRow("negative status") << QJsonArray{member(0, -1, "a", "m", "")}
                                         << QStringList{"a - m  (Offline)", ""};
        QTest::newRow("no status") << QJsonArray{member(0, QJsonValue::Undefined, "a", "m", "")}
                                   << QStringList{"a - m  (Offline)", ""};
        QTest::newRow("no member type counts as 0")
            << QJsonArray{member(QJsonValue::Undefined, 1, "a", "m", "")} << QStringList{"a - m (Online)", ""};
        QTest::newRow("member type 1 is not listed") << QJsonArray{member(1, 1, "a", "m", kTwoLans)} << QStringList{};
        QTest::newRow("each member its own subnets")
            << QJsonArray{member(0, 1, "a", "m1", "[{\"lan_subnet\":\"10.1.0.0/16\"}]"),
                          member(1, 1, "admin", "m9", kTwoLans),
                          member(0, 0, "b", "m2", "[{\"lan_subnet\":\"172.16.0.0/12\"}]")}
            << QStringList{"a - m1 (Online)", "10.1.0.0/16    ", "b - m2  (Offline)", "172.16.0.0/12    "};
        QTest::newRow("lan an object") << QJsonArray{member(0, 1, "a", "m", "{\"lan_subnet\":\"10.0.0.0/8\"}")}
                                       << QStringList{"a - m (Online)", ""};
        QTest::newRow("lan malformed") << QJsonArray{member(0, 1, "a", "m", "[{\"lan_subnet\":")}
                                       << QStringList{"a - m (Online)", ""};
        QTest::newRow("entry without lan_subnet")
            << QJsonArray{member(0, 1, "a", "m", "[{\"other\":1},{\"lan_subnet\":\"10.0.0.0/8\"}]")}
            << QStringList{"a - m (Online)", "    10.0.0.0/8    "};
        QTest::newRow("markup stays text")
            << QJsonArray{member(0, 1, "<b>x</b>", "m", "")} << QStringList{"<b>x</b> - m (Online)", ""};
    }
    void labels()
    {
        QFETCH(QJsonArray, members);
        QFETCH(QStringList, expected);
        SubnetDetailsDialog dialog(nullptr);
        dialog.setTeamData(team(members));
        QCOMPARE(texts(dialog), expected);
    }

    void labelLook()
    {
        SubnetDetailsDialog dialog(nullptr);
        dialog.setTeamData(team({member(0, 1, "<img src=\":/bg_plugin_page.png\">", "m", kTwoLans)}));
        const QList<QLabel *> labels =
            dialog.findChild<QWidget *>(QStringLiteral("scrollAreaWidgetContents"))->findChildren<QLabel *>();
        QCOMPARE(labels.size(), 2);
        QCOMPARE(labels.at(0)->styleSheet(), QStringLiteral("font-weight:bold;font-size:14px;color: #8829c1;"));
        QVERIFY(labels.at(1)->styleSheet().isEmpty());
        // Cloud names never turn into markup.
        for (QLabel *label : labels)
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    void noMembers()
    {
        SubnetDetailsDialog dialog(nullptr);
        dialog.setTeamData(QJsonObject{{"id", "g1"}});
        dialog.setTeamData(team({}));
        QVERIFY(texts(dialog).isEmpty());
    }

    void callsAdd()
    {
        SubnetDetailsDialog dialog(nullptr);
        const QJsonObject group = team({member(0, 1, "a", "m", "")});
        dialog.setTeamData(group);
        dialog.setTeamData(group);
        QCOMPARE(texts(dialog), QStringList({"a - m (Online)", "", "a - m (Online)", ""}));
    }

    void okCloses()
    {
        SubnetDetailsDialog dialog(nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(FormTest::showsBackgroundPanel(dialog));
        // The list stands on the panel too.
        const QColor centre = dialog.grab().toImage().pixelColor(dialog.width() / 2, dialog.height() / 2);
        QVERIFY(centre != dialog.palette().color(QPalette::Window));
        QVERIFY(centre != dialog.palette().color(QPalette::Base));
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("btn_ok")), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
    }

    void screenshot()
    {
        if (!FormTest::screenshotsWanted())
            QSKIP("ZELQ_SCREENSHOT_DIR names no folder");
        SubnetDetailsDialog dialog(nullptr);
        dialog.setTeamData(
            team({member(0, 1, "office_mac", "mac/0a1b2c3d", kTwoLans), member(1, 1, "owner", "mac/ffff", ""),
                  member(0, 0, "lab_router", "mac/77aa", "[{\"lan_subnet\":\"172.16.8.0/22\"}]")}));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(FormTest::saveScreenshot(dialog, QStringLiteral("subnetdetailsdialog")));
    }
};

QTEST_MAIN(TestSubnetDetails)
#include "tst_subnetdetails.moc"
