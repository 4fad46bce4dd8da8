/*
 * Applies the language and the file log as soon as they change, while the server, the language
 * index and the engine's two paths are stored on Save. Saved values take effect at start either
 * through applySavedSettings, which parks its translator for a later window, or through the
 * constructor, which adopts a parked translator or applies everything itself. Log changes go
 * through applyLogSetting, which also writes debug_level at once. The path edits are filled when
 * their tab opens, and Save skips them until then.
 */
#include "ui/dialogs/preferencesdialog.h"

#include "cloud/cloudapi.h"
#include "core/clientconfig.h"
#include "core/installsettings.h"
#include "core/qutils.h"
#include "core/simpleqtlogger.h"
#include "ui/widgets/systemopener.h"
#include "ui_preferencesdialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QListView>
#include <QPointer>
#include <QSignalBlocker>
#include <QStringList>
#include <QTranslator>
#include <QUrl>

namespace {

bool hasQuoteOrControl(const QString &path)
{
    // The category test covers NUL, tab, line feed and DEL, so a path that passes stays on one
    // line and cannot close a quoted word.
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

bool isPlainAbsolute(const QString &path)
{
    return !path.isEmpty() && QDir::isAbsolutePath(path) && !hasQuoteOrControl(path);
}

// The translator of the saved settings applied without the window, until a
// window takes it over.
QPointer<QTranslator> &savedTranslator()
{
    // The guarded pointer turns null if the owner deletes the translator first, so a window built
    // later makes its own instead of using a dead one.
    static QPointer<QTranslator> translator;
    return translator;
}

// Index 0 of the language list is Chinese, 1 English; any other index loads
// nothing.
void loadLanguage(QTranslator *translator, int index)
{
    if (index == 1)
        translator->load(QStringLiteral(":/Zelq_en_US.qm"));
    else if (index == 0)
        translator->load(QStringLiteral(":/Zelq_zh_CN.qm"));
}

// applySavedSettings has no list to ask, so this number must match the entries of the form's level
// list. The constructor uses the list's own count, and the two would otherwise judge the same
// debug_level differently.
const int kLogLevelCount = 5; // the entries of the level list

} // namespace

PreferencesDialog::PreferencesDialog(QWidget *parent) : QDialog(parent), ui(new Ui::PreferencesDialog)
{
    msSingleton = this;
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    // A view of its own lets the application style sheet reach the list.
    ui->cbx_language->setView(new QListView(ui->cbx_language));
    ui->cbx_debug_level->setView(new QListView(ui->cbx_debug_level));

    config = ClientConfig::msSingleton;
    // Saved settings applied at the client's start need only be shown.
    QTranslator *adopted = savedTranslator();
    // Emptied at once, so that no second window can take over a translator this one now owns.
    savedTranslator() = nullptr;
    if (adopted)
        adopted->setParent(this);
    translator = adopted ? adopted : new QTranslator(this);

    QString server = config ? config->getConfig(QStringLiteral("seed_server")).toString() : QString();
    if (server.isEmpty())
        server = InstallSettings::apiHost();
    ui->edt_server->setText(server);

    const int lanidx = config ? config->getConfig(QStringLiteral("lanidx")).toInt() : 0;
    // The adopted translator is already installed and setupUi has used it, so the list is only
    // moved to its entry with signals blocked. Otherwise the slot is called by hand, because
    // setCurrentIndex emits nothing when the index is already current and the language would then
    // never be loaded.
    if (adopted) {
        const QSignalBlocker quiet(ui->cbx_language);
        ui->cbx_language->setCurrentIndex(lanidx);
    } else {
        ui->cbx_language->setCurrentIndex(lanidx);
        on_cbx_language_currentIndexChanged(lanidx);
    }

    ui->ckb_autostart->hide();

    bool isInt = false;
    // A missing value leaves isInt false and the stored "off" is -1; both end in the branch
    // without a file log.
    const int level = config ? config->getConfig(QStringLiteral("debug_level")).toInt(&isInt) : 0;
    // Only the five levels of the list count; anything else means no file
    // log, as an unreadable value does.
    const QSignalBlocker quietBox(adopted ? ui->ckb_enable_logger : nullptr);
    const QSignalBlocker quietLevel(adopted ? ui->cbx_debug_level : nullptr);
    if (!isInt || level < 0 || level >= ui->cbx_debug_level->count()) {
        ui->ckb_enable_logger->setChecked(false);
        // Hidden here directly, since unchecking a box that is already unchecked, or blocked, does
        // not run the slot that hides them.
        ui->log_buttons->hide();
        ui->cbx_debug_level->hide();
        if (!adopted)
            changeDebugLogger();
    } else {
        // With signals on, checking the box runs its slot, which stores the list's current index
        // as debug_level. The saved level was read before that, so the next line still selects the
        // right entry.
        ui->ckb_enable_logger->setChecked(true);
        ui->cbx_debug_level->setCurrentIndex(level);
    }

    ui->tabWidget->setCurrentWidget(ui->tab_basic);
    ui->lab_error->clear();
}

PreferencesDialog::~PreferencesDialog()
{
    // Uninstalled while the form still exists. The translator itself is a child of the window and
    // is freed with it.
    QCoreApplication::removeTranslator(translator);
    delete ui;
}

QString PreferencesDialog::defaultConfDir()
{
    return QUtils::getUserDataDir() + QStringLiteral("/zelq");
}

QString PreferencesDialog::defaultEnginePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/") + QStringLiteral("zelqd");
}

bool PreferencesDialog::isAcceptableFolder(const QString &path)
{
    return isPlainAbsolute(path) && QFileInfo(path).isDir();
}

bool PreferencesDialog::isAcceptableProgram(const QString &path)
{
    if (!isPlainAbsolute(path))
        return false;
    const QFileInfo info(path);
    // isFile follows links and is true for a link to a regular file, so links need the second
    // test.
    return info.isFile() && !info.isSymLink();
}

// Must run before the window is built, because only the constructor picks up the parked
// translator. Without a stored lanidx the index is 0. The returned translator belongs to owner
// until a window adopts it.
QTranslator *PreferencesDialog::applySavedSettings(QObject *owner)
{
    ClientConfig *config = ClientConfig::msSingleton;
    auto *translator = new QTranslator(owner);
    loadLanguage(translator, config ? config->getConfig(QStringLiteral("lanidx")).toInt() : 0);
    QCoreApplication::installTranslator(translator);
    savedTranslator() = translator;

    bool isInt = false;
    const int level = config ? config->getConfig(QStringLiteral("debug_level")).toInt(&isInt) : 0;
    if (!isInt || level < 0 || level >= kLogLevelCount)
        applyLogSetting(config, false, -1);
    else
        applyLogSetting(config, true, level);
    return translator;
}

void PreferencesDialog::on_cbx_language_currentIndexChanged(int index)
{
    // One translator object is reused for each language. It is taken out before loading because
    // installing it again would list it twice; installing it then sends the language change to the
    // widgets. The choice is not stored until Save.
    QCoreApplication::removeTranslator(translator);
    loadLanguage(translator, index);
    QCoreApplication::installTranslator(translator);
    // This dialog re-sets its own texts here rather than on the change event.
    ui->retranslateUi(this);
}

void PreferencesDialog::changeDebugLogger()
{
    applyLogSetting(config, ui->ckb_enable_logger->isChecked(), ui->cbx_debug_level->currentIndex());
}

void PreferencesDialog::applyLogSetting(ClientConfig *config, bool enabled, int index)
{
    using namespace simpleqtlogger;
    if (enabled) {
        ENABLE_LOG_SINK_FILE = true;
        ENABLE_LOG_SINK_CONSOLE = true;
        ENABLE_LOG_SINK_QDEBUG = false;
        ENABLE_LOG_SINK_SIGNAL = true;
        // Starts from the current levels, so flags not set below keep their values.
        EnableLogLevels levels = ENABLE_LOG_LEVELS;
        // Index 0 (shown "4") is the most verbose; no selection keeps the
        // least, as index 4 does.
        const int depth = (index >= 0 && index <= 4) ? 4 - index : 0;
        // Each step of depth adds levels to fatal and error, which stay on. Index 1 gives depth 3:
        // warning, note and info are logged, debug and function are not. Index 4 gives depth 0,
        // fatal and error alone.
        levels.logLevel_FATAL = true;
        levels.logLevel_ERROR = true;
        levels.logLevel_WARNING = depth >= 1;
        levels.logLevel_NOTE = depth >= 2;
        levels.logLevel_INFO = depth >= 3;
        levels.logLevel_DEBUG = depth >= 4;
        levels.logLevel_FUNCTION = depth >= 4;
        if (SimpleQtLogger *logger = SimpleQtLogger::getInstance())
            logger->setLogLevels_file(levels);
        if (config)
            config->setConfig(QStringLiteral("debug_level"), index);
    } else {
        // -1 lies outside the list's range, so the next start reads it as no file log. The console
        // sink stays on in both branches.
        if (config)
            config->setConfig(QStringLiteral("debug_level"), -1);
        ENABLE_LOG_SINK_FILE = false;
        ENABLE_LOG_SINK_CONSOLE = true;
        ENABLE_LOG_SINK_QDEBUG = false;
        ENABLE_LOG_SINK_SIGNAL = false;
    }
}

void PreferencesDialog::on_ckb_enable_logger_stateChanged(int state)
{
    const bool on = state != Qt::Unchecked;
    ui->cbx_debug_level->setVisible(on);
    ui->log_buttons->setVisible(on);
    changeDebugLogger();
}

void PreferencesDialog::on_cbx_debug_level_currentIndexChanged(int index)
{
    Q_UNUSED(index)
    changeDebugLogger();
}

void PreferencesDialog::on_btn_save_clicked()
{
    QStringList notSaved;
    const QString server = ui->edt_server->text().trimmed();
    // An empty address holds back the server and the language index together; the log setting and
    // the paths below are still handled.
    if (!server.isEmpty()) {
        if (config) {
            config->setConfig(QStringLiteral("seed_server"), server);
            config->setConfig(QStringLiteral("lanidx"), ui->cbx_language->currentIndex());
        }
        if (CloudApi *cloud = CloudApi::msSingleton)
            cloud->setSeedServer(server);
    } else {
        ui->edt_server->setFocus();
        notSaved << tr("The server address is empty: server and language were not saved.");
    }

    changeDebugLogger();

    // A path equal to the stored one is not checked again. With nothing stored, the default shown
    // in the edit differs from the empty value, so it is checked and stored like a typed path.
    // Each path is judged separately: one can be saved while the other is refused and named in the
    // message.
    if (pathsLoaded && config) {
        const QString confDir = ui->edt_data_dir->text();
        if (confDir != config->getConfig(QStringLiteral("conf_dir")).toString()) {
            if (isAcceptableFolder(confDir))
                config->setConfig(QStringLiteral("conf_dir"), confDir);
            else
                notSaved << tr("The run directory was not saved: it must be an existing folder.");
        }
        const QString enginePath = ui->edt_engine_path->text();
        if (enginePath != config->getConfig(QStringLiteral("engine_path")).toString()) {
            if (isAcceptableProgram(enginePath))
                config->setConfig(QStringLiteral("engine_path"), enginePath);
            else
                notSaved << tr("The network engine was not saved: it must be an existing program file.");
        }
    }

    ui->lab_error->setText(notSaved.isEmpty() ? tr("Settings saved!") : notSaved.join(QLatin1Char(' ')));
}

void PreferencesDialog::on_btn_close_clicked()
{
    ui->lab_error->clear();
    close();
}

void PreferencesDialog::on_tabWidget_currentChanged(int index)
{
    // Tab 1 holds the path edits. They are refilled from the stored values each time it is opened,
    // so edits not saved before leaving the tab are replaced.
    if (index != 1)
        return;
    QString confDir = config ? config->getConfig(QStringLiteral("conf_dir")).toString() : QString();
    if (confDir.isEmpty())
        confDir = defaultConfDir();
    QString enginePath = config ? config->getConfig(QStringLiteral("engine_path")).toString() : QString();
    if (enginePath.isEmpty())
        enginePath = defaultEnginePath();
    ui->edt_data_dir->setText(confDir);
    ui->edt_engine_path->setText(enginePath);
    pathsLoaded = true;
}

void PreferencesDialog::on_btn_restore_defaults_clicked()
{
    // Fills the edits only; the defaults must still pass Save's checks before they are stored.
    ui->edt_data_dir->setText(defaultConfDir());
    ui->edt_engine_path->setText(defaultEnginePath());
    pathsLoaded = true;
}

QString PreferencesDialog::logFilePath() const
{
    return QUtils::getUserDataDir() + QStringLiteral("/Zelqnet.log");
}

void PreferencesDialog::on_btn_open_log_clicked()
{
    const QString path = logFilePath();
    // Does nothing while no log file has been written.
    if (QFileInfo::exists(path))
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void PreferencesDialog::on_btn_open_log_dir_clicked()
{
    const QString path = logFilePath();
    QTLOG_DEBUG(path);
    openFolder(path);
}

void PreferencesDialog::on_btn_open_data_dir_clicked()
{
    openFolder(ui->edt_data_dir->text());
}

void PreferencesDialog::on_btn_open_app_dir_clicked()
{
    openFolder(ui->edt_engine_path->text());
}

void PreferencesDialog::openFolder(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    SystemOpener::reveal(path);
}
