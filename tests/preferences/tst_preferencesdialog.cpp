// The preferences window: what it applies while it is built, the language
// switch reaching other open windows, the log box and level driving the
// logger's sinks, Save with its checks of the server and the two paths, and
// the file buttons.
#include "cloud/cloudapi.h"
#include "core/clientconfig.h"
#include "core/installsettings.h"
#include "core/qutils.h"
#include "core/simpleqtlogger.h"
#include "testenv.h"
#include "ui/dialogs/aboutdialog.h"
#include "ui/dialogs/preferencesdialog.h"
#include "ui/widgets/systemopener.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QResource>
#include <QTabWidget>
#include <QtTest>

#include <memory>

using namespace simpleqtlogger;

namespace {

// Creates the parent folders first, because opening for writing does not make them. A failed
// mkpath is not looked at here: the open then fails and the function returns false. An existing
// file is cut to zero length.
bool touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// The file sink's first seven switches as text, "1" on and "0" off.
QString fileLevels()
{
    // Read afresh from the logger's single instance on each call, so the text shows the state the
    // dialog has just set.
    const EnableLogLevels l = SimpleQtLogger::getInstance()->getLogLevels_file();
    QString s;
    // The order of this list fixes the positions in the text: "1111000" means FATAL, ERROR,
    // WARNING and NOTE on, INFO, DEBUG and FUNCTION off. The expected strings in
    // storedLevelMapsToTheSinks_data depend on it.
    for (bool on : {bool(l.logLevel_FATAL), bool(l.logLevel_ERROR), bool(l.logLevel_WARNING), bool(l.logLevel_NOTE),
                    bool(l.logLevel_INFO), bool(l.logLevel_DEBUG), bool(l.logLevel_FUNCTION)})
        s += on ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

} // namespace

// Stands in for the desktop's file handler. QDesktopServices calls it by slot name, so it has to
// be a QObject with a slot taking a QUrl, and a renamed slot must be renamed in initTestCase too.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void handle(const QUrl &url) { urls.append(url); }
};

// Each test, and each data row, gets new settings and a new CloudApi from init(). The tests write
// settings through config, build a dialog that picks them up, drive its widgets by object name,
// then read the result back through stored(), the logger's switches, or the recorders opened and
// urls. The dialog is a local of the test body, so it is gone before cleanup() drops the two
// objects.
class TestPreferencesDialog : public QObject
{
    Q_OBJECT
private:
    QString scratch;
    // Built before cloud in init() and released after it in cleanup().
    std::unique_ptr<ClientConfig> config;
    std::unique_ptr<CloudApi> cloud;
    // One entry for each program SystemOpener was asked to start, as "program arg1|arg2". The bar
    // keeps the borders between arguments visible when an argument has blanks.
    QStringList opened;
    UrlRecorder urls;

    std::unique_ptr<PreferencesDialog> makeDialog() { return std::make_unique<PreferencesDialog>(); }
    // Searches all descendants for both the type and the object name, so a widget that exists with
    // another type counts as missing too. qFatal ends the whole run, which is why callers use the
    // result without a null check.
    template <typename T> static T *child(QWidget *w, const char *name)
    {
        T *found = w->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    // A key that was never written gives an invalid QVariant; firstStart uses that to tell "not
    // stored" from a stored default.
    QVariant stored(const char *key) { return config->getConfig(QLatin1String(key)); }

private slots:
    void initTestCase()
    {
        InstallSettings::setFilePath(TestEnv::binDir() + QStringLiteral("/installation.ini"));
        setUpClientLogger(this);
        // The client's own catalogues when it carries them, else the test's.
        if (!QFile::exists(QStringLiteral(":/Zelq_zh_CN.qm")))
            QVERIFY(QResource::registerResource(QStringLiteral(TEST_CATALOGUES)));
        // Checked after the registration above, so a catalogue missing from both sources stops the
        // run here and not in the middle of a language test.
        QVERIFY(QFile::exists(QStringLiteral(":/Zelq_zh_CN.qm")));
        QVERIFY(QFile::exists(QStringLiteral(":/Zelq_en_US.qm")));
        // Returning true reports a successful start although nothing is started, so the buttons
        // can be clicked without a file manager appearing.
        SystemOpener::setStarter([this](const QString &program, const QStringList &args) {
            opened.append(program + QLatin1Char(' ') + args.join(QLatin1Char('|')));
            return true;
        });
        // From here on, opening a file URL ends in urls and not in a desktop program.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "handle");
    }

    void cleanupTestCase()
    {
        // The starter captured this, so it is taken out while the test object still exists. The
        // URL handler below points at a member for which the same holds.
        SystemOpener::setStarter({});
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    void init()
    {
        // Comes before the ClientConfig is built. firstStart counts on finding no lanidx and no
        // seed_server, so values from an earlier test must not be seen.
        TestEnv::isolateDataHome(QStringLiteral("preferences"));
        scratch = TestEnv::scratchDir(QStringLiteral("preferences"));
        config = std::make_unique<ClientConfig>();
        cloud = std::make_unique<CloudApi>();
        opened.clear();
        urls.urls.clear();
    }

    void cleanup()
    {
        cloud.reset();
        config.reset();
    }

    // Builds the dialog with nothing stored and checks which values are only shown and which are
    // written by building it.
    void firstStart()
    {
        auto dialog = makeDialog();
        QCOMPARE(child<QLineEdit>(dialog.get(), "edt_server")->text(), InstallSettings::apiHost());
        QCOMPARE(child<QComboBox>(dialog.get(), "cbx_language")->currentIndex(), 0);
        // lanidx absent reads 0: the Chinese catalogue is installed.
        QCOMPARE(QCoreApplication::translate("PreferencesDialog", "Save"),
                 QTranslator().load(QStringLiteral(":/Zelq_zh_CN.qm")) ? QStringLiteral("保存")
                                                                       : QStringLiteral("Save"));
        QVERIFY(!child<QCheckBox>(dialog.get(), "ckb_enable_logger")->isChecked());
        // isHidden() tells whether the widget itself was hidden. isVisible() would be false for
        // each child here, because the dialog is never shown.
        QVERIFY(child<QComboBox>(dialog.get(), "cbx_debug_level")->isHidden());
        QVERIFY(child<QWidget>(dialog.get(), "log_buttons")->isHidden());
        QVERIFY(child<QCheckBox>(dialog.get(), "ckb_autostart")->isHidden());
        // Nothing was stored beforehand, so building the dialog wrote this -1, the value for file
        // logging off.
        QCOMPARE(stored("debug_level"), QVariant(-1));
        QVERIFY(!ENABLE_LOG_SINK_FILE);
        QVERIFY(!ENABLE_LOG_SINK_SIGNAL);
        QVERIFY(ENABLE_LOG_SINK_CONSOLE);
        // The default server and language are in effect but not written; an invalid value here,
        // not a default one, proves it.
        QVERIFY(!stored("seed_server").isValid());
        QVERIFY(!stored("lanidx").isValid());
        QCOMPARE(child<QTabWidget>(dialog.get(), "tabWidget")->currentIndex(), 0);
        QCOMPARE(child<QLabel>(dialog.get(), "lab_error")->text(), QString());
        // The mask drops the hint bits, which are checked one by one below, and leaves the window
        // type alone.
        QCOMPARE(dialog->windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!dialog->windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
        for (const char *name : {"cbx_language", "cbx_debug_level"}) {
            auto *combo = child<QComboBox>(dialog.get(), name);
            QCOMPARE(combo->property("stylehintcob").toString(), QStringLiteral("1"));
            QVERIFY(qobject_cast<QListView *>(combo->view()));
        }
    }

    // The index is what is stored, and the entry shown for it counts the other way: 4 minus the
    // index. Index 2 shows "2" and keeps the first four switches. From index 0 to 1 two switches
    // go off, DEBUG and FUNCTION; each later step turns off one more.
    void storedLevelMapsToTheSinks_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("levels");
        QTest::newRow("0") << 0 << "4"
                           << "1111111";
        QTest::newRow("1") << 1 << "3"
                           << "1111100";
        QTest::newRow("2") << 2 << "2"
                           << "1111000";
        QTest::newRow("3") << 3 << "1"
                           << "1110000";
        QTest::newRow("4") << 4 << "0"
                           << "1100000";
    }

    void storedLevelMapsToTheSinks()
    {
        QFETCH(int, index);
        QFETCH(QString, shown);
        QFETCH(QString, levels);
        config->setConfig(QStringLiteral("debug_level"), index);
        auto dialog = makeDialog();
        auto *box = child<QCheckBox>(dialog.get(), "ckb_enable_logger");
        auto *level = child<QComboBox>(dialog.get(), "cbx_debug_level");
        // The box has to follow the stored level, as the test has not touched it yet.
        QVERIFY(box->isChecked());
        QCOMPARE(level->currentText(), shown);
        QCOMPARE(fileLevels(), levels);
        QVERIFY(ENABLE_LOG_SINK_FILE);
        QVERIFY(ENABLE_LOG_SINK_CONSOLE);
        QVERIFY(ENABLE_LOG_SINK_SIGNAL);
        QVERIFY(!ENABLE_LOG_SINK_QDEBUG);
        // Building the dialog with a usable level must leave the stored value as it was.
        QCOMPARE(stored("debug_level"), QVariant(index));
        // fileLevels() leaves INTERNAL out, so it is compared here with the global switch and not
        // with a fixed value.
        QCOMPARE(SimpleQtLogger::getInstance()->getLogLevels_file().logLevel_INTERNAL,
                 bool(ENABLE_LOG_LEVELS.logLevel_INTERNAL));

        // Unchecking stops file logging at once, without Save.
        box->setChecked(false);
        // The stored index is now overwritten with -1. The index expected after checking the box
        // again can therefore not come from the setting; the dialog has to have kept it.
        QCOMPARE(stored("debug_level"), QVariant(-1));
        QVERIFY(!ENABLE_LOG_SINK_FILE);
        QVERIFY(!ENABLE_LOG_SINK_SIGNAL);
        QVERIFY(level->isHidden());
        box->setChecked(true);
        QCOMPARE(stored("debug_level"), QVariant(index));
        QVERIFY(ENABLE_LOG_SINK_FILE);
        // Another level applies and is stored at once.
        level->setCurrentIndex((index + 1) % 5);
        QCOMPARE(stored("debug_level"), QVariant((index + 1) % 5));
    }

    void fileLogWritesTheChosenLevels()
    {
        const QString log = scratch + QStringLiteral("/levels.log");
        // Points the logger at a file in the scratch folder before the dialog turns the file sink
        // on, so the lines below can be read back from there.
        QVERIFY(SimpleQtLogger::getInstance()->setLogFileName(log, 20971520, 0));
        config->setConfig(QStringLiteral("debug_level"), 2); // shown "2": up to NOTE
        auto dialog = makeDialog();
        QTLOG_NOTE(QStringLiteral("note-line"));
        QTLOG_INFO(QStringLiteral("info-line"));
        child<QCheckBox>(dialog.get(), "ckb_enable_logger")->setChecked(false);
        // ERROR is within the chosen level, so the line can be absent only because the sink was
        // turned off.
        QTLOG_ERROR(QStringLiteral("error-while-off"));
        QFile file(log);
        // The logger has not been shut down, so the test also needs the lines to have reached the
        // file by now.
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("note-line"));
        QVERIFY(!text.contains("info-line"));
        QVERIFY(!text.contains("error-while-off"));
    }

    // The list has the indexes 0 to 4. The text row matters because QVariant turns "verbose" into
    // the number 0, which is a usable index: the conversion's success has to be looked at, not
    // just its result.
    void unusableStoredLevelMeansNoFileLog_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("negative") << QVariant(-3);
        QTest::newRow("beyond the list") << QVariant(7);
        QTest::newRow("not a number") << QVariant(QStringLiteral("verbose"));
    }

    void unusableStoredLevelMeansNoFileLog()
    {
        QFETCH(QVariant, value);
        config->setConfig(QStringLiteral("debug_level"), value);
        auto dialog = makeDialog();
        QVERIFY(!child<QCheckBox>(dialog.get(), "ckb_enable_logger")->isChecked());
        QVERIFY(!ENABLE_LOG_SINK_FILE);
        // The unusable value is replaced in the settings as well, not merely ignored.
        QCOMPARE(stored("debug_level"), QVariant(-1));
    }

    void languageSwitchRetranslatesOpenWindows()
    {
        // Index 1 is English and index 0 is Chinese, as the expected texts below show.
        config->setConfig(QStringLiteral("lanidx"), 1);
        AboutDialog about;
        // Opened before the dialog, so its texts have to be changed by the dialog installing a
        // catalogue and not by its own construction.
        about.show();
        auto dialog = makeDialog();
        auto *close = child<QPushButton>(&about, "btn_close");
        auto *save = child<QPushButton>(dialog.get(), "btn_save");
        // Other windows learn of a new translator through posted events, so their texts are polled
        // while the event loop runs. The preferences window's own texts are compared without
        // waiting: they must be right as soon as the index has changed.
        QTRY_COMPARE_WITH_TIMEOUT(close->text(), QCoreApplication::translate("AboutDialog", "Close"), 30000);
        QCOMPARE(save->text(), QStringLiteral("Save"));

        child<QComboBox>(dialog.get(), "cbx_language")->setCurrentIndex(0);
        QCOMPARE(save->text(), QStringLiteral("保存"));
        QTRY_COMPARE_WITH_TIMEOUT(close->text(), QStringLiteral("关闭"), 30000);
        // The language is stored by Save only.
        QCOMPARE(stored("lanidx"), QVariant(1));

        child<QComboBox>(dialog.get(), "cbx_language")->setCurrentIndex(1);
        QCOMPARE(save->text(), QStringLiteral("Save"));
        QTRY_COMPARE_WITH_TIMEOUT(close->text(), QStringLiteral("Close"), 30000);
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(stored("lanidx"), QVariant(1));
        child<QComboBox>(dialog.get(), "cbx_language")->setCurrentIndex(0);
        QTest::mouseClick(save, Qt::LeftButton);
        // The value before this Save was already 1, so the change to 0 is the step that shows Save
        // writing the index.
        QCOMPARE(stored("lanidx"), QVariant(0));
        // The status text follows the language chosen in the window.
        QCOMPARE(child<QLabel>(dialog.get(), "lab_error")->text(), QStringLiteral("设置已保存！"));
    }

    // The seed column is what must end up stored; an empty one means that the input is refused.
    // Blanks around a host are cut off, so "  cloud.example.org " is stored without them, while
    // blanks alone leave nothing to store. The default host is stored like another one when it is
    // typed.
    void saveServer_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("seed");
        QTest::newRow("host") << "  cloud.example.org "
                              << "cloud.example.org";
        QTest::newRow("the default host") << InstallSettings::apiHost() << InstallSettings::apiHost();
        QTest::newRow("blanks only") << "   "
                                     << "";
    }

    void saveServer()
    {
        QFETCH(QString, typed);
        QFETCH(QString, seed);
        // English, so that the status texts compared below are known.
        config->setConfig(QStringLiteral("lanidx"), 1);
        auto dialog = makeDialog();
        dialog->show();
        child<QLineEdit>(dialog.get(), "edt_server")->setText(typed);
        child<QCheckBox>(dialog.get(), "ckb_enable_logger")->setChecked(true);
        config->setConfig(QStringLiteral("debug_level"), 99); // Save applies the log state again
        QTest::mouseClick(child<QPushButton>(dialog.get(), "btn_save"), Qt::LeftButton);
        // Holds in all rows, also when the server is refused. The 0 is the level box's index,
        // since no usable level was stored when the dialog was built.
        QCOMPARE(stored("debug_level"), QVariant(0));
        const QString status = child<QLabel>(dialog.get(), "lab_error")->text();
        if (seed.isEmpty()) {
            // A refused server leaves the key absent, so the CloudApi still answers with the
            // default host.
            QVERIFY(!stored("seed_server").isValid());
            QCOMPARE(stored("lanidx"), QVariant(1));
            QCOMPARE(cloud->getSeedServer(), InstallSettings::apiHost());
            QVERIFY2(status.contains(QLatin1String("not saved")), qPrintable(status));
            QVERIFY(status != QLatin1String("Settings saved!"));
        } else {
            QCOMPARE(stored("seed_server").toString(), seed);
            QCOMPARE(stored("lanidx"), QVariant(1));
            // The CloudApi was built before the dialog and must see the new server without being
            // made again.
            QCOMPARE(cloud->getSeedServer(), seed);
            QCOMPARE(status, QStringLiteral("Settings saved!"));
        }
        QTest::mouseClick(child<QPushButton>(dialog.get(), "btn_close"), Qt::LeftButton);
        // Closing clears the status, so an old message is not there when the window is opened
        // again.
        QCOMPARE(child<QLabel>(dialog.get(), "lab_error")->text(), QString());
    }

    // The path edits are filled when the advanced tab is opened, which never happens here. Save
    // must then skip both keys and not check or overwrite them.
    void pathsBeforeLoadingAreLeftAlone()
    {
        config->setConfig(QStringLiteral("conf_dir"), scratch);
        config->setConfig(QStringLiteral("engine_path"), QStringLiteral("/opt/zelq/zelqd"));
        auto dialog = makeDialog();
        QTest::mouseClick(child<QPushButton>(dialog.get(), "btn_save"), Qt::LeftButton);
        QCOMPARE(stored("conf_dir").toString(), scratch);
        QCOMPARE(stored("engine_path").toString(), QStringLiteral("/opt/zelq/zelqd"));
    }

    // The two paths are judged separately: in the row with the link the folder is stored and the
    // program is not. The folder has to be an existing directory and the program an existing plain
    // file, both given as absolute paths.
    void savePaths_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("folderStored");
        QTest::addColumn<bool>("programStored");
        // Relative to the test's scratch folder unless absolute.
        QTest::newRow("both good") << "@/run"
                                   << "@/bin/zelqd" << true << true;
        QTest::newRow("relative") << "run"
                                  << "bin/zelqd" << false << false;
        QTest::newRow("missing") << "@/nothere"
                                 << "@/bin/nothere" << false << false;
        QTest::newRow("swapped kinds") << "@/bin/zelqd"
                                       << "@/run" << false << false;
        QTest::newRow("double quote") << "@/run\"q"
                                      << "@/bin/zel\"qd" << false << false;
        QTest::newRow("single quote") << "@/run'q"
                                      << "@/bin/zel'qd" << false << false;
        QTest::newRow("line break") << "@/run\nq"
                                    << "@/bin/zel\nqd" << false << false;
        QTest::newRow("tab") << "@/run\tq"
                             << "@/bin/zel\tqd" << false << false;
        QTest::newRow("linked program") << "@/run"
                                        << "@/bin/link" << true << false;
        QTest::newRow("empty") << ""
                               << "" << false << false;
    }

    void savePaths()
    {
        QFETCH(QString, folder);
        QFETCH(QString, program);
        QFETCH(bool, folderStored);
        QFETCH(bool, programStored);
        // "@/run" becomes the run folder inside scratch. The relative and empty rows have no
        // marker and reach the dialog as written.
        folder.replace(QLatin1Char('@'), scratch);
        program.replace(QLatin1Char('@'), scratch);
        // Names with the refused characters exist too: only the name is wrong.
        for (const QString &name : {QStringLiteral("run"), QStringLiteral("run\"q"), QStringLiteral("run'q"),
                                    QStringLiteral("run\nq"), QStringLiteral("run\tq")})
            QVERIFY(QDir().mkpath(scratch + QLatin1Char('/') + name));
        for (const QString &name : {QStringLiteral("zelqd"), QStringLiteral("zel\"qd"), QStringLiteral("zel'qd"),
                                    QStringLiteral("zel\nqd"), QStringLiteral("zel\tqd")})
            QVERIFY(touch(scratch + QStringLiteral("/bin/") + name));
        // The target is the same program that the first row accepts, so a refusal can only come
        // from the path being a link.
        QFile::link(scratch + QStringLiteral("/bin/zelqd"), scratch + QStringLiteral("/bin/link"));

        // The values stored beforehand differ from the typed ones in every row, so a refused path
        // shows up as the old value still being there.
        const QString keptFolder = scratch + QStringLiteral("/kept");
        QVERIFY(QDir().mkpath(keptFolder));
        config->setConfig(QStringLiteral("conf_dir"), keptFolder);
        config->setConfig(QStringLiteral("engine_path"), QStringLiteral("/kept/zelqd"));
        config->setConfig(QStringLiteral("lanidx"), 1);
        auto dialog = makeDialog();
        // Opening the tab loads the stored paths into the edits. It has to happen before setText,
        // or the load would replace the typed text.
        child<QTabWidget>(dialog.get(), "tabWidget")->setCurrentIndex(1);
        QCOMPARE(child<QLineEdit>(dialog.get(), "edt_data_dir")->text(), keptFolder);
        QCOMPARE(child<QLineEdit>(dialog.get(), "edt_engine_path")->text(), QStringLiteral("/kept/zelqd"));
        child<QLineEdit>(dialog.get(), "edt_data_dir")->setText(folder);
        child<QLineEdit>(dialog.get(), "edt_engine_path")->setText(program);
        QTest::mouseClick(child<QPushButton>(dialog.get(), "btn_save"), Qt::LeftButton);

        QCOMPARE(stored("conf_dir").toString(), folderStored ? folder : keptFolder);
        QCOMPARE(stored("engine_path").toString(), programStored ? program : QStringLiteral("/kept/zelqd"));
        const QString status = child<QLabel>(dialog.get(), "lab_error")->text();
        // The message names each refused path and no other. With the link it mentions the network
        // engine but not the run directory, and the plain success text appears only if both were
        // stored.
        QCOMPARE(status.contains(QLatin1String("run directory")), !folderStored);
        QCOMPARE(status.contains(QLatin1String("network engine")), !programStored);
        QCOMPARE(status == QLatin1String("Settings saved!"), folderStored && programStored);
    }

    void advancedTabReloadsAndRestoresDefaults()
    {
        auto dialog = makeDialog();
        auto *tabs = child<QTabWidget>(dialog.get(), "tabWidget");
        auto *folder = child<QLineEdit>(dialog.get(), "edt_data_dir");
        auto *program = child<QLineEdit>(dialog.get(), "edt_engine_path");
        tabs->setCurrentIndex(1);
        QCOMPARE(folder->text(), QUtils::getUserDataDir() + QStringLiteral("/zelq"));
        QCOMPARE(program->text(), QCoreApplication::applicationDirPath() + QStringLiteral("/zelqd"));
        // Typed but not saved; leaving the tab and coming back must load the setting again and
        // drop it.
        folder->setText(QStringLiteral("/edited"));
        tabs->setCurrentIndex(0);
        tabs->setCurrentIndex(1);
        QCOMPARE(folder->text(), QUtils::getUserDataDir() + QStringLiteral("/zelq"));

        // Restore Defaults, then Save, writes the defaults that are usable.
        config->setConfig(QStringLiteral("conf_dir"), scratch);
        // The setting was changed behind the open tab, and only switching away and back makes the
        // edit show it.
        tabs->setCurrentIndex(0);
        tabs->setCurrentIndex(1);
        QCOMPARE(folder->text(), scratch);
        // Save refuses a folder that does not exist, so the default one is made first.
        QVERIFY(QDir().mkpath(QUtils::getUserDataDir() + QStringLiteral("/zelq")));
        QTest::mouseClick(child<QPushButton>(dialog.get(), "btn_restore_defaults"), Qt::LeftButton);
        QCOMPARE(folder->text(), QUtils::getUserDataDir() + QStringLiteral("/zelq"));
        // Restore Defaults fills the edits only; the setting keeps its value until Save.
        QCOMPARE(stored("conf_dir").toString(), scratch);
        QTest::mouseClick(child<QPushButton>(dialog.get(), "btn_save"), Qt::LeftButton);
        QCOMPARE(stored("conf_dir").toString(), QUtils::getUserDataDir() + QStringLiteral("/zelq"));
        // The engine may or may not lie beside the test program. Without it Save refuses the
        // default path, the key stays absent, and toString() of the invalid value is empty.
        const QString engine = QCoreApplication::applicationDirPath() + QStringLiteral("/zelqd");
        QCOMPARE(stored("engine_path").toString(), QFileInfo(engine).isFile() ? engine : QString());
    }

    void fileButtons()
    {
        config->setConfig(QStringLiteral("debug_level"), 0);
        auto dialog = makeDialog();
        const QString log = QUtils::getUserDataDir() + QStringLiteral("/Zelqnet.log");
        // The first click needs the log to be absent: it must open nothing, while the folder
        // button works without the file.
        QFile::remove(log);
        QTest::mouseClick(child<QPushButton>(dialog.get(), "btn_open_log"), Qt::LeftButton);
        QVERIFY(urls.urls.isEmpty());
        QTest::mouseClick(child<QPushButton>(dialog.get(), "btn_open_log_dir"), Qt::LeftButton);
        QCOMPARE(opened.size(), 1);
        QVERIFY(touch(log));
        QTest::mouseClick(child<QPushButton>(dialog.get(), "btn_open_log"), Qt::LeftButton);
        // The log goes through QDesktopServices, unlike the folder buttons, which go through
        // SystemOpener and end in opened.
        QCOMPARE(urls.urls, QList<QUrl>{QUrl::fromLocalFile(log)});

        // A path with blanks and quotes reaches the opener as one argument.
        opened.clear();
        const QString odd = scratch + QStringLiteral("/a \"b\" 'c'/zelqd");
        QVERIFY(touch(odd));
        // The tab is opened before the text is set, because opening it loads the stored path.
        child<QTabWidget>(dialog.get(), "tabWidget")->setCurrentIndex(1);
        child<QLineEdit>(dialog.get(), "edt_engine_path")->setText(odd);
        QTest::mouseClick(child<QPushButton>(dialog.get(), "btn_open_app_dir"), Qt::LeftButton);
        const QStringList reveal = SystemOpener::revealCommand(odd);
        // Rebuilt in the same form the starter in initTestCase records, so the two strings can be
        // compared directly.
        QCOMPARE(opened, QStringList{reveal.first() + QLatin1Char(' ') + reveal.mid(1).join(QLatin1Char('|'))});
        // Program and path make two parts, and "-R" adds a third where the command uses it. More
        // parts would mean that the path was split at its blanks.
        QCOMPARE(reveal.size(), 2 + (reveal.contains(QStringLiteral("-R")) ? 1 : 0));
    }
};

// Creates a QApplication, which the widgets need before they can be built.
QTEST_MAIN(TestPreferencesDialog)
#include "tst_preferencesdialog.moc"
