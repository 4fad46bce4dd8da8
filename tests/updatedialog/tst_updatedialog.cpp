// The release check of the update dialog as far as it is built: the request,
// its 8-hour timer, the checking page and the connections the dialog makes.
// Reading releases is not built, so no answer may report one.
#include "../diagnosis/diagnosisdoubles.h"
#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "core/clientconfig.h"
#include "core/installsettings.h"
#include "testenv.h"
#include "ui/qprogressindicator.h"
#include "ui/updatedialog.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

#include <memory>

class TestUpdateDialog : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<ClientConfig> config;
    QThread engineThread;
    AnsweringEngine *engine = nullptr;
    RecordingDaemon *daemon = nullptr;
    QHttpClient *http = nullptr;
    CloudApi *cloud = nullptr;

    static QWidget *page(UpdateDialog &d) { return d.findChild<QStackedWidget *>("stackedWidget")->currentWidget(); }

private slots:
    void initTestCase()
    {
        InstallSettings::setFilePath(TestEnv::binDir() + QStringLiteral("/installation.ini"));
        engineThread.start();
    }

    void cleanupTestCase()
    {
        engineThread.quit();
        engineThread.wait();
    }

    void init()
    {
        TestEnv::isolateDataHome(QStringLiteral("update"));
        config = std::make_unique<ClientConfig>();
        daemon = new RecordingDaemon;
        engine = new AnsweringEngine;
        engine->moveToThread(&engineThread);
        http = new QHttpClient;
        cloud = new CloudApi;
        QObject::disconnect(cloud, nullptr, http, nullptr);
    }

    void cleanup()
    {
        delete cloud;
        delete http;
        AnsweringEngine *e = engine;
        QMetaObject::invokeMethod(
            e, [e]() { delete e; }, Qt::BlockingQueuedConnection);
        delete daemon;
        config.reset();
    }

    void construction()
    {
        {
            UpdateDialog update;
            QCOMPARE(UpdateDialog::msSingleton, &update);
            QCOMPARE(update.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
            QCOMPARE(page(update)->objectName(), QStringLiteral("page_check"));
            QCOMPARE(update.findChild<QLabel *>("lab_currentVersion")->text(), QStringLiteral("1.1.0.14"));
            QVERIFY(update.findChild<QPushButton *>("btn_update")->isHidden());
            QVERIFY(update.findChild<QPushButton *>("btn_install")->isHidden());
            QVERIFY(update.findChild<QWidget *>("frm_downloadInfo")->isHidden());
            // No check before the first caller asks for one.
            QVERIFY(!update.checkUpdateTimer()->isActive());

            emit update.sig_daemonRequest(QStringLiteral("true"));
            QCOMPARE(daemon->commands, QStringList{QStringLiteral("true")});
            emit update.sig_zelqRequst(QStringLiteral("start"), QVariant());
            QTRY_VERIFY(engine->requests().contains(QStringLiteral("start")));
        }
        QCOMPARE(UpdateDialog::msSingleton, nullptr);
    }

    void checkSendsTheRequestAndRestartsTheTimer()
    {
        UpdateDialog update;
        QSignalSpy requests(cloud, &CloudApi::sig_getData);
        QSignalSpy reported(&update, &UpdateDialog::sig_updateVersion);
        auto *spinner = update.findChild<QProgressIndicator *>();
        update.slot_checkUpdate();
        QCOMPARE(requests.count(), 1);
        QVERIFY(requests.at(0).at(0).toString().contains(QLatin1String("/zelq/release/get")));
        QCOMPARE(requests.at(0).at(1).toString(), QStringLiteral("getAppRelease"));
        QVERIFY(spinner->isAnimated());
        QVERIFY(update.checkUpdateTimer()->isActive());
        QCOMPARE(update.checkUpdateTimer()->interval(), 28800000);
        QVERIFY(!update.checkUpdateTimer()->isSingleShot());

        // Each check restarts the period. An 8-hour timer counts in whole
        // seconds, so let more than one pass.
        QTest::qWait(2100);
        QVERIFY(update.checkUpdateTimer()->remainingTime() <= 28800000 - 1000);
        update.slot_checkUpdate();
        QCOMPARE(requests.count(), 2);
        QVERIFY(update.checkUpdateTimer()->remainingTime() > 28800000 - 1000);

        // An answer ends the wait; release reading is not built, so nothing
        // is reported as found.
        emit http->finished(QStringLiteral("{\"code\":200,\"data\":{\"version\":\"1.1.0.15\",\"kind\":0}}"), true,
                            QStringLiteral("getAppRelease"));
        QTRY_COMPARE(page(update)->objectName(), QStringLiteral("page_info"));
        QVERIFY(!spinner->isAnimated());
        QCOMPARE(reported.count(), 0);
        QVERIFY(update.findChild<QPushButton *>("btn_update")->isHidden());

        // Another method changes nothing; the periodic check only asks.
        update.slot_checkUpdate();
        update.slot_http_finish(QStringLiteral("{\"code\":200}"), true, QStringLiteral("searchTeam"));
        QCOMPARE(page(update)->objectName(), QStringLiteral("page_check"));
        QVERIFY(spinner->isAnimated());
        update.slot_http_finish(QString(), false, QStringLiteral("getAppRelease"));
        requests.clear();
        update.slot_checkUpdateTimeout();
        QCOMPARE(requests.count(), 1);
        QCOMPARE(page(update)->objectName(), QStringLiteral("page_info"));
    }

    void closeEndsTheModalRun()
    {
        UpdateDialog update;
        QTimer::singleShot(0, &update,
                           [&]() { QTest::mouseClick(update.findChild<QPushButton *>("btn_close"), Qt::LeftButton); });
        update.slot_checkUpdate();
        update.exec();
        QVERIFY(!update.isVisible());
    }
};

QTEST_MAIN(TestUpdateDialog)
#include "tst_updatedialog.moc"
