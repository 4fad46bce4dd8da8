#ifndef DIAGNOSISTOOL_H
#define DIAGNOSISTOOL_H

#include "engine/diagnosisplatform.h"
#include "core/qutils.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QThread>
#include <QVariant>

#include <functional>

class DaemonClient;
class ZelqControl;

// Diagnosis steps, reported with a result code: 0 success, -1 failure, for
// the driver step also -2 (installed but not loaded). Skipped steps report 0.
enum DIAGNOSIS_SATE {
    DIAGNOSIS_BEGIN = 0,
    DIAGNOSIS_FILE_FOLDER = 1,
    DIAGNOSIS_DRIVER = 2,
    DIAGNOSIS_FIREWALL = 3,
    DIAGNOSIS_SERVICE = 4,
    DIAGNOSIS_ROUTING_BEGIN = 5,
    DIAGNOSIS_ROUTING = 6,
    DIAGNOSIS_END = 7,
};

// One diagnosis run of the machine. Steps 0 to 4 run on the tool's own
// thread; the thread then asks the engine controller whether the engine runs,
// and steps 5 to 7 (the route check and repair) follow on the thread that owns
// the tool when the answer arrives. Each tool runs once.
class DiagnosisTool : public QThread
{
    Q_OBJECT
public:
    // What the checks ask of the rest of the client and of the system. The
    // defaults reach the real services; tests put their own in place before
    // the run starts.
    struct Services {
        // TCP probe of host:port.
        std::function<bool(const QString &host, int port)> portCheck;
        // Whether a process of exactly this program name runs.
        std::function<bool(const QString &name)> processRunning;
        // Synchronous GET in the calling thread through the HTTP client;
        // false when there is no HTTP client. answer stays empty when nothing
        // came back in time or the exchange failed.
        std::function<bool(const QString &url, int timeoutMs, QString &answer)> httpGet;
        // Whether a user is signed in to the cloud.
        std::function<bool()> loginState;
        // The group the client is in, empty for none.
        std::function<QString()> currentTeamId;
        // Synchronous group lookup: fills answer, returns the answer's code.
        std::function<int(const QString &id, QJsonObject &answer)> searchTeamById;
        // The machine's own virtual IP as the engine reports it.
        std::function<QString()> ownVirtualIp;
        // IPv4 routes through the engine's interface.
        std::function<void(QList<ROUTE_INFO> &routes)> routeTable;
    };
    static Services defaultServices();

    DiagnosisTool();
    ~DiagnosisTool() override;

    // Steps reported without being run. Only the firewall and the cloud step
    // can be skipped; other numbers have no effect.
    void setSkipCheckStep(const QList<DIAGNOSIS_SATE> &steps);

    void setServices(const Services &services);
    // The folder that holds the engine program; the client's own by default.
    void setProgramFolder(const QString &folder);
    void setDriverPaths(const DiagnosisPlatform::DriverPaths &paths);
    // Pause after steps 0, 1 and 2; 500 ms by default.
    void setStepPause(int ms);

    int checkFileAndFolder();
    int checkDriver();
    int checkFirewall();
    int checkService();
    int checkRouting();

    // Whether text may stand in a route command as an address: a strict
    // dotted IPv4 address (four decimal parts 0-255, no leading zeros).
    static bool isRoutableAddress(const QString &text);
    // The same for a subnet: such an address, "/" and a prefix length 0-32.
    static bool isRoutableSubnet(const QString &text);

    static constexpr int kEngineControlPort = 50069;
    static constexpr int kServiceTimeoutMs = 60000;

signals:
    void sig_diagnosis_stateChanged(int state, int result);
    void sig_daemonRequest(const QString &msg);
    void sig_zelqRequst(const QString &fun, const QVariant &params);

public slots:
    void slot_tinc_data_return(const QString &fun, const QVariant &data);

protected:
    void run() override;

private:
    void bootstrap_check();
    bool skipped(DIAGNOSIS_SATE step) const;
    void pause() const;

    QList<DIAGNOSIS_SATE> skipSteps;
    DaemonClient *daemonClient;
    ZelqControl *zelqControl;

    Services services;
    QString programFolder;
    DiagnosisPlatform::DriverPaths driverPaths;
    int stepPauseMs = 500;
    bool engineAnswered = false;
};

#endif // DIAGNOSISTOOL_H
