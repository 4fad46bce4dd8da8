#ifndef SIGNINSTEPS_H
#define SIGNINSTEPS_H

#include <QString>
#include <QStringList>

// The decisions the window takes on the cloud's answers to the sign-in road
// (key report, joining a group) and on the engine's connect and disconnect
// results, apart from the widgets and timers that carry them out.
namespace SignInSteps {

// The text of a cloud error code for the join-error box (not translated).
QString errorCodeText(int code);

// The sign-in's outcome for a login request that failed in transport (the
// HTTP client's failure text as data): 99, the network-error text, when the
// network failed (no answer within the request's time-outs, or a connection,
// TLS or proxy failure), -1 otherwise (an HTTP error of the server).
constexpr int kNetworkFailure = 99;
int loginTransportFailure(const QString &data);

// The key report's answer. code is the answer's "code", or -1 when there was
// no readable answer (a transport failure or a body that is no JSON object),
// which is retried and counted like 500.
struct KeyReportStep {
    int failures = 0;             // failed reports in a row after this answer
    bool saveAccountFile = false; // 200: write the engine's account file again
    bool startEngine = false;     // 200, or the fifth failure in a row
    bool regenerateKeys = false;  // 491: a new key pair before the retry
    bool retry = false;           // report again after kKeyReportRetryMs
};
constexpr int kKeyReportRetryMs = 1000;
KeyReportStep keyReportAnswer(int code, int failuresBefore);

// The answer to joining a group. 918 and 931 ("already joined") go on as 200
// does, so the machine syncs and connects.
struct JoinStep {
    bool sendSync = false;   // "sync_zelq" to the engine; its "sync" answer connects
    bool connecting = false; // clear the details, state 2, relay index 0
    bool failed = false;     // state 0, spinner off, bar painted 0
    bool showError = false;  // the error box with errorCodeText(code)
};
JoinStep joinAnswer(bool bRet, int code);

// The engine's answer to "connect_zelq" or "disconnect_zelq".
struct EngineStep {
    int connectionState = -1;  // the state to store, -1: as it is; then the stored state is painted
    bool retry = false;        // send the request again after kEngineRetryMs with the same group id
    bool connected = false;    // connect -3: online view, report_connect, group details, refresh
    bool disconnected = false; // disconnect -3: offline view, report_disconnect
    // Back to connected after a failed or given-up disconnect: the connect
    // check and the traffic timer run again, so a later link loss is seen.
    bool restartMonitoring = false;
};
constexpr int kEngineRetryMs = 1000;
constexpr int kEngineRetryLimit = 30;
constexpr int kSyncConnectDelayMs = 1500;
// retryAllowed: the retry budget of this group id is not used up (see
// RetryBudget). A busy engine (-34) on connect is always retried, as before;
// a used-up budget ends like an unknown code (connect: disconnected,
// disconnect: back to connected).
EngineStep connectAnswer(int code, bool retryAllowed);
EngineStep disconnectAnswer(int code, bool retryAllowed);

// Retries of one request for one group id, at most limit in a row. A new
// group id starts a new count.
class RetryBudget
{
public:
    explicit RetryBudget(int limit = kEngineRetryLimit) : limit(limit) {}
    // Whether one more retry for groupId may go out; counts it when so.
    bool take(const QString &groupId);
    void reset();
    int used() const { return count; }

private:
    int limit;
    int count = 0;
    QString group;
};

// The window's connect attempts. One begins with a press of Connect and ends
// with its Cancel, a Disconnect, another group opened or the sign-out. The
// delayed steps of a connect (the join answer, the connect after "sync", the
// retry after a busy engine) carry the number of the attempt their request
// went out for and act only while that attempt is still the live one. The
// stored connection state cannot tell: a traffic reply or the group's details
// may set it to 0 while the connect is still on its way.
class ConnectAttempts
{
public:
    // A new attempt for groupId; its number, never 0.
    int begin(const QString &groupId);
    // The live attempt ends; its steps still on their way drop.
    void end();
    // The live attempt's number, 0 when none.
    int live() const { return liveNumber; }
    // Whether a step of `attempt` acts: it is the live attempt, and its group
    // is still the one open.
    bool stillLive(int attempt, const QString &currentGroupId) const;

private:
    int lastNumber = 0;
    int liveNumber = 0;
    QString group;
};

// The engine request of the live connect attempt whose answer takes the
// road on: "sync_zelq" (answered "sync") or "connect_zelq" (answered
// "connect"). The engine controller passes over a request that it cannot
// deliver (the engine is still starting, or its control port cannot be
// reached) without any answer, and then nothing would ever move the attempt
// on: the bar would show "Connecting ..." for good, even with the relay link
// up. The controller handles the window's requests one after another and
// answers every "is_connected" check itself, so once it has answered
// kChecksAfterRequest checks that the window asked after the awaited
// request, with the engine running, and that request's answer has still not
// come, the request is lost and goes again. A request lost kLostRequestLimit
// times in a row ends the attempt as not connected.
constexpr int kChecksAfterRequest = 2;
constexpr int kLostRequestLimit = 5;
class AwaitedAnswer
{
public:
    enum Request { None, Sync, Connect };
    enum Verdict { Wait, SendAgain, GiveUp };

    // The window asked "is_connected". Checks asked before the awaited
    // request are answered before it is handled and prove nothing.
    void checkSent();
    // request went out; its answer is awaited (a newer request replaces an
    // older one).
    void sent(Request request);
    // An answer of that kind came: nothing is awaited any more.
    void answered(Request request);
    // The attempt ended.
    void clear();
    Request awaited() const { return waiting; }
    // The controller answered an "is_connected" check: the engine runs or
    // not. Only checks that found it running count, since a controller that
    // cannot find the engine passes over every request anyway. After
    // SendAgain the window sends awaited() again and calls sent(); after
    // GiveUp nothing is awaited.
    Verdict engineChecked(bool running);

private:
    Request waiting = None;
    int checksInFlight = 0; // asked, not yet answered
    int checksAhead = 0;    // of those, asked before the awaited request
    int checksAfter = 0;
    int lostInARow = 0;
};

// Requests of one kind on their way to the cloud. Their answers do not say
// which request they belong to, and answers of requests in flight together
// need not come in the order they were sent (nested exchanges answer
// innermost first); so only the answer that leaves none on its way speaks
// for the latest request.
class RequestsInFlight
{
public:
    void sent() { ++count; }
    // One answer came; true when no request is on its way any more.
    bool answered();
    int pending() const { return count; }

private:
    int count = 0;
};

// The helper-daemon command lines that let the client rewrite the engine's
// reconnect file: the client's user (uid) becomes its owner and the mode 0644,
// readable by the engine and by no one else writable. Nothing when the path
// cannot stand in a command line or is a symbolic link (a link would hand the
// mode and owner of another file over); the lines themselves change no file a
// link planted later points to.
QStringList connectFileCommands(const QString &path, uint uid);

} // namespace SignInSteps

#endif // SIGNINSTEPS_H
