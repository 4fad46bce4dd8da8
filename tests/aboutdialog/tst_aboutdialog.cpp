// The about box: the versions it shows, its check button handing over to the
// update dialog, and its texts after a language change.
#include "cloud/cloudapi.h"
#include "core/clientconfig.h"
#include "core/installsettings.h"
#include "engine/zelqcontrol.h"
#include "testenv.h"
#include "ui/dialogs/aboutdialog.h"
#include "ui/dialogs/updatedialog.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

// Writes a script that stands in for the engine program and makes it executable. A short write
// counts as failure, and the file is closed before its permissions change so that the whole script
// is on disk.
bool writeProgram(const QString &path, const QByteArray &script)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
        return false;
    file.close();
    return file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// Answers every text of the about box's context in capitals.
class ShoutingTranslator : public QTranslator
{
public:
    // No translation file is loaded, so the base class would report an empty translator, and
    // installTranslator sends no language change for one.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        // A null string makes Qt go on to the next translator or the source text, so other
        // contexts keep their wording.
        if (qstrcmp(context, "AboutDialog") != 0)
            return QString();
        return QString::fromUtf8(source).toUpper();
    }
};

} // namespace

class TestAboutDialog : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<ClientConfig> config;
    std::unique_ptr<ZelqControl> control;
    std::unique_ptr<CloudApi> cloud;
    QString appDir;

private slots:
    void initTestCase() { InstallSettings::setFilePath(TestEnv::binDir() + QStringLiteral("/installation.ini")); }

    // Qt Test runs this before each test function and each data row, so every row of versions gets
    // new objects. The data home is redirected before any of them is created.
    void init()
    {
        TestEnv::isolateDataHome(QStringLiteral("about"));
        appDir = TestEnv::scratchDir(QStringLiteral("about"));
        config = std::make_unique<ClientConfig>();
        control = std::make_unique<ZelqControl>();
        control->setApplicationDir(appDir);
        cloud = std::make_unique<CloudApi>();
    }

    // Releases the objects in the reverse order of their creation.
    void cleanup()
    {
        cloud.reset();
        control.reset();
        config.reset();
    }

    // The expected engine text is the fourth word of the script's output: "zelqd network engine
    // 133_g08c40084 built today" gives "133_g08c40084". A single word gives "N/A", and so does an
    // empty program, for which no file is written.
    void versions_data()
    {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QString>("engine");
        QTest::newRow("engine reports") << QByteArray(
                                               "#!/bin/sh\necho 'zelqd network engine 133_g08c40084 built today'\n")
                                        << "133_g08c40084";
        // The one-second sleep keeps the answer back, so a box that waited for the engine before
        // showing would no longer read "N/A" at that moment.
        QTest::newRow("slow engine") << QByteArray("#!/bin/sh\nsleep 1\necho 'zelqd network engine 134_g5e1f2a3b x'\n")
                                     << "134_g5e1f2a3b";
        QTest::newRow("too few words") << QByteArray("#!/bin/sh\necho 'zelqd'\n") << "N/A";
        QTest::newRow("no engine") << QByteArray() << "N/A";
    }

    void versions()
    {
        QFETCH(QByteArray, program);
        QFETCH(QString, engine);
        if (!program.isEmpty())
            QVERIFY(writeProgram(appDir + QStringLiteral("/zelqd"), program));
        AboutDialog about;
        QCOMPARE(AboutDialog::msSingleton, &about);
        // The window type is a value spread over several bits, some shared between types, so it is
        // masked out and compared as a whole.
        QCOMPARE(about.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(about.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!about.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QCOMPARE(about.findChild<QLabel *>("lab_version")->text(), QStringLiteral("1.1.0.14"));
        auto *engineLabel = about.findChild<QLabel *>("lab_network_engine");
        // Opened without asking the engine (the application menu's way).
        QCOMPARE(engineLabel->text(), QStringLiteral("N/A"));

        // The box shows without waiting for the engine, whose answer fills
        // the label while it is open.
        bool shown = false;
        QString atShow;
        // showMode returns only after the box closes, so the checks run from a zero timer that
        // fires in its event loop and ends by clicking the close button.
        QTimer::singleShot(0, &about, [&]() {
            shown = about.isVisible();
            atShow = engineLabel->text();
            // Events are processed while this waits, which lets the engine's answer arrive; it
            // stops as soon as the texts match.
            QTRY_COMPARE_WITH_TIMEOUT(engineLabel->text(), engine, 30000);
            QTest::mouseClick(about.findChild<QPushButton *>("btn_close"), Qt::LeftButton);
        });
        about.showMode();
        QVERIFY(shown);
        QCOMPARE(atShow, QStringLiteral("N/A"));
        QVERIFY(!about.isVisible());
        QCOMPARE(engineLabel->text(), engine);
    }

    void checkButtonHandsOverToTheUpdateDialog()
    {
        UpdateDialog update;
        AboutDialog about;
        // The spy has to exist before the click, or the request would go uncounted.
        QSignalSpy requests(cloud.get(), &CloudApi::sig_getData);
        bool aboutHiddenFirst = false;
        bool updateShown = false;
        QTimer::singleShot(0, &about, [&]() {
            // Armed before the click, so it fires in an event loop that runs after the button is
            // handled. It records both windows' visibility before closing the update dialog, which
            // lets exec return.
            QTimer::singleShot(0, &update, [&]() {
                aboutHiddenFirst = !about.isVisible();
                updateShown = update.isVisible();
                update.close();
            });
            QTest::mouseClick(about.findChild<QPushButton *>("btn_checkUpdate"), Qt::LeftButton);
        });
        about.exec();
        QVERIFY(aboutHiddenFirst);
        QVERIFY(updateShown);
        QCOMPARE(requests.count(), 1);
        QVERIFY(requests.at(0).at(0).toString().contains(QLatin1String("/zelq/release/get")));
        QVERIFY(update.checkUpdateTimer()->isActive());
        // 28800000 ms is 8 hours (8 × 3600 × 1000).
        QCOMPARE(update.checkUpdateTimer()->interval(), 28800000);
    }

    void languageChangeKeepsVersions()
    {
        QVERIFY(
            writeProgram(appDir + QStringLiteral("/zelqd"), "#!/bin/sh\necho 'zelqd network engine 140_gabc built'\n"));
        AboutDialog about;
        auto *engineLabel = about.findChild<QLabel *>("lab_network_engine");
        // The box closes only after the label holds the engine's version, so the language change
        // below meets a real value and not "N/A".
        QTimer::singleShot(0, &about, [&]() {
            QTRY_COMPARE_WITH_TIMEOUT(engineLabel->text(), QStringLiteral("140_gabc"), 30000);
            about.close();
        });
        about.showMode();
        // Read before the translator is installed, to compare with the link afterwards.
        const QString link = about.findChild<QLabel *>("lab_url")->text();
        ShoutingTranslator shouting;
        QCoreApplication::installTranslator(&shouting);
        // The application passes the language change on to its windows as posted events; they are
        // delivered here so that the checks see the new texts.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(about.findChild<QPushButton *>("btn_close")->text(), QStringLiteral("CLOSE"));
        QCOMPARE(about.findChild<QLabel *>("lab_ver_tag")->text(), QStringLiteral("VERSION:"));
        QCOMPARE(about.windowTitle(), QStringLiteral("ABOUT ZELQNET"));
        QCOMPARE(about.findChild<QLabel *>("lab_version")->text(), QStringLiteral("1.1.0.14"));
        // Lower case shows that the version did not pass through the translator, which would have
        // made it "140_GABC".
        QCOMPARE(about.findChild<QLabel *>("lab_network_engine")->text(), QStringLiteral("140_gabc"));
        QCOMPARE(about.findChild<QLabel *>("lab_url")->text(), link);
        QCoreApplication::removeTranslator(&shouting);
    }
};

// Supplies main with an application object for the widgets. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
