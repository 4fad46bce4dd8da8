// The map's device record: property access, the derived readings and the
// detail tables the details view chooses its rows from.
#include "device.h"

#include <QSignalSpy>
#include <QtTest>

using Props = QMap<int, QVariant>;
// Lets Props travel in a QVariant, as test data columns need. The alias is required here: the
// comma in QMap<int, QVariant> would split the macro's argument in two.
Q_DECLARE_METATYPE(Props)

namespace {

// Writes through the inserting operator[], so the record holds exactly the given keys and the
// others stay absent, which several readings treat differently from a stored value.
void fill(Device &device, const Props &props)
{
    for (auto it = props.constBegin(); it != props.constEnd(); ++it)
        device[it.key()] = it.value();
}

class Sender : public QObject
{
    Q_OBJECT
signals:
    void record(Device device);
};

} // namespace

// Tests the record as a map from property numbers to QVariants. The first tests cover the storage
// itself: reading, inserting, copying and queued delivery. The data-driven ones then fill a fresh
// Device from a Props row and compare one derived reading, such as the type in force, the detail
// rows or the menu entries. The last ones check the static type and system tables that those
// readings draw on.
class TstDevice : public QObject
{
    Q_OBJECT
private slots:
    void newRecordReadsEmpty()
    {
        // The const matters: it selects the operator[] that returns an invalid QVariant for a
        // missing key instead of inserting one.
        const Device device;
        for (int property : {0, 1, 5, 6, 8, 11, 19, 34}) {
            QVERIFY(!device[property].isValid());
            QCOMPARE(device[property].toInt(), 0);
            QCOMPARE(device[property].toBool(), false);
            QCOMPARE(device[property].toString(), QString());
        }
        QCOMPARE(device.propertyCount(), 0); // reading did not insert
        QCOMPARE(device.parseType(), 0);
        // With nothing stored the choice is 2, automatic, and since property 12 does not confirm
        // the link, 1 is shown.
        QCOMPARE(device.parseWiredInCB(), 2);
        QCOMPARE(device.parseWiredInShowing(), 1);
        QCOMPARE(device.paresQoSPriorityIndex(), 0);
    }

    void copiesAreIndependent()
    {
        QObject parent;
        Device first;
        first.setParent(&parent);
        first.setObjectName("first");
        first[0] = "alice";
        Device copy(first);
        // A copy takes the properties only. Parent and object name belong to the QObject and stay
        // with the original.
        QCOMPARE(copy.parent(), nullptr);
        QCOMPARE(copy.objectName(), QString());
        QCOMPARE(copy[0].toString(), QString("alice"));
        copy[0] = "bob";
        copy[6] = "10.0.0.1";
        QCOMPARE(first[0].toString(), QString("alice"));
        QCOMPARE(first.propertyCount(), 1);

        Device assigned;
        assigned.setObjectName("kept");
        assigned = copy;
        // Assignment likewise replaces the properties but leaves the target's own object name
        // alone.
        QCOMPARE(assigned.objectName(), QString("kept"));
        QCOMPARE(assigned[6].toString(), QString("10.0.0.1"));
        first.setParent(nullptr);
    }

    void inserterAndClear()
    {
        Device device;
        // The bare subscript is the test: on a non-const record it inserts an invalid value under
        // key 6.
        device[6];
        QCOMPARE(device.propertyCount(), 1);
        // isDevice compares with property 6, and an entry without a value reads as the empty
        // string.
        QVERIFY(device.isDevice(QString()));
        device[6] = "10.0.0.9";
        QVERIFY(device.isDevice("10.0.0.9"));
        QVERIFY(!device.isDevice("10.0.0.1"));
        device.clear();
        QCOMPARE(device.propertyCount(), 0);
    }

    void travelsByValueInQueuedSignals()
    {
        // Queued delivery stores a copy of the argument and finds its type by name, so the names
        // must be registered exactly as spelled here.
        QVERIFY(QMetaType::type("Device") != QMetaType::UnknownType);
        QVERIFY(QMetaType::type("Device*") != QMetaType::UnknownType);
        QVERIFY(QMetaType::type("QList<Device*>") != QMetaType::UnknownType);
        Sender sender;
        Device received;
        connect(
            &sender, &Sender::record, this, [&received](Device d) { received = d; }, Qt::QueuedConnection);
        Device sent;
        sent[0] = "carol";
        emit sender.record(sent);
        // The slot runs only when the event loop does, so the check has to keep processing events
        // until the record arrives.
        QTRY_COMPARE_WITH_TIMEOUT(received[0].toString(), QString("carol"), 30000);
    }

    // Property 1 holds the device type and property 3 a custom type that overrides it. The values
    // 24 and 59 and text that is no number leave property 1 in force, while "7" counts as the
    // number 7.
    void parseType_data()
    {
        QTest::addColumn<Props>("props");
        QTest::addColumn<int>("type");
        QTest::newRow("none") << Props{} << 0;
        QTest::newRow("type only") << Props{{1, 38}} << 38;
        QTest::newRow("custom 24 means none") << Props{{1, 38}, {3, 24}} << 38;
        QTest::newRow("custom 59 means none") << Props{{1, 38}, {3, 59}} << 38;
        QTest::newRow("custom not a number") << Props{{1, 38}, {3, "router"}} << 38;
        QTest::newRow("custom 7 wins") << Props{{1, 38}, {3, 7}} << 7;
        QTest::newRow("custom 7 as text") << Props{{1, 38}, {3, "7"}} << 7;
    }
    void parseType()
    {
        QFETCH(Props, props);
        QFETCH(int, type);
        Device device;
        fill(device, props);
        QCOMPARE(device.parseType(), type);
    }

    // Property 4 chooses 0 or 1, and other values read as 2, automatic. An explicit choice is
    // shown as it is; automatic follows property 12, giving 0 when confirmed and 1 when not.
    // Property 27 is kept at 4 but reads 0 at 5 or -1.
    void wiredAndQoS_data()
    {
        QTest::addColumn<Props>("props");
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("qos");
        QTest::newRow("wired chosen") << Props{{4, 0}} << 0 << 0 << 0;
        QTest::newRow("wireless chosen, link confirmed") << Props{{4, 1}, {12, true}} << 1 << 1 << 0;
        QTest::newRow("-1 is automatic, confirmed") << Props{{4, -1}, {12, true}} << 2 << 0 << 0;
        QTest::newRow("5 is automatic, unconfirmed") << Props{{4, 5}, {12, false}} << 2 << 1 << 0;
        QTest::newRow("qos 4") << Props{{27, 4}} << 2 << 1 << 4;
        QTest::newRow("qos 5 reads 0") << Props{{27, 5}} << 2 << 1 << 0;
        QTest::newRow("qos -1 reads 0") << Props{{27, -1}} << 2 << 1 << 0;
    }
    void wiredAndQoS()
    {
        QFETCH(Props, props);
        Device device;
        fill(device, props);
        QTEST(device.parseWiredInCB(), "choice");
        QTEST(device.parseWiredInShowing(), "shown");
        QTEST(device.paresQoSPriorityIndex(), "qos");
    }

    // The type is passed in apart from the record, and the order of the rows is part of the
    // result. Optional rows depend on the stored values.
    void detailPropertyList_data()
    {
        QTest::addColumn<Props>("props");
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<int>>("list");
        // Latency -1 drops row 19, and the confirmed link drops row 20 although a rate is stored.
        // The next case has latency 3 and an unconfirmed link, so both rows appear before 13.
        QTest::newRow("windows pc, no latency, wired")
            << Props{{19, -1}, {12, true}, {20, "100"}} << 38 << QList<int>{0, 1, 12, 27, 6, 11, 13};
        QTest::newRow("windows pc, all present")
            << Props{{19, 3}, {12, false}, {20, "100"}} << 38 << QList<int>{0, 1, 12, 27, 6, 11, 19, 20, 13};
        // Property 8 is looked at before 9: the list gains row 7 and loses rows 1 and 12. With 9
        // alone, as in the next case, row 27 goes too and 7 is not added.
        QTest::newRow("local host beats own node")
            << Props{{8, true}, {9, true}, {19, 5}} << 38 << QList<int>{0, 27, 6, 11, 19, 7, 13};
        QTest::newRow("own node") << Props{{9, true}} << 10 << QList<int>{0, 1, 6, 11, 13};
        // Type 28 in property 1 decides here, not the 38 passed in.
        QTest::newRow("extender whatever the type")
            << Props{{1, 28}, {19, 4}, {20, "300"}} << 38 << QList<int>{0, 6, 11, 19, 20, 5};
        // The stored SSIDs put rows 33 and 34 straight after 0; latency and link rate are absent,
        // so rows 19 and 20 are missing.
        QTest::newRow("extender with SSIDs")
            << Props{{1, 28}, {33, "home"}, {34, "home5"}} << 9 << QList<int>{0, 33, 34, 6, 11, 5};
        QTest::newRow("camera: media list") << Props{} << 9 << QList<int>{0, 1, 12, 27, 6, 11, 13, 15, 16, 17, 18};
        QTest::newRow("router: gateway list") << Props{} << 10 << QList<int>{0, 1, 12, 27, 6, 11, 21, 13};
        QTest::newRow("empty row: network list") << Props{} << 2 << QList<int>{0, 1, 12, 27, 6, 11, 13};
        // The type table has 59 rows, 0 to 58, so 59 is the first number past its end and gets the
        // same list as 77 or -1.
        QTest::newRow("59: network list") << Props{} << 59 << QList<int>{0, 1, 12, 27, 6, 11, 13};
        QTest::newRow("outside: network list") << Props{} << 77 << QList<int>{0, 1, 12, 27, 6, 11, 13};
        QTest::newRow("negative: network list") << Props{} << -1 << QList<int>{0, 1, 12, 27, 6, 11, 13};
    }
    void detailPropertyList()
    {
        QFETCH(Props, props);
        QFETCH(int, type);
        Device device;
        fill(device, props);
        QTEST(device.getDetailPropertyList(type), "list");
    }

    void detailLabels_data()
    {
        QTest::addColumn<int>("property");
        QTest::addColumn<QString>("label");
        QTest::newRow("0") << 0 << "Node ID:";
        QTest::newRow("5 shares it") << 5 << "Node ID:";
        QTest::newRow("6") << 6 << "Virtual IP:";
        QTest::newRow("18") << 18 << "Upnp Manufacturer URL:";
        QTest::newRow("19") << 19 << "Latency (ms):";
        QTest::newRow("21") << 21 << "Subnet:";
        QTest::newRow("22 has none") << 22 << "Undefine:";
        QTest::newRow("27 has none") << 27 << "Undefine:";
        QTest::newRow("-1") << -1 << "Undefine:";
    }
    void detailLabels()
    {
        QFETCH(int, property);
        QTEST(Device().getDetailPropertyLabel(property), "label");
    }

    void detailContent_data()
    {
        QTest::addColumn<Props>("props");
        QTest::addColumn<int>("property");
        QTest::addColumn<QString>("text");
        QTest::newRow("type name") << Props{{1, 38}} << 1 << "Windows PC";
        // A missing type converts to 0, which names the table's first row.
        QTest::newRow("absent type is row 0") << Props{} << 1 << "Internet";
        // A number past the table's end gets the name of row 24 instead of reading outside the
        // array.
        QTest::newRow("custom type outside") << Props{{3, 99}} << 3 << "Network Device";
        QTest::newRow("link rate") << Props{{20, "1000"}} << 20 << "1000Mbps";
        // The unit is added only when there is a rate, so a missing one gives an empty text and
        // not a lone "Mbps".
        QTest::newRow("no link rate") << Props{} << 20 << "";
        QTest::newRow("latency") << Props{{19, 23}} << 19 << "23";
        QTest::newRow("boolean") << Props{{12, true}} << 12 << "true";
        QTest::newRow("role") << Props{{11, "client"}} << 11 << "client";
    }
    void detailContent()
    {
        QFETCH(Props, props);
        QFETCH(int, property);
        Device device;
        fill(device, props);
        QTEST(device.getDetailPropertyContent(property), "text");
    }

    void ipLinkTypes()
    {
        const QSet<int> linked{7, 8, 9, 10, 23, 25, 26, 27, 28, 29, 30, 31, 33, 34};
        const Device device;
        // The range runs from one below the table to two past its last row, 58, so numbers outside
        // it must answer false too.
        for (int type = -1; type <= 60; ++type)
            QCOMPARE(device.deviceIpShouldLink(type), linked.contains(type));
    }

    void menuItems_data()
    {
        QTest::addColumn<Props>("props");
        QTest::addColumn<QList<int>>("items");
        // Without a custom type the reading is 0, not the device type.
        QTest::newRow("no custom type") << Props{{1, 10}} << QList<int>{3};
        // A stored 24 means no custom type, so the reading falls back to type 10 in property 1.
        // The row above lacks property 3 altogether and gets a single entry.
        QTest::newRow("router") << Props{{1, 10}, {3, 24}} << QList<int>{0, 1, 7, 6};
        // Property 22 at 1 removes the leading 0 and ends the list with 2; at 2, in the last row,
        // 0 is present and 2 is not.
        QTest::newRow("windows pc, blocked") << Props{{1, 38}, {3, 24}, {22, 1}} << QList<int>{1, 7, 2};
        QTest::newRow("printer custom type") << Props{{1, 38}, {3, 27}} << QList<int>{0, 1, 7, 3};
        QTest::newRow("local host") << Props{{1, 22}, {3, 59}, {8, true}} << QList<int>{1, 7};
        QTest::newRow("block state 2 offers neither") << Props{{1, 9}, {3, 59}, {22, 2}} << QList<int>{0, 1, 7};
    }
    void menuItems()
    {
        QFETCH(Props, props);
        Device device;
        fill(device, props);
        QTEST(device.getDeviceMenuItems(), "items");
    }

    void tables()
    {
        // The count bounds valid rows to 0 to 58. Rows 0 and 24 also serve as the names for an
        // absent and an out-of-range type in detailContent.
        QCOMPARE(DEVICE_TYPE_COUNT, 59);
        QCOMPARE(QString(devicetypes[0]), QString("Internet"));
        QCOMPARE(QString(devicetypes[24]), QString("Network Device"));
        QCOMPARE(QString(devicetypes[28]), QString("Repeater"));
        QCOMPARE(QString(devicetypes[38]), QString("Windows PC"));
        QCOMPARE(QString(devicetypes[47]), QString("Other"));
        QCOMPARE(QString(devicetypes[54]), QString("Smart Watch"));
        // The extender models are upper case without blanks: the extender
        // image lookup upper-cases the model it is given.
        for (int row : {48, 49, 55, 56, 57}) {
            const QString name = devicetypes[row];
            QCOMPARE(name, name.toUpper());
            QVERIFY(!name.contains(' '));
            QVERIFY(name.at(0).isLetter());
        }
    }

    void osTypes_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::newRow("unknown") << 0 << "UNKNOWN_OS" << -1;
        QTest::newRow("linux") << 1 << "LINUX" << 19;
        QTest::newRow("windows") << 2 << "WINDOWS" << 38;
        QTest::newRow("macos") << 3 << "MACOS" << 22;
        QTest::newRow("openwrt") << 4 << "OPENWRT" << 10;
        QTest::newRow("android") << 5 << "ANDROID" << 2;
        QTest::newRow("ios") << 6 << "IOS" << 17;
        QTest::newRow("last") << 7 << "LAST" << -1;
        // Numbers outside the table fall back to row 0, which carries the type -1, so callers get
        // the same answer as for an unknown system.
        QTest::newRow("outside reads row 0") << 9 << "UNKNOWN_OS" << -1;
        QTest::newRow("negative reads row 0") << -3 << "UNKNOWN_OS" << -1;
    }
    void osTypes()
    {
        QFETCH(int, number);
        QFETCH(QString, name);
        QFETCH(int, type);
        QCOMPARE(osTypeName(number), name);
        QCOMPARE(osTypeDeviceType(number), type);
        // The lower-case name must find the same row as the number, which shows that the lookup
        // ignores case.
        QCOMPARE(osNameDeviceType(name.toLower()), type);
    }

    void unknownOsName() { QCOMPARE(osNameDeviceType("BEOS"), -1); }
};

// A core application is enough: nothing here draws, but the queued signal needs an event loop.
QTEST_GUILESS_MAIN(TstDevice)
#include "tst_device.moc"
