// The path builders of the map's pictures and the type names beside them.
#include "device.h"
#include "imagepath.h"
#include "testenv.h"

#include <QPushButton>
#include <QtTest>

// Qt Test runs the private slots in declaration order, with initTestCase first. A slot whose name
// ends in _data fills a table of rows, and the slot of the same name without the suffix then runs
// once per row, fetching columns by name. The other slots hold their expected values inline. Only
// the data home is shared between slots, so the path tests do not depend on each other.
class TstImagePath : public QObject
{
    Q_OBJECT
private slots:
    // Has to run before olderProductHelpers, which creates a folder and compares its location with
    // the path kept here.
    void initTestCase() { m_dataHome = TestEnv::isolateDataHome("imagepath"); }

    void deviceTypeImagePath_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("path");
        // The name is the type's text without spaces, then a word for the role, then the
        // extension. Roles 0, 1, 2 and 3 give Normal, Selected, Offline and Details.
        QTest::newRow("android normal") << 2 << 0 << "png"
                                        << ":/map/devices/AndroidDeviceNormal.png";
        // Only spaces are dropped: "Blu-ray Player" becomes Blu-rayPlayer and keeps its hyphen.
        QTest::newRow("blu-ray details") << 6 << 3 << "png"
                                         << ":/map/devices/Blu-rayPlayerDetails.png";
        QTest::newRow("nexus 10 offline") << 46 << 2 << "png"
                                          << ":/map/devices/GoogleNexus10Offline.png";
        QTest::newRow("iphone selected") << 17 << 1 << "png"
                                         << ":/map/devices/iPhoneSelected.png";
        QTest::newRow("internet") << 0 << 0 << "png"
                                  << ":/map/devices/InternetNormal.png";
        // Types outside 0 to 58 fall back to NetworkDevice, while the role still counts: 1000 with
        // role 2 gives NetworkDeviceOffline.
        QTest::newRow("59 is no type") << 59 << 0 << "png"
                                       << ":/map/devices/NetworkDeviceNormal.png";
        QTest::newRow("negative") << -1 << 0 << "png"
                                  << ":/map/devices/NetworkDeviceNormal.png";
        QTest::newRow("far outside") << 1000 << 2 << "png"
                                     << ":/map/devices/NetworkDeviceOffline.png";
        // An empty extension leaves out the dot as well.
        QTest::newRow("no extension") << 38 << 1 << ""
                                      << ":/map/devices/WindowsPCSelected";
    }
    void deviceTypeImagePath()
    {
        QFETCH(int, type);
        QFETCH(int, role);
        QFETCH(QString, ext);
        QTEST(getDeviceTypeImagePath(type, role, ext), "path");
    }

    void deviceTypeText_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "Internet";
        QTest::newRow("6") << 6 << "Blu-ray Player";
        // The expected text comes from the table itself, so this row checks that index 58 is still
        // in range, not how its entry is spelled.
        QTest::newRow("58") << 58 << QString(devicetypes[58]);
        QTest::newRow("59") << 59 << "Network Device";
        QTest::newRow("-1") << -1 << "Network Device";
        QTest::newRow("1000") << 1000 << "Network Device";
    }
    void deviceTypeText()
    {
        QFETCH(int, type);
        QTEST(getDeviceTypeText(type), "text");
    }

    void localHostAndCentralRouter()
    {
        QCOMPARE(getLocalHostImagePath(0, "png"), QString(":/map/devices/LocalHostNormal_Mac.png"));
        QCOMPARE(getLocalHostImagePath(1, ""), QString(":/map/devices/LocalHostSelected_Mac"));
        QCOMPARE(getLocalHostImagePath(3, "png"), QString(":/map/devices/LocalHostDetails_Mac.png"));
        QCOMPARE(getCentralRouterImagePath(2, "png"), QString(":/map/devices/CentralRouterOffline.png"));
    }

    void extenderImagePath_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("path");
        const QString listed = extenderModels[0];
        const QString sixth = extenderModels[5];
        QTest::newRow("listed") << listed << ":/map/devices/" + listed + "Normal.png";
        // Matching ignores case, but the path takes the table's spelling, which matters because
        // resource paths are case-sensitive.
        QTest::newRow("lower case") << listed.toLower() << ":/map/devices/" + listed + "Normal.png";
        QTest::newRow("sixth model") << sixth << ":/map/devices/" + sixth + "Normal.png";
        QTest::newRow("not listed") << "QX9"
                                    << ":/map/devices/RepeaterNormal.png";
        QTest::newRow("empty") << ""
                               << ":/map/devices/RepeaterNormal.png";
        // The whole model name has to match; its first three characters alone give the Repeater
        // picture.
        QTest::newRow("prefix only") << listed.left(3) << ":/map/devices/RepeaterNormal.png";
    }
    void extenderImagePath()
    {
        QFETCH(QString, model);
        QTEST(getExtenderImagePath(model, 0, "png"), "path");
    }

    void extenderModelsAreTypeRows()
    {
        // Five of the six models are the range-extender rows of the type table.
        const int rows[] = {48, 49, 55, 56, 57};
        // Entries are compared pairwise, so the order of rows must follow extenderModels. The
        // bound of 5 leaves out the sixth model, at index 5.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(QString(extenderModels[i]), QString(devicetypes[rows[i]]));
    }

    void wirelessSignal_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("path");
        QTest::newRow("0") << 0 << ":/map/others/WirelessSignal_0.png";
        QTest::newRow("4") << 4 << ":/map/others/WirelessSignal_4.png";
        // 5 is the last accepted level; 6 and -1 give an empty path.
        QTest::newRow("5 has a path") << 5 << ":/map/others/WirelessSignal_5.png";
        QTest::newRow("6") << 6 << "";
        QTest::newRow("-1") << -1 << "";
    }
    void wirelessSignal()
    {
        QFETCH(int, level);
        QFETCH(QString, path);
        // An empty expected path marks an invalid level. The message must be announced before the
        // call and match to the character, double space included, since Qt Test fails a test whose
        // announced message never arrives.
        if (path.isEmpty())
            QTest::ignoreMessage(QtDebugMsg, qPrintable(QString("Wireless signal invalid ,signal =  %1").arg(level)));
        QCOMPARE(getWirelessSignalImagePath(level, "png"), path);
    }

    void subIconsAndPowerline()
    {
        QCOMPARE(getImagePath(0, "png"), QString(":/map/others/VmFlag.png"));
        QCOMPARE(getImagePath(1, "png"), QString(":/map/others/BlockFlag.png"));
        QCOMPARE(getImagePath(2, "png"), QString(":/map/others/TurboFlag.png"));
        QCOMPARE(getImagePath(3, ""), QString(":/map/others/DeviceCount"));
        // Value 3 selects the PLineDev folder and the -L ending, while 0 and 2 select
        // PLineDevDetail and -S.
        QCOMPARE(getPLDevTypeImagePath("PL500", 3, "png"), QString(":/PowerLineImage/PLineDev/PL500-ON-L.png"));
        QCOMPARE(getPLDevTypeImagePath("PL500", 0, "png"), QString(":/PowerLineImage/PLineDevDetail/PL500-ON-S.png"));
        QCOMPARE(getPLDevTypeImagePath("PL500", 2, ""), QString(":/PowerLineImage/PLineDevDetail/PL500-ON-S"));
    }

    void buttonIcon()
    {
        QPushButton button;
        // Unequal sides let the last check notice a swapped or squared size; the icon is 18 by 18
        // regardless.
        button.setFixedSize(20, 21);
        setButtonIco(&button, ":/map/others/Prev.png");
        QCOMPARE(button.styleSheet(), QString("border-image: url(:/map/others/Prev.png)"));
        QCOMPARE(button.iconSize(), QSize(18, 18));
        QCOMPARE(button.size(), QSize(20, 21));
    }

    void olderProductHelpers()
    {
        QCOMPARE(getWindowsLocalOSVersionStringList().size(), 9);
        QCOMPARE(getWindowsLocalOSStringList().size(), 9);
        QCOMPARE(getWindowsLocalOSStringList().at(2), QString("Windows Vista(Service pack 1)"));
        const QString joined = getWindowsLocalOSVersionCompositedString();
        // Nine entries joined by "##" have eight separators, so an entry containing "##" would
        // break the count. The space before the first separators belongs to the entries.
        QCOMPARE(joined.count("##"), 8);
        QVERIFY(joined.startsWith("5.1 Build 2600 ##6.0 Build 6000 ##"));
        QVERIFY(joined.endsWith("##6.3##10.0"));
        // The older product's folder is made in the data location when missing.
        const QString dir = getConfigurationDir();
        // The prefix check shows that the folder lies under the isolated data home, and a failure
        // prints the actual path.
        QVERIFY2(dir.startsWith(m_dataHome) && dir.endsWith("/ORLANEXKimra"), qPrintable(dir));
        QVERIFY(QFileInfo(dir).isDir());
        QCOMPARE(getCustomDataStoreFilePath(), dir + "/mapcustomdata.dat");
        QVERIFY(getCustomDataStoreFilePath().endsWith("/mapcustomdata.dat"));
        QVERIFY(getCloudDataStoreFilePath().endsWith("/cloudmapcustomdata.dat"));
        QVERIFY(getExtenderDataStoreFilePath().endsWith("/extenderdata.dat"));
    }

private:
    QString m_dataHome;
};

// With Qt Widgets in use this macro creates a QApplication, which the QPushButton in buttonIcon
// needs. The moc include follows because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TstImagePath)
#include "tst_imagepath.moc"
