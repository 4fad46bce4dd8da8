#include "engine/diagnosistool.h"

#include "core/clientconfig.h"
#include "cloud/cloudapi.h"
#include "engine/commandcheck.h"
#include "engine/daemonclient.h"
#include "core/installsettings.h"
#include "cloud/qhttpclient.h"
#include "core/simpleqtlogger.h"
#include "engine/zelqcontrol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaType>

namespace {

bool isDecimal(const QString &text, int maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    // "010" reads as octal to some address parsers; only "0" may start with 0.
    return text.size() == 1 || text.at(0) != QLatin1Char('0');
}

} // namespace

DiagnosisTool::Services DiagnosisTool::defaultServices()
{
    Services s;
    s.portCheck = [](const QString &host, int port) { return QUtils::portCheck(host, port); };
    s.processRunning = [](const QString &name) { return QUtils::checkProcessByName(name.toLocal8Bit().constData()); };
    s.httpGet = [](const QString &url, int timeoutMs, QString &answer) {
        QHttpClient *http = QHttpClient::msSingleton;
        if (!http)
            return false;
        answer.clear();
        http->get(url, answer, timeoutMs);
        return true;
    };
    s.loginState = []() { return CloudApi::msSingleton && CloudApi::msSingleton->getLoginState(); };
    s.currentTeamId = []() { return CloudApi::msSingleton ? CloudApi::msSingleton->getCurrentTeamId() : QString(); };
    s.searchTeamById = [](const QString &id, QJsonObject &answer) {
        return CloudApi::msSingleton ? CloudApi::msSingleton->searchTeamById(id, answer) : -1;
    };
    // The address the engine itself runs with, from its own host file.
    s.ownVirtualIp = []() { return ZelqControl::msSingleton ? ZelqControl::msSingleton->getMyVip() : QString(); };
    s.routeTable = [](QList<ROUTE_INFO> &routes) { QUtils::getRouteTable(routes); };
    return s;
}

DiagnosisTool::DiagnosisTool()
    : QThread(nullptr), services(defaultServices()), programFolder(QCoreApplication::applicationDirPath()),
      driverPaths(DiagnosisPlatform::defaultDriverPaths())
{
    qRegisterMetaType<QList<ROUTE_INFO>>("QList<ROUTE_INFO>");
    daemonClient = DaemonClient::msSingleton;
    zelqControl = ZelqControl::msSingleton;
    if (daemonClient)
        connect(this, SIGNAL(sig_daemonRequest(QString)), daemonClient, SLOT(slot_deamonRequest(QString)));
    if (zelqControl)
        connect(this, SIGNAL(sig_zelqRequst(QString, QVariant)), zelqControl,
                SLOT(slot_zelqRequest(QString, QVariant)));
}

DiagnosisTool::~DiagnosisTool()
{
    // Destroying a thread object whose thread still runs ends the process.
    wait();
}

void DiagnosisTool::setSkipCheckStep(const QList<DIAGNOSIS_SATE> &steps)
{
    skipSteps = steps;
}
void DiagnosisTool::setServices(const Services &s)
{
    services = s;
}
void DiagnosisTool::setProgramFolder(const QString &folder)
{
    programFolder = folder;
}
void DiagnosisTool::setDriverPaths(const DiagnosisPlatform::DriverPaths &paths)
{
    driverPaths = paths;
}
void DiagnosisTool::setStepPause(int ms)
{
    stepPauseMs = ms;
}

bool DiagnosisTool::skipped(DIAGNOSIS_SATE step) const
{
    return (step == DIAGNOSIS_FIREWALL || step == DIAGNOSIS_SERVICE) && skipSteps.contains(step);
}

void DiagnosisTool::pause() const
{
    if (stepPauseMs > 0)
        QThread::msleep(static_cast<unsigned long>(stepPauseMs));
}

void DiagnosisTool::run()
{
    bootstrap_check();
}

void DiagnosisTool::bootstrap_check()
{
    emit sig_diagnosis_stateChanged(DIAGNOSIS_BEGIN, 0);
    pause();
    emit sig_diagnosis_stateChanged(DIAGNOSIS_FILE_FOLDER, checkFileAndFolder());
    pause();
    emit sig_diagnosis_stateChanged(DIAGNOSIS_DRIVER, checkDriver());
    pause();
    emit sig_diagnosis_stateChanged(DIAGNOSIS_FIREWALL, skipped(DIAGNOSIS_FIREWALL) ? 0 : checkFirewall());
    emit sig_diagnosis_stateChanged(DIAGNOSIS_SERVICE, skipped(DIAGNOSIS_SERVICE) ? 0 : checkService());

    if (!zelqControl) {
        // Nobody can say whether the engine runs: there is nothing to route.
        emit sig_diagnosis_stateChanged(DIAGNOSIS_END, 0);
        return;
    }
    // The rest follows on the answer, in the thread that owns this object.
    connect(zelqControl, SIGNAL(sig_tinc_data_return(QString, QVariant)), this,
            SLOT(slot_tinc_data_return(QString, QVariant)));
    emit sig_zelqRequst(QStringLiteral("is_connected"), QVariant());
}

void DiagnosisTool::slot_tinc_data_return(const QString &fun, const QVariant &data)
{
    if (fun != QLatin1String("is_connected") || engineAnswered)
        return;
    // Only the first answer counts. Answers already queued when the
    // connection goes away still arrive, hence the flag.
    engineAnswered = true;
    if (zelqControl)
        disconnect(zelqControl, SIGNAL(sig_tinc_data_return(QString, QVariant)), this,
                   SLOT(slot_tinc_data_return(QString, QVariant)));
    int result = 0;
    if (data.toBool() && services.loginState && services.loginState()) {
        emit sig_diagnosis_stateChanged(DIAGNOSIS_ROUTING_BEGIN, 0);
        result = checkRouting();
        emit sig_diagnosis_stateChanged(DIAGNOSIS_ROUTING, result);
    }
    emit sig_diagnosis_stateChanged(DIAGNOSIS_END, result);
}

int DiagnosisTool::checkFileAndFolder()
{
    // The engine program beside the client, whatever the engine-path setting
    // says: that is where updates install it.
    const QString program = programFolder + QStringLiteral("/zelqd");
    if (!QFileInfo::exists(program)) {
        QTLOG_ERROR(QStringLiteral("[%1] not exist").arg(program));
        return -1;
    }
    if (zelqControl) {
        // The engine the controller starts (the engine-path setting may name
        // another one) runs as root; one that is not root's alone is never
        // started, and that is a fault of the machine's files.
        const QString engine = zelqControl->getZelqdPath();
        QString why;
        if (QFileInfo(engine).isFile() && !ZelqControl::engineProgramTrusted(engine, &why)) {
            QTLOG_ERROR(QStringLiteral("[%1] refused as the engine: %2").arg(engine, why));
            return -1;
        }
        const QString hosts = zelqControl->getZelqConfigPath() + QStringLiteral("/hosts");
        if (!QFileInfo(hosts).isDir())
            QDir().mkdir(hosts);
    }
    return 0;
}

int DiagnosisTool::checkDriver()
{
    return DiagnosisPlatform::probeDriver(driverPaths);
}

int DiagnosisTool::checkFirewall()
{
    const bool accepts = services.portCheck && services.portCheck(QStringLiteral("127.0.0.1"), kEngineControlPort);
    const bool engineRuns = services.processRunning && services.processRunning(QStringLiteral("zelqd"));
    // With the engine running its control port must accept; without it,
    // something else holding the port would keep the engine from starting.
    if (engineRuns)
        return accepts ? 0 : -1;
    return accepts ? -1 : 0;
}

int DiagnosisTool::checkService()
{
    QString host;
    if (ClientConfig *config = ClientConfig::msSingleton)
        host = config->getConfig(QStringLiteral("seed_server")).toString();
    if (host.isEmpty())
        host = InstallSettings::apiHost();
    QString answer;
    if (!services.httpGet ||
        !services.httpGet(QStringLiteral("https://") + host + QStringLiteral("/zelq/info"), kServiceTimeoutMs, answer))
        return 0; // no HTTP client: nothing to probe with
    return answer.isEmpty() ? -1 : 0;
}

bool DiagnosisTool::isRoutableAddress(const QString &text)
{
    return QUtils::isStrictIPv4(text);
}

bool DiagnosisTool::isRoutableSubnet(const QString &text)
{
    const int slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;
    const QString prefix = text.mid(slash + 1);
    return isRoutableAddress(text.left(slash)) && isDecimal(prefix, 2) && prefix.toInt() <= 32;
}

int DiagnosisTool::checkRouting()
{
    QList<ROUTE_INFO> routes;
    if (services.routeTable)
        services.routeTable(routes);

    const QString teamId = services.currentTeamId ? services.currentTeamId() : QString();
    if (teamId.isEmpty())
        return 0;
    QJsonObject answer;
    if (!services.searchTeamById || services.searchTeamById(teamId, answer) != 200)
        return 0;

    // The synchronous lookup carries the members beside "code"; accept them
    // inside "data" as well, where the group lookup of the group list has
    // them.
    QJsonArray members = answer.value(QStringLiteral("members")).toArray();
    if (!answer.contains(QStringLiteral("members")))
        members = answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("members")).toArray();

    // The engine's host file may give the address with its prefix.
    QString ownAddress = services.ownVirtualIp ? services.ownVirtualIp().trimmed() : QString();
    if (ownAddress.endsWith(QLatin1String("/32")))
        ownAddress.chop(3);
    int result = 0;
    for (const QJsonValue &value : members) {
        const QJsonObject member = value.toObject();
        const QString ip = member.value(QStringLiteral("ip")).toString();
        const int memberType = member.value(QStringLiteral("memberType")).toInt(0);
        const int status = member.value(QStringLiteral("status")).toInt(0);
        if (status < 1)
            continue;
        // The machine itself needs no route to its own address, and its own
        // networks must not be sent into the tunnel.
        if (!ownAddress.isEmpty() && ip == ownAddress)
            continue;

        bool present = false;
        for (const ROUTE_INFO &route : qAsConst(routes)) {
            if (QString::fromUtf8(route.destination) == ip) {
                present = true;
                break;
            }
        }
        if (present)
            continue;

        result = -1;
        if (!CommandCheck::checkIPv4(ip, QStringLiteral("a member's route")))
            continue;
        emit sig_daemonRequest(DiagnosisPlatform::hostRouteCommand(ip));

        if (memberType != 0 && memberType != -1)
            continue;
        const QJsonArray lans = member.value(QStringLiteral("lan_info")).toArray();
        for (const QJsonValue &lan : lans) {
            const QString subnet = lan.toObject().value(QStringLiteral("lan_subnet")).toString();
            if (isRoutableSubnet(subnet))
                emit sig_daemonRequest(DiagnosisPlatform::networkRouteCommand(subnet, ip));
            else
                QTLOG_ERROR(
                    QStringLiteral("refused a member's network route: %1 is no a.b.c.d/n subnet")
                        .arg(QString::fromUtf8(QJsonDocument(QJsonArray{subnet}).toJson(QJsonDocument::Compact))));
        }
    }
    return result;
}
