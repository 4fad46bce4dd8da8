// The window's start up to its login page, and what it leaves out of the
// process meanwhile: the TLS library with Qt's TLS set-up, the network
// manager's bearer plugins with their D-Bus stack and, in English, the
// Chinese font (some 11 MiB resident once read), and of the window's form
// everything but the launch page. What was left out must be there when first
// needed: the first exchange trusts the installation's CA, Chinese text
// brings its font, the login page comes whole.

#include "app/platformfonts.h"
#include "cloud/qhttpclient.h"
#include "core/installsettings.h"
#include "testcloudfixture.h"
#include "testenv.h"
#include "ui/window/mainwindow.h"
#include "windowtestfixture.h"

#include <QCheckBox>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSslConfiguration>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

namespace {

// Whether a file whose path contains `part` is mapped into this process.
bool mapped(const QByteArray &part)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(part);
}

} // namespace

class TestStartFootprint : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;
    // While the launch page was on the screen: whether it still was, and
    // whether any widget of the other pages existed.
    bool launching = false;
    bool pagesAtLaunch = true;

private slots:
    void initTestCase()
    {
        // Nothing of TLS may happen in this process before the window's
        // start has been looked at.
        QVERIFY(!mapped("libssl.so"));
        // The application's fonts, as the program's application object sets
        // them before any widget exists.
        PlatformFonts::apply();
        TestEnv::isolateDataHome(QStringLiteral("startfootprint"));
        // An English start: nothing on its pages is Chinese.
        WindowTestFixture::writeSettings(
            {{QStringLiteral("lanidx"), 1}, {QStringLiteral("username"), QStringLiteral("alice@example.com")}});
        InstallSettings::setFilePath(TestEnv::binDir() + QStringLiteral("/installation.ini"));
        qputenv("ZELQ_ADMINPROMPT_MODE", "cancel");

        MainWindow::Options options;
        options.programFolder = TestEnv::binDir();
        window = std::make_unique<MainWindow>(nullptr, options);
        auto *pages = window->findChild<QStackedWidget *>(QStringLiteral("launchStackedWidget"));
        QVERIFY(pages);
        // The launch page painted, its language applied; the first check's
        // pause keeps it on the screen meanwhile.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();
        launching = pages->currentIndex() == 0;
        pagesAtLaunch = false;
        for (const char *name : {"loginStackWidget", "loginPage", "edit_user", "groupListPage", "tableView"})
            pagesAtLaunch = pagesAtLaunch || window->findChild<QWidget *>(QLatin1String(name));
        // The start-up checks, with the design's pauses, lead to the login page.
        QTRY_COMPARE_WITH_TIMEOUT(pages->currentIndex(), 1, 30000);
    }

    void cleanupTestCase() { window.reset(); }

    void startLeavesLibrariesOut_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("TLS library") << QByteArray("libssl.so");
        QTest::newRow("bearer plugins") << QByteArray("/plugins/bearer/");
        QTest::newRow("D-Bus") << QByteArray("libdbus-1.so");
    }
    void startLeavesLibrariesOut()
    {
        QFETCH(QByteArray, file);
        QVERIFY2(!mapped(file), file.constData());
    }

    // The launch page is the form's only page at start; the others come
    // with the move to the login page.
    void pagesComeAfterTheLaunchPage()
    {
        QVERIFY(launching);
        QVERIFY(!pagesAtLaunch);
        QVERIFY(window->findChild<QWidget *>(QStringLiteral("loginPage")));
    }

    // The pages built late are as the whole form built at start left them:
    // the settings read into them, the style sheet's rules on them, the
    // form's slots connected and the start's language change applied to the
    // window's own texts on them.
    void latePagesAreWhole()
    {
        auto *form = window->findChild<QStackedWidget *>(QStringLiteral("loginStackWidget"));
        QVERIFY(form);
        QCOMPARE(form->currentWidget()->objectName(), QStringLiteral("loginPage"));
        auto *user = window->findChild<QLineEdit *>(QStringLiteral("edit_user"));
        auto *password = window->findChild<QLineEdit *>(QStringLiteral("edit_password"));
        QVERIFY(user && password);
        QCOMPARE(user->text(), QStringLiteral("alice@example.com"));
        QVERIFY(window->findChild<QPushButton *>(QStringLiteral("btn_login"))->isDefault());
        QVERIFY(!window->findChild<QWidget *>(QStringLiteral("frame_top"))->isVisibleTo(window.get()));
        QVERIFY(window->findChild<QWidget *>(QStringLiteral("mainPage"))
                    ->styleSheet()
                    .contains(QLatin1String("bg_plugin_page.png")));

        // The group bar's flat buttons are selected by a property of the
        // form: bold 14 px white on purple.
        auto *topology = window->findChild<QPushButton *>(QStringLiteral("btn_nodeGraph"));
        QVERIFY(topology);
        topology->ensurePolished();
        QVERIFY(topology->font().bold());
        QCOMPARE(topology->font().pixelSize(), 14);
        QCOMPARE(topology->palette().color(QPalette::ButtonText), QColor(Qt::white));

        // What the start's language change set (the form itself says
        // "Disconnect").
        QCOMPARE(window->findChild<QPushButton *>(QStringLiteral("btn_connectionStatus"))->text(),
                 QStringLiteral("Cancel"));

        // A slot named after a widget of the pages.
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        window->findChild<QCheckBox *>(QStringLiteral("ckb_show_pwd"))->click();
        QCOMPARE(password->echoMode(), QLineEdit::Normal);
        window->findChild<QCheckBox *>(QStringLiteral("ckb_show_pwd"))->click();
        QCOMPARE(password->echoMode(), QLineEdit::Password);
    }

    // The Chinese face comes with the first Chinese text, not before.
    void chineseFontOnlyForChineseText()
    {
        if (!QFontDatabase().families().contains(PlatformFonts::chineseFamily()))
            QSKIP("the Chinese font is not installed");
        QVERIFY(!mapped("NotoSansCJK"));
        QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(QGuiApplication::font());
        painter.drawText(10, 25, QStringLiteral("\u6b63\u5728\u68c0\u67e5"));
        painter.end();
        QVERIFY(mapped("NotoSansCJK"));
    }

    // Every picture of the window without a transparent pixel comes without
    // an alpha channel, so it is decoded straight into the form it is drawn
    // from rather than decoded and then copied (the launch background is
    // decoded at start).
    void opaquePicturesHaveNoAlphaChannel()
    {
        QFile list(TestEnv::sourceDir() + QStringLiteral("/resources/main/images.txt"));
        QVERIFY(list.open(QIODevice::ReadOnly | QIODevice::Text));
        int opaque = 0;
        for (const QByteArray &raw : list.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const QString name = QStringLiteral(":/") + line.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(1);
            const QImage image(name);
            QVERIFY2(!image.isNull(), qPrintable(name));
            const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
            bool transparent = false;
            for (int y = 0; y < pixels.height() && !transparent; ++y) {
                for (int x = 0; x < pixels.width() && !transparent; ++x)
                    transparent = qAlpha(pixels.pixel(x, y)) != 255;
            }
            QVERIFY2(transparent == image.hasAlphaChannel(), qPrintable(name));
            opaque += transparent ? 0 : 1;
        }
        // The launch background at least.
        QVERIFY(opaque >= 1);
        QVERIFY(!QImage(QStringLiteral(":/initialBackground.png")).hasAlphaChannel());
    }

    // A client made after the trust was lost (here: the default
    // configuration put back to the system's CAs alone) applies the
    // installation's CA files again at its first exchange, whichever kind.
    void firstExchangeAppliesTheTrust_data()
    {
        QTest::addColumn<bool>("form");
        QTest::newRow("cloud exchange") << false;
        QTest::newRow("form exchange") << true;
    }
    void firstExchangeAppliesTheTrust()
    {
        QFETCH(bool, form);
        TestCloudFixture fixture(QStringLiteral("startfootprint"));
        QString error;
        QVERIFY2(fixture.start(TestCloudFixture::demoWorld(), TestCloudFixture::Certificate::Trusted, &error),
                 qPrintable(error));
        QSslConfiguration untrusting = QSslConfiguration::defaultConfiguration();
        untrusting.setCaCertificates(QSslConfiguration::systemCaCertificates());
        QSslConfiguration::setDefaultConfiguration(untrusting);

        QHttpClient client;
        CloudAnswerSpy spy(&client);
        const QString url = fixture.url(QStringLiteral("/zelq/info"));
        QMetaObject::invokeMethod(
            &client,
            [&client, url, form] {
                if (form)
                    client.post2(url, {{QStringLiteral("a"), QByteArray("1")}});
                else
                    client.get(url, QStringLiteral("info"));
            },
            Qt::QueuedConnection);
        QVERIFY(spy.waitFor(1));
        // Only a verified connection carries the request to the cloud.
        QCOMPARE(fixture.cloud().requestsTo(QStringLiteral("/zelq/info")).size(), 1);
        QCOMPARE(QSslConfiguration::defaultConfiguration().peerVerifyMode(), QSslSocket::VerifyPeer);
    }
};

QTEST_MAIN(TestStartFootprint)
#include "tst_startfootprint.moc"
