// The window's start up to its login page, and what it leaves out of the
// process meanwhile: the TLS library with Qt's TLS set-up, the network
// manager's bearer plugins with their D-Bus stack and, in English, the
// Chinese font (some 11 MiB resident once read), libcrypto (some 1.4 MiB), Qt
// Charts (0.8 MiB) and of the window's form everything but the launch page.
// What was left out must be there when first needed: the first exchange
// trusts the installation's CA, Chinese text brings its font, the first
// start's key pair brings libcrypto, the speed chart Qt Charts, the login
// page comes whole. Font files are read, never
// mapped whole, and give the same faces as FreeType's own opening.

#include "app/platformfonts.h"
#include "cloud/qhttpclient.h"
#include "core/installsettings.h"
#include "testcloudfixture.h"
#include "testenv.h"
#include "ui/widgets/networkspeedchartwidget.h"
#include "ui/window/mainwindow.h"
#include "windowtestfixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QLineEdit>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSslConfiguration>
#include <QStackedWidget>
#include <QtTest>

#include <cstring>

#include <memory>

#ifndef Q_OS_MACOS
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace {

// Whether a file whose path contains `part` is mapped into this process.
bool mapped(const QByteArray &part)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(part);
}

// The files this process holds open whose path contains `part`.
int openFiles(const QByteArray &part)
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        count += QFileInfo(fds.filePath(fd)).symLinkTarget().toUtf8().contains(part) ? 1 : 0;
    return count;
}

// Read or mapped: the font engine has the file in use.
bool inUse(const QByteArray &part)
{
    return mapped(part) || openFiles(part) > 0;
}

// The file of an installed family, as the font configuration finds it.
QString fontFile(const QString &family, const QString &style)
{
    QProcess match;
    match.start(QStringLiteral("fc-match"),
                {QStringLiteral("-f"), QStringLiteral("%{file}"), family + QStringLiteral(":style=") + style});
    if (!match.waitForFinished(10000))
        return QString();
    const QString file = QString::fromUtf8(match.readAllStandardOutput()).trimmed();
    return QFileInfo(file).fileName().contains(QString(family).remove(QLatin1Char(' ')).left(9)) ? file : QString();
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
        QTest::newRow("Qt Charts") << QByteArray("libQt5Charts.so");
    }
    void startLeavesLibrariesOut()
    {
        QFETCH(QByteArray, file);
        QVERIFY2(!mapped(file), file.constData());
    }

    // Qt Charts comes with the chart module when the first speed chart is
    // built (the window builds its own when the group-details page first
    // shows it), and the chart with its view is there.
    void chartsComeWithTheSpeedChart()
    {
        QVERIFY(!mapped("libQt5Charts.so"));
        auto speed = std::make_unique<NetworkSpeedChartWidget>();
        QVERIFY(mapped("libQt5Charts.so"));
        QVERIFY(speed->chart() && speed->receivedSeries() && speed->sentSeries());
        QWidget *view = nullptr;
        for (QWidget *child : speed->findChildren<QWidget *>())
            view = view ? view : (child->inherits("QtCharts::QChartView") ? child : nullptr);
        QVERIFY(view);
        speed->dataReceived(80, 20);
        QCOMPARE(speed->axisYMax(), 80);
        QCOMPARE(speed->receivedValues(), QList<double>{80});
    }

    // libcrypto is loaded with the crypto module by the first call that
    // needs it. A first start makes the engine's key pair and so has it by
    // its login page; a later start, with the pair made, reaches the login
    // page without either, though the installation names update keys (their
    // curve check waits for their first use). Seen in a started client of its
    // own (startprobe, which starts as the program's entry does), since this
    // test links the test cloud and libcrypto with it.
    void cryptoOnlyWithTheFirstKeyPair()
    {
        QVERIFY(!InstallSettings::updateKeys().isEmpty());
        const QString data = TestEnv::scratchDir(QStringLiteral("startfootprint-probe"));
        const QString keys = data + QStringLiteral("/Zelqnet/zelq/");
        const auto start = [&data, &keys](QMap<QByteArray, bool> *mapped) {
            QProcess probe;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            env.insert(QStringLiteral("XDG_DATA_HOME"), data);
            env.insert(QStringLiteral("ZELQ_ADMINPROMPT_MODE"), QStringLiteral("cancel"));
            probe.setProcessEnvironment(env);
            probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/startprobe"), QStringList{keys});
            if (!probe.waitForFinished(90000)) {
                probe.kill();
                probe.waitForFinished();
                return false;
            }
            bool login = false;
            for (const QByteArray &line : probe.readAllStandardOutput().split('\n')) {
                const QList<QByteArray> f = line.split(' ');
                login = login || line == "login";
                if (f.size() == 2)
                    mapped->insert(f.at(0), f.at(1) == "1");
            }
            return probe.exitCode() == 0 && login;
        };

        QMap<QByteArray, bool> first, later;
        QVERIFY(start(&first));
        QFile priv(keys + QStringLiteral("rsa_key.priv")), pub(keys + QStringLiteral("rsa_key.pub"));
        QVERIFY(priv.open(QIODevice::ReadOnly) && pub.open(QIODevice::ReadOnly));
        QVERIFY(priv.readLine().startsWith("-----BEGIN RSA PRIVATE KEY-----"));
        QVERIFY(pub.readLine().startsWith("-----BEGIN RSA PUBLIC KEY-----"));
        QCOMPARE(first.value("libcrypto.so", false), true);

        QVERIFY(start(&later));
        QVERIFY(later.contains("libcrypto.so") && later.contains("libzelqcrypto.so"));
        QCOMPARE(later.value("libcrypto.so"), false);
        QCOMPARE(later.value("libzelqcrypto.so"), false);
        QCOMPARE(later.value("libssl.so", true), false);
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
        QVERIFY(!inUse("NotoSansCJK"));
        QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(QGuiApplication::font());
        painter.drawText(10, 25, QStringLiteral("\u6b63\u5728\u68c0\u67e5"));
        painter.end();
        QVERIFY(inUse("NotoSansCJK"));
        // Drawn, not an empty box's worth of ink.
        int ink = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                ink += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
        QVERIFY2(ink > 60, qPrintable(QString::number(ink)));
    }

#ifndef Q_OS_MACOS
    // Every font file the window used, the Chinese one just drawn with
    // included, is read by the font engine rather than mapped whole: a
    // mapping leaves some 64 KiB resident around each glyph read.
    void fontFilesAreReadNotMapped_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("Chinese face") << QByteArray("NotoSansCJK");
        QTest::newRow("Latin face") << QByteArray("LiberationSans");
    }
    void fontFilesAreReadNotMapped()
    {
        QFETCH(QByteArray, file);
        if (!inUse(file))
            QSKIP("that font is not installed or not used here");
        QVERIFY2(!mapped(file), file.constData());
        QVERIFY(openFiles(file) > 0);
    }

    // The program's opener gives FreeType the same faces as the file's bytes
    // do: the collection's size, the names, the glyphs and their pictures.
    void fontOpenerGivesTheFileFaces_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("text");
        QTest::newRow("Chinese regular")
            << PlatformFonts::chineseFamily() << QStringLiteral("Regular")
            << QStringLiteral("\u8bf7\u8f93\u5165\u60a8\u7684\u8d26\u53f7\u6b63\u5728\u68c0\u67e5\u9632\u706bA1");
        QTest::newRow("Chinese bold") << PlatformFonts::chineseFamily() << QStringLiteral("Bold")
                                      << QStringLiteral("\u7528\u6237\u540d\u5bc6\u7801\u767b\u5f55\u53d6\u6d88");
        QTest::newRow("Latin") << QStringLiteral("Liberation Sans") << QStringLiteral("Regular")
                               << QStringLiteral("Zelqnet 1.1.0.14 alice@example.com");
    }
    void fontOpenerGivesTheFileFaces()
    {
        QFETCH(QString, family);
        QFETCH(QString, style);
        QFETCH(QString, text);
        const QString path = fontFile(family, style);
        if (path.isEmpty())
            QSKIP("that font is not installed");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();

        FT_Library library = nullptr;
        QCOMPARE(FT_Init_FreeType(&library), 0);
        const int filesBefore = openFiles(QFileInfo(path).fileName().toUtf8());
        FT_Face read = nullptr, whole = nullptr;
        QCOMPARE(FT_New_Face(library, QFile::encodeName(path).constData(), 0, &read), 0);
        QCOMPARE(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte *>(bytes.constData()),
                                    FT_Long(bytes.size()), 0, &whole),
                 0);
        QCOMPARE(read->num_faces, whole->num_faces);
        for (FT_Long index = 0; index < whole->num_faces; ++index) {
            if (index > 0) {
                FT_Done_Face(read);
                FT_Done_Face(whole);
                QCOMPARE(FT_New_Face(library, QFile::encodeName(path).constData(), index, &read), 0);
                QCOMPARE(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte *>(bytes.constData()),
                                            FT_Long(bytes.size()), index, &whole),
                         0);
            }
            QCOMPARE(QByteArray(read->family_name), QByteArray(whole->family_name));
            QCOMPARE(QByteArray(read->style_name), QByteArray(whole->style_name));
            QCOMPARE(read->num_glyphs, whole->num_glyphs);
            if (QByteArray(read->family_name) != family.toUtf8())
                continue;
            // The face the window draws with: every glyph's picture at the
            // window's size, byte for byte.
            QCOMPARE(FT_Set_Pixel_Sizes(read, 0, 13), 0);
            QCOMPARE(FT_Set_Pixel_Sizes(whole, 0, 13), 0);
            for (const QChar c : text) {
                const FT_UInt glyph = FT_Get_Char_Index(read, c.unicode());
                QVERIFY(glyph != 0);
                QCOMPARE(glyph, FT_Get_Char_Index(whole, c.unicode()));
                QCOMPARE(FT_Load_Glyph(read, glyph, FT_LOAD_RENDER), 0);
                QCOMPARE(FT_Load_Glyph(whole, glyph, FT_LOAD_RENDER), 0);
                const FT_Bitmap &a = read->glyph->bitmap, &b = whole->glyph->bitmap;
                QCOMPARE(read->glyph->advance.x, whole->glyph->advance.x);
                QCOMPARE(a.rows, b.rows);
                QCOMPARE(a.width, b.width);
                QVERIFY(a.rows > 0 || c == QLatin1Char(' '));
                for (unsigned row = 0; row < a.rows; ++row)
                    QVERIFY(!std::memcmp(a.buffer + row * a.pitch, b.buffer + row * b.pitch, a.width));
            }
        }
        QCOMPARE(openFiles(QFileInfo(path).fileName().toUtf8()), filesBefore + 1);
        FT_Done_Face(read);
        FT_Done_Face(whole);
        // Done with, the file is closed again.
        QCOMPARE(openFiles(QFileInfo(path).fileName().toUtf8()), filesBefore);
        FT_Done_FreeType(library);
    }

    // A missing file, a folder and a file that is no font: an error each,
    // and nothing left open.
    void fontOpenerRefusesWhatIsNoFont_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing") << QStringLiteral("/nonexistent/font.ttf");
        QTest::newRow("folder") << QDir::tempPath();
        QTest::newRow("not a font") << TestEnv::sourceDir() + QStringLiteral("/CMakeLists.txt");
        QTest::newRow("empty") << QStringLiteral("/dev/null");
    }
    void fontOpenerRefusesWhatIsNoFont()
    {
        QFETCH(QString, path);
        FT_Library library = nullptr;
        QCOMPARE(FT_Init_FreeType(&library), 0);
        const int before = QDir(QStringLiteral("/proc/self/fd")).count();
        FT_Face face = nullptr;
        QVERIFY(FT_New_Face(library, QFile::encodeName(path).constData(), 0, &face) != 0);
        QCOMPARE(int(QDir(QStringLiteral("/proc/self/fd")).count()), int(before));
        FT_Done_FreeType(library);
    }
#endif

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
