#ifndef ENGINESIM_H
#define ENGINESIM_H

// Steering the stand-in engine (tools/zelqd) from tests: its knob file, its
// control channel, the pid file it writes and the log of the lines it got.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace EngineSim {

struct PidFile {
    bool ok = false; // five words, numeric pid and port
    qint64 pid = 0;
    QString cookie;
    quint16 port = 0;
    QStringList words;
    QByteArray text;
};

// The arguments of the client's launch line for a configuration folder, as
// the helper daemon splits it: -c DIR --pidfile=DIR/zelq.pid -D -d 2.
QStringList launchArguments(const QString &confDir);

// Writes sim.json (the knobs read at start) into the configuration folder.
bool writeSimJson(const QString &confDir, const QJsonObject &knobs);

// Writes a user_info.conf naming the machine's client id, as the client does
// after sign-in; the engine finds its own member of the world by it.
bool writeUserInfo(const QString &confDir, const QString &mac);

PidFile readPidFile(const QString &path);
// Waits (bounded, with the event loop running) until the pid file is there
// and complete; with a pid, until it is that process's (a crashed engine
// leaves its pid file behind).
PidFile waitForPidFile(const QString &path, int timeoutMs = 30000, qint64 pid = 0);

// Sends one command over the control channel and returns the engine's
// answer; an empty object when the engine could not be reached in time.
QJsonObject command(const QString &confDir, const QJsonObject &cmd, int timeoutMs = 30000);

// Every line the engine received from clients, in order (sim-requests.log).
QStringList requests(const QString &confDir);
// Waits until the log holds the line (exactly), bounded.
bool waitForRequest(const QString &confDir, const QString &line, int timeoutMs = 30000);

// The argv the engine was started with (sim-argv.json).
QStringList launchedArgv(const QString &confDir);

// True while a process of that pid runs the stand-in engine.
bool isEngineProcess(qint64 pid);
// Kills the engine named by the folder's pid file (only when that pid runs
// the stand-in) and waits, bounded, until it is gone. For the clean-up of
// tests that had the engine started by someone else, such as the daemon.
bool killEngine(const QString &confDir, int timeoutMs = 30000);

} // namespace EngineSim

#endif // ENGINESIM_H
