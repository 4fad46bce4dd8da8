// The device table's context menu: copy actions without the own marker, the
// ping script's bytes and mode, the opener's argument, and no menu outside
// the rows.
#include "ui/tables/devicetableactions.h"

#include "logtexts.h"
#include "testenv.h"
#include "ui/widgets/systemopener.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QtTest>

class TestDeviceTableActions : public QObject
{
    Q_OBJECT

    QList<QStringList> m_started;
    LogTexts m_capture;
    const QStringList &m_log = m_capture.texts;
    QString m_dir;

private slots:
    void initTestCase()
    {
        TestEnv::isolateDataHome(QStringLiteral("devicetableactions"));
        SystemOpener::setStarter([this](const QString &program, const QStringList &arguments) {
            m_started << (QStringList{program} + arguments);
            return true;
        });
    }

    void cleanupTestCase() { SystemOpener::setStarter({}); }

    void init()
    {
        m_started.clear();
        m_capture.clear();
        m_dir = TestEnv::scratchDir(QStringLiteral("devicetableactions"));
    }

    void copyActions_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("copied");
        QTest::newRow("own row") << "10.1.0.2 *"
                                 << "10.1.0.2";
        QTest::newRow("other row") << "10.1.0.3"
                                   << "10.1.0.3";
        QTest::newRow("no current row") << ""
                                        << "";
        QTest::newRow("star without blank") << "10.1.0.3*"
                                            << "10.1.0.3*";
    }

    void copyActions()
    {
        QFETCH(QString, cell);
        QFETCH(QString, copied);
        QCOMPARE(DeviceTableActions::stripOwnMarker(cell), copied);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        DeviceTableActions::copyVirtualIp(cell);
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
        DeviceTableActions::copyText(QStringLiteral("desk-mac *"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("desk-mac *"));
    }

    void pingWritesAnExecutableScriptAndOpensIt_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QByteArray>("script");
        QTest::newRow("device") << "10.1.2.3" << QByteArray("#!/bin/sh\nping 10.1.2.3");
        QTest::newRow("own device") << "10.1.0.2 *" << QByteArray("#!/bin/sh\nping 10.1.0.2");
    }

    void pingWritesAnExecutableScriptAndOpensIt()
    {
        QFETCH(QString, cell);
        QFETCH(QByteArray, script);
        QVERIFY(DeviceTableActions::ping(m_dir, cell));
        const QString path = m_dir + QStringLiteral("/ping");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), script);
        QVERIFY(file.permissions() & QFileDevice::ExeOwner);
        // The path is the opener's own argument; no shell, no command string.
        QCOMPARE(m_started.size(), 1);
        QCOMPARE(m_started.first(), SystemOpener::openCommand(path));
        QCOMPARE(m_started.first().last(), path);
    }

    void pingRefusesBadAddresses_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::newRow("empty") << "";
        QTest::newRow("anything after the address") << "10.1.2.3 -c 1000000";
        QTest::newRow("command") << "10.1.2.3;reboot";
        QTest::newRow("line feed") << "10.1.2.3\nreboot";
        QTest::newRow("part above 255") << "10.1.2.256";
        QTest::newRow("three parts") << "10.1.2";
        QTest::newRow("host name") << "desk.local";
        QTest::newRow("subnet") << "10.1.2.0/24";
    }

    void pingRefusesBadAddresses()
    {
        QFETCH(QString, cell);
        QVERIFY(!DeviceTableActions::ping(m_dir, cell));
        QVERIFY(!QFile::exists(m_dir + QStringLiteral("/ping")));
        QVERIFY(m_started.isEmpty());
        QCOMPARE(m_log.size(), 1);
        QVERIFY(m_log.first().contains(QStringLiteral("is not a dotted IPv4 address")));
    }

    void pingRefusesAnUnfitFolder()
    {
        const QString dir = m_dir + QStringLiteral("/a\"b");
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(!DeviceTableActions::ping(dir, QStringLiteral("10.1.2.3")));
        QVERIFY(!QFile::exists(dir + QStringLiteral("/ping")));
        QVERIFY(m_started.isEmpty());
        QVERIFY(!DeviceTableActions::ping(QStringLiteral("relative"), QStringLiteral("10.1.2.3")));
        QVERIFY(m_started.isEmpty());
    }

    void pingOpensNothingWhenTheScriptCannotBeWritten()
    {
        QVERIFY(QDir().mkpath(m_dir + QStringLiteral("/ping"))); // a folder where the script goes
        QVERIFY(!DeviceTableActions::ping(m_dir, QStringLiteral("10.1.2.3")));
        QVERIFY(m_started.isEmpty());
    }

    void menuOnlyOverACell()
    {
        QStandardItemModel model(2, 3);
        model.setItem(0, 0, new QStandardItem(QStringLiteral("10.1.0.2 *")));
        model.setItem(1, 0, new QStandardItem(QStringLiteral("10.1.0.3")));
        QTableView view;
        view.setModel(&model);
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QMenu menu;
        menu.addAction(QStringLiteral("Ping"));
        QSignalSpy shown(&menu, &QMenu::aboutToShow);

        const QPoint below(10, view.viewport()->height() - 5);
        QVERIFY(!view.indexAt(below).isValid());
        // Should a menu open after all, close it so the test fails instead of hanging.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &menu, &QMenu::close);
        guard.start(200);
        QVERIFY(!DeviceTableActions::popupMenu(&view, &menu, below));
        guard.stop();
        QCOMPARE(shown.size(), 0);

        const QPoint onRow = view.visualRect(model.index(1, 0)).center();
        QTimer::singleShot(50, &menu, &QMenu::close);
        QVERIFY(DeviceTableActions::popupMenu(&view, &menu, onRow));
        QCOMPARE(shown.size(), 1);
    }
};

QTEST_MAIN(TestDeviceTableActions)
#include "tst_devicetableactions.moc"
