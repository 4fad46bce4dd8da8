/*
 * Runs the diagnosis steps and shows their progress in one table, and lists the relays in a second
 * table on another tab. A run is a DiagnosisTool thread whose state signals arrive in
 * slot_diagnosisStateChanged, which closes one row and opens the next until DIAGNOSIS_END. The
 * relay page sends a cloud request and, in parallel, a process check that may lead to a traffic
 * request; slot_http_finish joins the cloud's answer with the engine's relay list. Table cells
 * carry their untranslated source, so a language change can rewrite them in place. The service
 * singletons may be null, and uses of them are guarded.
 */
#include "ui/dialogs/diagnosistooldialog.h"

#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "core/clientconfig.h"
#include "core/installsettings.h"
#include "core/qutils.h"
#include "core/simpleqtlogger.h"
#include "engine/daemonclient.h"
#include "engine/diagnosistool.h"
#include "engine/zelqcontrol.h"
#include "ui/widgets/qprogressindicator.h"
#include "ui/widgets/systemopener.h"
#include "ui_diagnosistooldialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QHeaderView>
#include <QHideEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QTableWidgetItem>
#include <QTimer>
#include <QtConcurrent>
#include <QtMath>

#include <unistd.h>

namespace {

// The values are row indexes of the check table, and RowCount sizes it. The name list in
// retranslateCheckTable follows the same order, so a new row has to be added in both places.
enum Row { RowFiles = 0, RowDriver = 1, RowFirewall = 2, RowCloud = 3, RowRouting = 4, RowCount = 5 };
enum Column { ColumnName = 0, ColumnInfo = 1, ColumnDetails = 2 };

// Counted on each run's tool: the route repairs it handed to the helper
// daemon, so the table only claims a repair that was asked for.
const char kRepairsProperty[] = "routeRepairsSent";

// Kept in a function-local static, so one preparer serves every dialog of the process. The
// returned reference lets setToolPreparer assign through it; until then the function is empty and
// tests false in startRun.
DiagnosisToolDialog::ToolPreparer &toolPreparer()
{
    static DiagnosisToolDialog::ToolPreparer preparer;
    return preparer;
}

// Shared by all dialogs in the same way as the preparer. While it is empty, closeEvent ends the
// process by itself.
DiagnosisToolDialog::ExitHandler &exitHandler()
{
    static DiagnosisToolDialog::ExitHandler handler;
    return handler;
}

// A code outside the list gives an empty text, which leaves the Details cell of a failed cloud
// step blank.
QString cloudFailureText(int code)
{
    switch (code) {
    case -1:
        return QStringLiteral("The Server is offline.");
    case -2:
        return QStringLiteral("Service is no response.");
    case -3:
        return QStringLiteral("Wrong version.");
    case -4:
        return QStringLiteral("Check MQTT port failed.");
    case -5:
        return QStringLiteral("Check VPN Proxy port failed.");
    default:
        return QString();
    }
}

// Divides by 1000 for the column headed in milliseconds and drops the fraction: 25999 gives "25".
// Values from 1 to 999 would come out as 0 and are shown as "1"; zero or less means there is no
// measurement and gives "--".
QString latencyText(qint64 rtt)
{
    if (rtt <= 0)
        return QStringLiteral("--");
    if (rtt < 1000)
        return QStringLiteral("1");
    return QString::number(rtt / 1000);
}

// A cell's text is kept as its source and arguments too, so that a
// language change writes it again in the new language; texts that are not
// translated (paths, host names, the cloud's failure texts) keep no source.
const int kSourceRole = Qt::UserRole + 1;
const int kArgumentRole = Qt::UserRole + 2;

// The source must be a text marked for translation in the DiagnosisToolDialog context, as the
// lookup uses that context. It is copied into the item, so the pointer need not outlive the call.
void setTranslated(QTableWidgetItem *item, const char *source, const QString &argument = QString())
{
    item->setData(kSourceRole, QByteArray(source));
    item->setData(kArgumentRole, argument);
    QString text = QCoreApplication::translate("DiagnosisToolDialog", source);
    // A null argument means the text has no placeholder. The null state survives storage in the
    // item, so retranslateItem can pass the stored argument back without telling the two cases
    // apart.
    if (!argument.isNull())
        text = text.arg(argument);
    item->setText(text);
}

// Clearing both roles matters when a cell held a translated text before: with the old source left
// in place, the next language change would write that text over this one.
void setPlain(QTableWidgetItem *item, const QString &text)
{
    item->setData(kSourceRole, QVariant());
    item->setData(kArgumentRole, QVariant());
    item->setText(text);
}

// Tolerates a missing item, so callers can walk a whole table without checking each cell. A cell
// without a source keeps its text.
void retranslateItem(QTableWidgetItem *item)
{
    if (!item)
        return;
    const QByteArray source = item->data(kSourceRole).toByteArray();
    if (!source.isEmpty())
        setTranslated(item, source.constData(), item->data(kArgumentRole).toString());
}

QTableWidgetItem *centredItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

const char kHeaderSheet[] =
    "QHeaderView::section{background-color:rgb(transparent;);font:14px;font-weight:bold;color:#8829c1;};";

} // namespace

DiagnosisToolDialog::DiagnosisToolDialog(QWidget *parent) : DiagnosisToolDialog(parent, 500) {}

// The order matters: the form comes first because everything else uses its widgets, and the cells
// must exist before retranslateCheckTable writes to them. The first run is only scheduled here, so
// it starts from the event loop after construction.
DiagnosisToolDialog::DiagnosisToolDialog(QWidget *parent, int firstRunDelayMs)
    : QDialog(parent), ui(new Ui::DiagnosisToolDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    // The default check looks for a real process by name; setProcessCheck replaces it.
    processRunning = [](const QString &name) { return QUtils::checkProcessByName(name.toLocal8Bit().constData()); };

    zelqControl = ZelqControl::msSingleton;
    if (zelqControl)
        connect(this, SIGNAL(sig_zelqRequst(QString, QVariant)), zelqControl,
                SLOT(slot_zelqRequest(QString, QVariant)));
    // The HTTP client reports its finished requests through one signal, so slot_http_finish also
    // gets answers meant for others and picks its own by method name.
    cloudApi = CloudApi::msSingleton;
    if (QHttpClient *http = QHttpClient::msSingleton)
        connect(http, SIGNAL(finished(QString, bool, QString)), this, SLOT(slot_http_finish(QString, bool, QString)));

    QTableWidget *table = ui->tableWidget;
    table->horizontalHeader()->setFixedHeight(30);
    table->horizontalHeader()->setStyleSheet(QLatin1String(kHeaderSheet));
    // Every cell gets its item now because startRun, setInfo and setDetails use item() without a
    // null check. Later runs rewrite these items and do not replace them.
    table->setRowCount(RowCount);
    for (int row = 0; row < RowCount; ++row) {
        table->setItem(row, ColumnName, new QTableWidgetItem());
        table->setItem(row, ColumnInfo, new QTableWidgetItem());
        table->setItem(row, ColumnDetails, new QTableWidgetItem());
    }
    retranslateCheckTable();
    // The routing row stays hidden until a run reports DIAGNOSIS_ROUTING_BEGIN. It is not hidden
    // again afterwards, so later runs start with it visible and blank.
    table->setRowHidden(RowRouting, true);

    // A negative delay counts as 0. The timer is bound to this dialog and does not fire once it is
    // destroyed. It acts as a click on the button, so it serves whichever page is current by then.
    QTimer::singleShot(qMax(0, firstRunDelayMs), this, &DiagnosisToolDialog::on_btn_trayAgain_clicked);

    clientConfig = ClientConfig::msSingleton;
    // Decided once: the button follows the log setting the client started
    // with.
    const int debugLevel = clientConfig ? clientConfig->getConfig(QStringLiteral("debug_level")).toInt() : 0;
    // Without a configuration the level is 0 and the button is shown; a negative level hides it.
    ui->btn_open_log_dir->setVisible(debugLevel >= 0);

    daemonClient = DaemonClient::msSingleton;
    if (daemonClient)
        connect(this, SIGNAL(sig_daemonRequest(QString)), daemonClient, SLOT(slot_deamonRequest(QString)));

    ui->tabWidget->setCurrentIndex(0);
    setupCloudPage();
}

DiagnosisToolDialog::~DiagnosisToolDialog()
{
    delete ui;
}

// Affects runs started after this call. An empty function removes the preparer.
void DiagnosisToolDialog::setToolPreparer(const ToolPreparer &preparer)
{
    toolPreparer() = preparer;
}

// A check already under way works on its own copy and is not affected. An empty function turns the
// engine's traffic request off.
void DiagnosisToolDialog::setProcessCheck(const ProcessCheck &check)
{
    processRunning = check;
}

// An empty function brings back the engine controller's list. The source is read when a cloud
// answer arrives, not when the refresh starts.
void DiagnosisToolDialog::setRelaySource(const RelaySource &source)
{
    relaySource = source;
}

void DiagnosisToolDialog::setExitHandler(const ExitHandler &handler)
{
    exitHandler() = handler;
}

void DiagnosisToolDialog::showPage(int index)
{
    ui->tabWidget->setCurrentIndex(index);
    // Changing the tab refreshes the relay page through its slot, but selecting the tab that is
    // already current sends no signal. The explicit call covers that case.
    if (index == 1)
        on_btn_trayAgain_clicked();
    showNormal();
    raise();
}

bool DiagnosisToolDialog::getCheckResult()
{
    // Firewall and routing do not count. The three results start at -1, so this is false before
    // the first run has reported them, and a new run leaves the old values in place until each
    // step reports again.
    return filesResult == 0 && driverResult == 0 && cloudResult == 0;
}

void DiagnosisToolDialog::on_btn_trayAgain_clicked()
{
    if (ui->tabWidget->currentWidget() == ui->tab_basic)
        startRun();
    else
        refreshCloudPage();
}

// Blanks the cells, then builds, prepares and starts a fresh tool. The text colour goes back to
// black because markResult left it red or green from the run before.
void DiagnosisToolDialog::startRun()
{
    for (int row = 0; row < RowCount; ++row) {
        setPlain(ui->tableWidget->item(row, ColumnInfo), QString());
        ui->tableWidget->item(row, ColumnInfo)->setForeground(QBrush(Qt::black));
        setPlain(ui->tableWidget->item(row, ColumnDetails), QString());
    }

    // The dialog owns its runs: destroying it waits for a run's own thread,
    // so no run outlives the services it uses.
    auto *tool = new DiagnosisTool();
    tool->setParent(this);
    // The preparer has to see the tool before start(), while its thread is not yet running.
    if (toolPreparer())
        toolPreparer()(tool);
    // The count begins at 0 for each tool. Repairs and states are both delivered to this dialog,
    // so a repair sent before the routing result is already counted when that result is handled.
    tool->setProperty(kRepairsProperty, 0);
    // The only command lines a run sends are its route repairs.
    connect(tool, &DiagnosisTool::sig_daemonRequest, this,
            [tool]() { tool->setProperty(kRepairsProperty, tool->property(kRepairsProperty).toInt() + 1); });
    connect(tool, SIGNAL(sig_diagnosis_stateChanged(int, int)), this, SLOT(slot_diagnosisStateChanged(int, int)));
    tool->start();
    // The button stays off until DIAGNOSIS_END or a refresh of the relay page turns it on again.
    ui->btn_trayAgain->setEnabled(false);
}

// The configured seed_server wins; a missing configuration or an empty entry falls back to the
// installation's API host. The result is a bare host, to which the caller adds the scheme.
QString DiagnosisToolDialog::cloudServer() const
{
    QString host = clientConfig ? clientConfig->getConfig(QStringLiteral("seed_server")).toString() : QString();
    if (host.isEmpty())
        host = InstallSettings::apiHost();
    return host;
}

void DiagnosisToolDialog::setInfo(int row, const char *source)
{
    setTranslated(ui->tableWidget->item(row, ColumnInfo), source);
}

void DiagnosisToolDialog::setDetails(int row, const QString &text)
{
    setPlain(ui->tableWidget->item(row, ColumnDetails), text);
}

void DiagnosisToolDialog::setTranslatedDetails(int row, const char *source, const QString &argument)
{
    setTranslated(ui->tableWidget->item(row, ColumnDetails), source, argument);
}

// Rewrites the header and the name column from fixed sources, and the other two columns from
// whatever source each cell keeps. During construction those cells have none yet and stay empty.
void DiagnosisToolDialog::retranslateCheckTable()
{
    QTableWidget *table = ui->tableWidget;
    table->setHorizontalHeaderLabels({tr("Test Name"), tr("Test Info"), tr("Details")});
    static const char *const names[RowCount] = {QT_TR_NOOP("Files & Folders"), QT_TR_NOOP("vNIC Driver"),
                                                QT_TR_NOOP("Firewall"), QT_TR_NOOP("Cloud Server"),
                                                QT_TR_NOOP("Routing table")};
    for (int row = 0; row < RowCount; ++row) {
        setTranslated(table->item(row, ColumnName), names[row]);
        retranslateItem(table->item(row, ColumnInfo));
        retranslateItem(table->item(row, ColumnDetails));
    }
}

void DiagnosisToolDialog::retranslateCloudTable()
{
    QTableWidget *table = ui->cloud_table;
    table->setHorizontalHeaderLabels(
        {tr("Name"), tr("Role"), tr("Area"), tr("Latency(ms)"), tr("Status"), tr("Version")});
    // Has to follow the new labels, since the widths depend on how wide the translated headers
    // are.
    fitCloudColumns();
    for (int row = 0; row < table->rowCount(); ++row)
        for (int column = 0; column < table->columnCount(); ++column)
            retranslateItem(table->item(row, column));
}

// A result of 0 writes SUCCESS in dark green, a negative one FAIL in red. The Details cell is left
// to the caller.
void DiagnosisToolDialog::markResult(int row, int result)
{
    setInfo(row, result == 0 ? QT_TR_NOOP("SUCCESS") : QT_TR_NOOP("FAIL"));
    const QColor colour = result < 0 ? QColor(Qt::red) : QColor(0, 100, 0);
    ui->tableWidget->item(row, ColumnInfo)->setForeground(QBrush(colour));
}

// Each finished step marks its own row and sets the next one to "Checking ...", so the table shows
// where the run stands. The name of a state tells which step has just ended, except for the two
// BEGIN states, which open a row.
void DiagnosisToolDialog::slot_diagnosisStateChanged(int state, int result)
{
    switch (state) {
    case DIAGNOSIS_BEGIN:
        setInfo(RowFiles, QT_TR_NOOP("Checking ..."));
        setDetails(RowFiles, zelqControl ? zelqControl->getZelqConfigPath() : QString());
        break;
    // The configuration path was put in Details at DIAGNOSIS_BEGIN; it stays on success and is
    // removed on failure.
    case DIAGNOSIS_FILE_FOLDER:
        filesResult = result;
        markResult(RowFiles, result);
        if (result < 0)
            setDetails(RowFiles, QString());
        setInfo(RowDriver, QT_TR_NOOP("Checking ..."));
        setDetails(RowDriver, QStringLiteral("feth0"));
        break;
    case DIAGNOSIS_DRIVER:
        driverResult = result;
        markResult(RowDriver, result);
        if (result < 0)
            setTranslatedDetails(RowDriver, QT_TR_NOOP("Tap driver installation failed, please reinstall Zelqnet!"));
        setInfo(RowFirewall, QT_TR_NOOP("Checking ..."));
        setTranslatedDetails(RowFirewall, QT_TR_NOOP("open port: %1"), QStringLiteral("50069"));
        break;
    case DIAGNOSIS_FIREWALL:
        markResult(RowFirewall, result);
        if (result < 0)
            setTranslatedDetails(RowFirewall, QT_TR_NOOP("The local port 50069 is occupied!"));
        setInfo(RowCloud, QT_TR_NOOP("Checking ..."));
        setDetails(RowCloud, QStringLiteral("https://") + cloudServer());
        break;
    // On success the address written by the previous state stays in Details. On failure the text
    // for the code replaces it, for example -2 gives "Service is no response."
    case DIAGNOSIS_SERVICE:
        cloudResult = result;
        markResult(RowCloud, result);
        if (result < 0)
            setDetails(RowCloud, cloudFailureText(result));
        break;
    case DIAGNOSIS_ROUTING_BEGIN:
        ui->tableWidget->setRowHidden(RowRouting, false);
        setInfo(RowRouting, QT_TR_NOOP("Checking ..."));
        setDetails(RowRouting, QStringLiteral("netstat -nr"));
        break;
    // Relies on sender() to find the tool and its repair count. Called directly, without a signal,
    // there is no sender and the text says that no repair was made.
    case DIAGNOSIS_ROUTING:
        markResult(RowRouting, result);
        if (result < 0) {
            // Missing routes are only claimed repaired when the run handed
            // repairs to the helper daemon; a member whose address cannot
            // enter a route command fails the step without one.
            const QObject *tool = sender();
            const bool repairsSent = tool && tool->property(kRepairsProperty).toInt() > 0;
            setTranslatedDetails(RowRouting, repairsSent
                                                 ? QT_TR_NOOP("The routing table is lost and has been repaired!")
                                                 : QT_TR_NOOP("The routing table is lost and could not be repaired!"));
        }
        break;
    // Deletion is deferred because the tool is the sender of the signal being handled. A direct
    // call has no sender, and the cast then gives null.
    case DIAGNOSIS_END:
        ui->btn_trayAgain->setEnabled(true);
        if (cloudApi)
            cloudApi->checkAndSaveUserInfo();
        // The run is over; its thread ends right after this report and the
        // tool's destructor waits for that.
        if (auto *tool = qobject_cast<DiagnosisTool *>(sender()))
            tool->deleteLater();
        break;
    default:
        break;
    }
}

// Returning to the check page undoes what refreshCloudPage did to the buttons and starts no new
// run; the results of the last one stay visible.
void DiagnosisToolDialog::on_tabWidget_currentChanged(int index)
{
    if (index == 1) {
        on_btn_trayAgain_clicked();
        return;
    }
    ui->btn_zelq_console->show();
    ui->btn_trayAgain->setText(tr("Try Again"));
}

void DiagnosisToolDialog::on_btn_close_clicked()
{
    // Goes through closeEvent, so this button ends the program under the same condition as the
    // window's own close button.
    close();
}

void DiagnosisToolDialog::closeEvent(QCloseEvent *event)
{
    if (cloudApi && cloudApi->getLoginState()) {
        event->accept();
        return;
    }
    // Nobody is signed in: the start-up check failed and this window is all
    // there is. End the program, leaving the engine as it is.
    emit sig_daemonRequest(QStringLiteral("zelq-stop daemon"));
    // With a handler installed the call may return, so the event is accepted and the window closes
    // normally. Without one the process ends at once, with no destructors or exit handlers run.
    if (exitHandler()) {
        exitHandler()(0);
        event->accept();
        return;
    }
    ::_exit(0);
}

// Only the engine check is dropped this way. A relay answer from the cloud that arrives after
// closing still fills the table.
void DiagnosisToolDialog::hideEvent(QHideEvent *event)
{
    // Closed (not just minimised by the system): what is still being checked
    // for the page that was shown is of no use any more.
    if (!event->spontaneous())
        ++engineCheckGeneration;
    QDialog::hideEvent(event);
}

void DiagnosisToolDialog::slot_driverFix()
{
    emit sig_daemonRequest(QStringLiteral("sudo kextload /Library/Extensions/tap.kext"));
    // The request is a signal with no reply here, so the checks are repeated after one second to
    // show whether the driver has loaded.
    QTimer::singleShot(1000, this, &DiagnosisToolDialog::on_btn_trayAgain_clicked);
}

void DiagnosisToolDialog::on_btn_open_log_dir_clicked()
{
    QString path = QUtils::getUserDataDir() + QStringLiteral("/Zelqnet.log");
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QTLOG_DEBUG(QStringLiteral("\"%1\"").arg(path));
    SystemOpener::reveal(path);
}

// The shell expands nothing inside single quotes, so only the quote itself needs care: it closes
// the word, adds an escaped quote and opens the word again. The text it's becomes 'it'\''s', and
// an empty text becomes '', still one word.
QString DiagnosisToolDialog::shellQuote(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// A double quote or a line break in the folder name gives an empty path, and
// on_btn_zelq_console_clicked then neither writes nor opens anything.
QString DiagnosisToolDialog::consoleScriptPath(const QString &confDir)
{
    const QString path = confDir + QStringLiteral("/zelqcli");
    if (path.contains(QLatin1Char('"')) || path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r')))
        return QString();
    return path;
}

QString DiagnosisToolDialog::consoleScriptText(const QString &appDir, const QString &userDataDir)
{
    // Both folders are quoted for the shell: the script is shell source, and
    // a folder name may hold anything the file system allows.
    const QString command =
        shellQuote(appDir + QStringLiteral("/zelqcli")) + QStringLiteral(" -d ") + shellQuote(userDataDir);
    // The command goes in with a single arg() call, so a percent sign followed by a digit in a
    // folder name is not taken for another placeholder. With the folders /A and /U the second line
    // reads '/A/zelqcli' -d '/U'.
    return QStringLiteral("#!/bin/sh\n%1").arg(command);
}

void DiagnosisToolDialog::on_btn_zelq_console_clicked()
{
    // Two files share the name zelqcli: the script written into the configuration folder, and the
    // program beside the application that the script starts.
    const QString confDir = zelqControl ? zelqControl->getZelqConfigPath() : QUtils::getUserDataDir() + "/zelq";
    const QString script = consoleScriptPath(confDir);
    if (script.isEmpty())
        return;
    QString text = consoleScriptText(QCoreApplication::applicationDirPath(), QUtils::getUserDataDir());
    QUtils::writeFile(script, text);
    // The user owns the script, so the client makes it executable itself;
    // an administrator chmod would follow whatever the path points to.
    QFile file(script);
    // The execute bits are added to the permissions the file already has. If the write left no
    // file, this step is skipped.
    if (file.exists())
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup |
                            QFileDevice::ExeOther);
    SystemOpener::openDocument(script);
}

// Adding 0.5 and taking the floor rounds halves upwards on both sides of zero: 10.5 gives 11 and
// -10.5 gives -10. Screens left of or above the main one have such negative coordinates.
void DiagnosisToolDialog::mousePressEvent(QMouseEvent *event)
{
    const QPointF global = event->screenPos();
    dragOrigin = QPoint(qFloor(global.x() + 0.5), qFloor(global.y() + 0.5));
    dragging = true;
}

// Moves the window by the pointer's travel since the last event and then makes this position the
// new origin. From an origin of (100, 100), a pointer at (103, 98) shifts the window by (3, -2).
// Without the update the same travel would be added again on the next event.
void DiagnosisToolDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint global = event->globalPos();
    move(pos() + (global - dragOrigin));
    dragOrigin = global;
}

void DiagnosisToolDialog::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event)
    dragging = false;
}

void DiagnosisToolDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // Comes first because it puts the form's own texts back, including the one on the first
        // button; the tables and that button are then set to what the current page needs.
        ui->retranslateUi(this);
        retranslateCheckTable();
        retranslateCloudTable();
        // The first button names what it does on the page shown.
        ui->btn_trayAgain->setText(ui->tabWidget->currentWidget() == ui->tab_basic ? tr("Try Again") : tr("Refresh"));
    } else {
        QDialog::changeEvent(event);
    }
}

// The relay page.

void DiagnosisToolDialog::setupCloudPage()
{
    QTableWidget *table = ui->cloud_table;
    // The columns must exist before retranslateCloudTable sets six labels and widths.
    table->setColumnCount(6);
    // One fixed direction; sorting stays off otherwise, so a refresh writes
    // its rows in answer order.
    connect(table->horizontalHeader(), &QHeaderView::sectionClicked, table,
            [table](int column) { table->sortByColumn(column, Qt::AscendingOrder); });
    table->horizontalHeader()->setFixedHeight(30);
    table->horizontalHeader()->setStyleSheet(QLatin1String(kHeaderSheet));
    table->horizontalHeader()->setHighlightSections(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setDefaultSectionSize(27);
    retranslateCloudTable();

    // The host is a child of the table and lies over its cells, which lets refreshCloudPage centre
    // the spinner freely. That method also takes a non-null host as the sign that the page has
    // been set up.
    spinnerHost = new QWidget(table);
    spinner = new QProgressIndicator(spinnerHost);
    spinner->setFixedSize(40, 40);
}

void DiagnosisToolDialog::fitCloudColumns()
{
    QTableWidget *table = ui->cloud_table;
    // The widths add up to 600. If the header in column 3 needs 100, it lacks 20; when column 0
    // has the most to spare, it goes from 120 to 100 and the sum stays 600.
    int widths[] = {120, 80, 120, 80, 80, 120};
    // A header wider than its column in the platform's font takes what it
    // lacks from the column with the most room to spare, so that the table
    // keeps its width and every header stays whole.
    QHeaderView *header = table->horizontalHeader();
    for (int column = 0; column < 6; ++column) {
        const int lack = header->sectionSizeHint(column) - widths[column];
        if (lack <= 0)
            continue;
        int donor = -1;
        for (int other = 0; other < 6; ++other) {
            const int spare = widths[other] - header->sectionSizeHint(other);
            // A donor must cover the whole lack, so its own header still fits afterwards. On equal
            // room the leftmost column wins. A column widened earlier has nothing to spare and is
            // not picked.
            if (other != column && spare >= lack &&
                (donor < 0 || spare > widths[donor] - header->sectionSizeHint(donor)))
                donor = other;
        }
        widths[column] += lack;
        // With no donor the column still gets its width, and the table grows wider by that amount.
        if (donor >= 0)
            widths[donor] -= lack;
    }
    for (int column = 0; column < 6; ++column)
        table->setColumnWidth(column, widths[column]);
}

void DiagnosisToolDialog::refreshCloudPage()
{
    if (!spinnerHost)
        return;
    const int w = ui->cloud_table->width();
    const int h = ui->cloud_table->height();
    // Centres the 40 by 40 host: a table of 600 by 400 puts its corner at (280, 180). This is
    // worked out on each refresh because the table may have been resized.
    spinnerHost->setGeometry(w / 2 - 20, h / 2 - 20, 40, 40);
    spinner->startAnimation();
    ui->btn_zelq_console->hide();
    ui->btn_trayAgain->setEnabled(true);
    ui->btn_trayAgain->setText(tr("Refresh"));
    // While signed out, neither the engine nor the cloud is asked, and the rows stay as they are.
    if (!cloudApi || !cloudApi->getLoginState())
        return;
    askEngineForTrafficIfRunning();
    cloudApi->getAllProxys2(-1);
}

void DiagnosisToolDialog::askEngineForTrafficIfRunning()
{
    // A newer refresh, or closing the window, makes every check still out of
    // date: its answer is dropped.
    const quint64 check = ++engineCheckGeneration;
    if (!processRunning)
        return;
    // The walk over every process can wait on a process that cannot be read:
    // it runs off the window's thread, and the engine is asked once it is
    // known to run (and the user is still signed in).
    const ProcessCheck running = processRunning;
    auto *watcher = new QFutureWatcher<bool>(this);
    // Connected before setFuture, so even a check that ends at once is noticed. The handler runs
    // in the dialog's thread and schedules the watcher's deletion before any early return.
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, check] {
        watcher->deleteLater();
        if (check != engineCheckGeneration || !watcher->result())
            return;
        // Asked again because the user may have signed out while the processes were being
        // searched.
        if (cloudApi && cloudApi->getLoginState())
            emit sig_zelqRequst(QStringLiteral("getTraffic2"), cloudApi->getCurrentTeamId());
    });
    watcher->setFuture(QtConcurrent::run([running] { return running(QStringLiteral("zelqd")); }));
}

// Fills the relay table from two sources: the cloud gives the name, role and area, the engine the
// latency and version. The two are matched by name, and a relay is shown if both know it and the
// engine can reach it.
void DiagnosisToolDialog::slot_http_finish(const QString &data, bool bRet, const QString &method)
{
    Q_UNUSED(bRet)
    const QJsonDocument doc = QJsonDocument::fromJson(data.toUtf8());
    if (!doc.isObject())
        return;
    if (method != QLatin1String("getAllProxys2"))
        return;
    if (spinner)
        spinner->stopAnimation();
    const QJsonObject answer = doc.object();
    // On any other code the rows of the last good answer stay in the table.
    if (answer.value(QStringLiteral("code")).toInt() != 200)
        return;

    const QJsonArray entries = answer.value(QStringLiteral("data")).toArray();
    QJsonArray relays;
    if (relaySource)
        relays = relaySource();
    else if (zelqControl)
        relays = zelqControl->getOvrList();
    QTableWidget *table = ui->cloud_table;
    int row = 0;
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        const QString labelName = entry.value(QStringLiteral("labelName")).toString();
        QJsonObject relay;
        bool found = false;
        // The first relay with the same name wins, and further ones of that name are ignored.
        for (const QJsonValue &r : relays) {
            if (r.toObject().value(QStringLiteral("name")).toString() == labelName) {
                relay = r.toObject();
                found = true;
                break;
            }
        }
        // A relay the engine does not report has no next hop and is left out.
        if (!found || relay.value(QStringLiteral("reachable")).toInt() <= 0 ||
            relay.value(QStringLiteral("unexthop")).toString().isEmpty())
            continue;
        // Rows are reused and added only when needed. The row number advances for shown relays
        // alone, so skipped entries leave no gaps.
        if (table->rowCount() <= row)
            table->setRowCount(row + 1);
        table->setRowHeight(row, 27);
        const int role = entry.value(QStringLiteral("role")).toInt();
        // Read as a double because toInt() gives 0 for a number outside the int range, which
        // latencyText would show as "--".
        const qint64 rtt = static_cast<qint64>(relay.value(QStringLiteral("rtt")).toDouble());
        table->setItem(row, 0, centredItem(labelName));
        table->setItem(row, 1, centredItem(role == 3 ? QStringLiteral("OVR") : QStringLiteral("OVC")));
        table->setItem(row, 2, centredItem(entry.value(QStringLiteral("area")).toString()));
        table->setItem(row, 3, centredItem(latencyText(rtt)));
        table->setItem(row, 4, centredItem(QString()));
        // The item is placed first and then given its source, so this cell follows a language
        // change while the rest of the row stays as received.
        setTranslated(table->item(row, 4), QT_TR_NOOP("online"));
        table->setItem(row, 5, centredItem(relay.value(QStringLiteral("version")).toString()));
        ++row;
    }
    // Cuts off what a longer earlier answer left behind: after five relays, an answer with three
    // ends at three rows.
    table->setRowCount(row);
    // The icon depends on the cloud's list and not on the rows shown: entries that were all
    // skipped leave the table empty but still clear the icon.
    ui->tabWidget->setTabIcon(ui->tabWidget->indexOf(ui->tab_ovr),
                              entries.isEmpty() ? QIcon(QStringLiteral(":/ico_update.png")) : QIcon());
}
