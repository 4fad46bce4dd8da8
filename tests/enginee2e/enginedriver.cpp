// zelq-enginedriver: the client's engine control in a process of its own.
// Placed in a program folder as Zelqnet, it is the client ZelqDaemon accepts,
// and it builds what the main window builds, in the same order: the settings
// store, DaemonClient, and ZelqControl moved onto a thread of its own.
//
// Options (before anything is built):
//   --timings JSON         members of ZelqControl::Timings to change
//   --daemon-timings JSON  check, connect, disconnect, reconnectPause,
//                          reconnectTimeout, resend, start (DaemonClient, ms)
//   --process-view DIR     the process checks of the client look at DIR, which
//                          mirrors the processes of this program folder only
//                          (engines and daemons of other runs stay unseen)
//
// Standard input, one JSON object per line:
//   {"fun": NAME, "params": VALUE}  sent to the controller as the main window
//                                   sends its requests (queued, into its thread)
//   {"cmd": "startDaemon"}          DaemonClient::startDaemon()
//   {"cmd": "prepareEngine"}        the key pair and zelqcli init, as at sign-in
//   {"cmd": "info"}                 "@info {...}": own name, address, zelq.connect,
//                                   the pid file as this process reads it, relays
//   {"cmd": "setVPNServer", "servers": [..]}
//   {"cmd": "setCurrentGroupId", "id": ".."}
//   {"cmd": "advanceClock", "ms": N} the controller's clock jumps ahead (throttles)
//   {"cmd": "update", "login": BOOL}  builds the HTTP client, the cloud API
//                                   (seed_server already set) and UpdateDialog
//                                   as the main window does, with short waits;
//                                   the sign-in state as given
//   {"cmd": "checkUpdate"}          UpdateDialog::slot_checkUpdate()
//   {"cmd": "setting", "key": K[, "value": V]}  sets K when V is given; then
//                                   "@setting {"key":K,"value":..}" from the settings store
//   {"cmd": "quit"}
// Every command answers "@done <cmd>". Standard output also carries
//   @reply {"fun":..,"data":..,"type":..}  each sig_tinc_data_return, in order
//   @daemon "<line>"                       each command line for the daemon
//   @connected                             DaemonClient::sig_deamonConnected
//   @update "<line>"                       each command line of UpdateDialog for the daemon
//   @checked true|false busy|idle          each release answer UpdateDialog acted on, and
//                                          whether a download or installation runs after it
//   @downloaded true|false, @installed true|false   UpdateDialog's download and install ends
#include "cloud/cloudapi.h"
#include "cloud/qhttpclient.h"
#include "core/clientconfig.h"
#include "core/qutils.h"
#include "engine/daemonclient.h"
#include "engine/zelqcontrol.h"
#include "ui/dialogs/updatedialog.h"

#include "processmirror.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

void report(const QByteArray &text)
{
    std::fprintf(stdout, "%s\n", text.constData());
    std::fflush(stdout);
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject parseObject(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The main window's side of the request signal.
class Requester : public QObject
{
    Q_OBJECT
signals:
    void sig_zelqRequst(QString fun, QVariant params);
};

void applyTimings(ZelqControl::Timings &t, const QJsonObject &o)
{
    const auto take = [&o](const char *key, int &field) {
        if (o.contains(QLatin1String(key)))
            field = o.value(QLatin1String(key)).toInt();
    };
    take("startSettleMs", t.startSettleMs);
    take("checkIntervalMs", t.checkIntervalMs);
    take("pidFileWaitMs", t.pidFileWaitMs);
    take("stopPauseMs", t.stopPauseMs);
    take("stopCheckMs", t.stopCheckMs);
    take("killPauseMs", t.killPauseMs);
    take("restartDelayMs", t.restartDelayMs);
    take("connectWaitMs", t.connectWaitMs);
    take("answerWaitMs", t.answerWaitMs);
    take("versionWaitMs", t.versionWaitMs);
}

void applyDaemonTimings(DaemonClient *client, const QJsonObject &o)
{
    const auto value = [&o](const char *key) { return o.value(QLatin1String(key)).toInt(); };
    if (o.contains(QLatin1String("check")))
        client->setCheckInterval(value("check"));
    if (o.contains(QLatin1String("connect")))
        client->setConnectTimeout(value("connect"));
    if (o.contains(QLatin1String("disconnect")))
        client->setDisconnectTimeout(value("disconnect"));
    if (o.contains(QLatin1String("reconnectPause")))
        client->setReconnectPause(value("reconnectPause"));
    if (o.contains(QLatin1String("reconnectTimeout")))
        client->setReconnectTimeout(value("reconnectTimeout"));
    if (o.contains(QLatin1String("resend")))
        client->setResendPause(value("resend"));
    if (o.contains(QLatin1String("start")))
        client->setStartPause(value("start"));
}

} // namespace

int main(int argc, char *argv[])
{
    // A QApplication: the update dialog is a widget (offscreen in the tests).
    QApplication app(argc, argv);

    QJsonObject timingOptions;
    QJsonObject daemonTimingOptions;
    QString processView;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--timings"))
            timingOptions = parseObject(args.at(i + 1));
        else if (args.at(i) == QLatin1String("--daemon-timings"))
            daemonTimingOptions = parseObject(args.at(i + 1));
        else if (args.at(i) == QLatin1String("--process-view"))
            processView = args.at(i + 1);
    }

    std::unique_ptr<ProcessMirror> mirror;
    if (!processView.isEmpty()) {
        mirror =
            std::make_unique<ProcessMirror>(processView, QFileInfo(QCoreApplication::applicationFilePath()).path());
        mirror->start();
    }

    // The order of the main window.
    ClientConfig config;
    auto *daemon = new DaemonClient;
    applyDaemonTimings(daemon, daemonTimingOptions);
    QObject::connect(daemon, &DaemonClient::sig_deamonConnected, [] { report("@connected"); });

    auto *control = new ZelqControl;
    ZelqControl::Timings timings = control->timings();
    applyTimings(timings, timingOptions);
    control->setTimings(timings);
    // Throttles count whole seconds of this clock; the test moves it ahead
    // instead of waiting them out.
    std::atomic<qint64> clockOffset{0};
    QElapsedTimer monotonic;
    monotonic.start();
    control->setClock([&clockOffset, &monotonic] { return monotonic.elapsed() + clockOffset.load(); });

    auto *zelqThread = new QThread;
    control->moveToThread(zelqThread);
    QObject::connect(zelqThread, &QThread::finished, zelqThread, &QObject::deleteLater);
    QObject::connect(zelqThread, &QThread::finished, control, &QObject::deleteLater);
    Requester window;
    QObject::connect(control, &ZelqControl::sig_tinc_data_return, &window, [](QString fun, QVariant data) {
        const QJsonObject reply{{QStringLiteral("fun"), fun},
                                {QStringLiteral("data"), QJsonValue::fromVariant(data)},
                                {QStringLiteral("type"), QString::fromLatin1(data.typeName())}};
        report("@reply " + compact(reply));
    });
    QObject::connect(control, &ZelqControl::sig_daemonRequest, &window, [](const QString &line) {
        report("@daemon " + QJsonDocument(QJsonArray{line}).toJson(QJsonDocument::Compact));
    });
    QObject::connect(&window, &Requester::sig_zelqRequst, control, &ZelqControl::slot_zelqRequest);
    zelqThread->start();

    QHttpClient *http = nullptr;
    CloudApi *api = nullptr;
    UpdateDialog *update = nullptr;
    const auto finish = [&] {
        delete update;
        update = nullptr;
        delete api;
        api = nullptr;
        delete http;
        http = nullptr;
        zelqThread->quit();
        zelqThread->wait(10000);
        delete daemon;
        daemon = nullptr;
        if (mirror)
            mirror->stop();
    };

    QByteArray pending;
    bool done = false;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input.setEnabled(false);
            if (!done) {
                done = true;
                finish();
            }
            app.quit();
            return;
        }
        pending.append(buf, int(n));
        int lf;
        while (!done && (lf = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(lf);
            pending.remove(0, lf + 1);
            const QJsonObject request = QJsonDocument::fromJson(line).object();
            if (request.contains(QLatin1String("fun"))) {
                emit window.sig_zelqRequst(request.value(QLatin1String("fun")).toString(),
                                           request.value(QLatin1String("params")).toVariant());
                continue;
            }
            const QString cmd = request.value(QLatin1String("cmd")).toString();
            if (cmd == QLatin1String("startDaemon")) {
                daemon->startDaemon();
            } else if (cmd == QLatin1String("prepareEngine")) {
                // As the main window does at sign-in, in its own thread.
                const QString dir = control->getZelqConfigPath();
                const bool keys = control->rsa_keygen(dir.toUtf8().constData(), 2048, false);
                control->initZelqConf();
                report("@prepared " + compact({{QStringLiteral("keys"), keys}, {QStringLiteral("confDir"), dir}}));
            } else if (cmd == QLatin1String("info")) {
                const QString pidFile = ZelqControl::engineFolder() + QStringLiteral("/zelq.pid");
                QString pidText;
                const bool pidRead = QUtils::readFile(pidFile, pidText);
                const QString name = control->getConfValue(QStringLiteral("Name"));
                QJsonObject info{
                    {QStringLiteral("name"), name},
                    {QStringLiteral("mySelf"), control->getMySelf()},
                    {QStringLiteral("vip"), control->getMyVip()},
                    {QStringLiteral("connect"), QJsonArray::fromStringList(control->getLocalZelqConnect())},
                    {QStringLiteral("pidFileRead"), pidRead},
                    {QStringLiteral("pidFile"), pidText},
                    {QStringLiteral("ovrList"), control->getOvrList()}};
                report("@info " + compact(info));
            } else if (cmd == QLatin1String("setVPNServer")) {
                QStringList servers;
                for (const QJsonValue &v : request.value(QLatin1String("servers")).toArray())
                    servers << v.toString();
                control->setVPNServer(servers);
            } else if (cmd == QLatin1String("setCurrentGroupId")) {
                control->setCurrentGroupId(request.value(QLatin1String("id")).toString());
            } else if (cmd == QLatin1String("update") && !update) {
                http = new QHttpClient;
                api = new CloudApi;
                api->setLoginState(request.value(QLatin1String("login")).toBool());
                update = new UpdateDialog;
                UpdateDialog::Timings t;
                t.stopPollMs = 300;
                t.installPauseMs = 100;
                t.startDelayMs = 100;
                t.daemonStepWaitMs = 10000;
                t.pollMs = 50;
                t.versionWaitMs = 5000;
                t.engineStartWaitMs = 8000;
                t.engineSettleMs = 1500;
                update->setTimings(t);
                QObject::connect(update, &UpdateDialog::sig_updateVersion, &window, [update](bool isNew) {
                    report(QByteArray("@checked ") + (isNew ? "true" : "false") +
                           (update->isBusy() ? " busy" : " idle"));
                });
                QObject::connect(update, &UpdateDialog::sig_daemonRequest, &window, [](const QString &line) {
                    report("@update " + QJsonDocument(QJsonArray{line}).toJson(QJsonDocument::Compact));
                });
                QObject::connect(update, &UpdateDialog::sig_downloadFinished, &window,
                                 [](bool ok) { report(ok ? "@downloaded true" : "@downloaded false"); });
                QObject::connect(update, &UpdateDialog::sig_installFinished, &window,
                                 [](bool ok) { report(ok ? "@installed true" : "@installed false"); });
            } else if (cmd == QLatin1String("checkUpdate") && update) {
                update->slot_checkUpdate();
            } else if (cmd == QLatin1String("setting")) {
                const QString key = request.value(QLatin1String("key")).toString();
                if (request.contains(QLatin1String("value")))
                    config.setConfig(key, request.value(QLatin1String("value")).toString());
                report("@setting " + compact({{QStringLiteral("key"), key},
                                              {QStringLiteral("value"), config.getConfig(key).toString()}}));
            } else if (cmd == QLatin1String("advanceClock")) {
                clockOffset += qint64(request.value(QLatin1String("ms")).toDouble());
            } else if (cmd == QLatin1String("quit")) {
                done = true;
                finish();
                report("@done quit");
                app.quit();
                return;
            }
            report("@done " + cmd.toUtf8());
        }
    });
    const int rc = app.exec();
    if (!done)
        finish();
    return rc;
}

#include "enginedriver.moc"
