#ifndef ENGINEREPORTS_H
#define ENGINEREPORTS_H

#include <QJsonArray>
#include <QString>
#include <QVariant>

// How the window reads the engine controller's start and stop reports and
// its group list, apart from what it then does with its widgets and timers.
namespace EngineReports {

// A "start" report the window acts on: data 0 (the controller's own report
// after launching the engine), or data that does not read as an integer. A
// start that failed carries another number and is passed over.
bool startCounts(const QVariant &data);

// A "stop" report: the first one (0) only stops the monitoring; the final one
// (1 or 2, the engine is gone) also ends a Quit or a sign-out in progress.
struct StopStep {
    bool final = false;         // data read as an integer above 0
    bool endProcess = false;    // final while quitting: kill the daemon, end the process
    bool showLoginPage = false; // final while signing out (and not quitting)
};
StopStep stopReport(const QVariant &data, bool quitting, bool signingOut);

// The engine's group list of a "zelqlist_json" reply. ok is false when the
// text does not parse; a document that is no array gives an empty list.
QJsonArray parseEngineGroups(const QString &json, bool *ok);

} // namespace EngineReports

#endif // ENGINEREPORTS_H
