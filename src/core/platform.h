#ifndef PLATFORM_H
#define PLATFORM_H

#include "core/qutils.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class QProcess;

// The few places where the client asks the operating system something. The
// macOS forms are text that tools print (ioreg, netstat, ps); their parsers are
// plain functions so they can be checked anywhere. On Linux the same answers
// come from /etc/machine-id and /proc, rendered into the macOS text where a
// parser already exists, so both systems share one reading of it.
class Platform
{
public:
    // One network interface as the MAC address selection sees it.
    struct NetInterface {
        QString name;
        QString humanReadableName;
        int type = 0;
        bool up = false;
        bool running = false;
        bool loopback = false;
        QString hardwareAddress; // upper-case pairs separated by ':'
    };

    // The folder that holds the client's own data (not created here).
    static QString userDataLocation();

    // Machine identity. machineUuidText() is what
    // "ioreg -rd1 -c IOPlatformExpertDevice | grep IOPlatformUUID" prints;
    // parseMachineUuid() reads the UUID from that text.
    static QByteArray machineUuidText();
    static QString parseMachineUuid(const QByteArray &output);
    // The ioreg line for a systemd/D-Bus machine id (32 hexadecimal digits);
    // empty when the id is not of that form.
    static QByteArray renderMachineUuidLine(const QByteArray &machineId);

    // IPv4 routes. routeTableText() is what "netstat -nr" prints; the parser
    // keeps the rows through the engine's interface feth0.
    static QByteArray routeTableText();
    static QList<ROUTE_INFO> parseRouteTable(const QByteArray &text);
    // /proc/net/route rendered as netstat's IPv4 section (seven-column
    // layout). ifIndex names the interface number behind "link#"; by default
    // the system's own.
    static QByteArray renderRouteTable(const QByteArray &procNetRoute,
                                       const std::function<unsigned(const QByteArray &)> &ifIndex = {});

    // The processes of this installation called `name`: root's, whose
    // executable is exactly folder/name. On Linux from /proc (PID/exe, the
    // owner of PID); a process whose executable cannot be read counts for
    // nothing, whatever name it gives itself, and zombies do not count. On
    // macOS from "/bin/ps -axo pid=,uid=,ruid=,comm=" (psOutputProcessIds):
    // a process whose effective and real user are both root and whose path
    // is exactly folder/name.
    static QList<qint64> installedProcessIds(const QString &folder, const QString &name);
    static QList<qint64> psOutputProcessIds(const QByteArray &psOutput, const QString &folder, const QString &name);
    // The program folder those checks look in: the application's own folder
    // unless one was set (tests).
    static QString programFolder();
    static void setProgramFolder(const QString &path);
    // Whether such a process of the program folder runs.
    static bool processRunning(const QString &name);
    // Lines of "ps -axo comm=" (one executable path per line).
    static bool psOutputHasProcess(const QByteArray &psOutput, const QString &name);
    // The id of such a process (the first one found), 0 when none runs. The
    // macOS form reads "ps -axo pid=,comm=", whose lines psOutputProcessId
    // reads; the Linux form scans /proc as processRunning does.
    static qint64 processId(const QString &name);
    static qint64 psOutputProcessId(const QByteArray &psOutput, const QString &name);

    // Whether a process runs whose command line holds `word` as a whole word:
    // not preceded or followed by a letter, digit or "_" (as grep -w reads a
    // word). The installer of the client is found this way, by the package
    // it was opened with. On Linux the command lines come from
    // /proc/PID/cmdline (arguments joined by blanks), on macOS from
    // "ps -axo command="; the client's own process does not count.
    static bool processWithWordRunning(const QString &word);
    static bool lineHasWord(const QByteArray &line, const QByteArray &word);

    // Hands a file to the desktop, as a double click would (the installer
    // for a package): "open PATH" on macOS, "xdg-open PATH" elsewhere, with
    // the path as one argument and no shell. Returns at once: the opener is
    // waited for on Qt's pool (5 s to start, 30 s to end, then it is
    // killed), and `then` is called on context's thread with true when it
    // ran and ended with 0; never once context is gone. Tests replace the
    // opener so that nothing really opens: a replacement is called on the
    // caller's thread, its answer comes to `then` queued all the same.
    using FileOpener = std::function<bool(const QString &path)>;
    static void openFile(const QString &path, QObject *context, std::function<void(bool opened)> then);
    static void setFileOpener(FileOpener opener);

    // Position in the list of the interface that gives the MAC address for an
    // index: the index-th (counted from 0, a negative index counts as 0) of
    // those that are up, running, not a loopback and have no "Virtual" in
    // their name, in any letter case; -1 when there is none.
    static int selectInterface(const QList<NetInterface> &interfaces, int index);

    // The user that owns the other end of one of our loopback TCP
    // connections: the socket 127.0.0.1:peerPort whose other end is our
    // 127.0.0.1:ownPort. On Linux the uid column of its row in /proc/net/tcp
    // (or an IPv4-mapped row of tcp6), which is the user whose process made
    // the socket (for an accepted connection: the listener's); on macOS the
    // owner of the processes that lsof lists with that socket. -1 when it
    // cannot be told.
    static qint64 loopbackPeerOwner(quint16 ownPort, quint16 peerPort);
    // Linux: tables in the form of /proc/net/tcp that loopbackPeerOwner
    // reads before the system's own (benchmarks, to measure a machine with
    // a large socket table). Empty by default.
    static void setExtraSocketTables(const QStringList &paths);
    // The uid of the established row whose local end is 127.0.0.1:rowLocal
    // and remote end 127.0.0.1:rowRemote in a socket table; -1 when none.
    static qint64 tcpTableOwner(const QByteArray &table, quint16 rowLocal, quint16 rowRemote);
    // The same from "lsof -nP -w -iTCP:PORT -F pun": the one user of every
    // process with the file 127.0.0.1:rowLocal->127.0.0.1:rowRemote; -1 when
    // none lists it, one has no user field or they differ.
    static qint64 lsofSocketOwner(const QByteArray &output, quint16 rowLocal, quint16 rowRemote);

    // The process's file-creation mask, read without changing it where the
    // system allows.
    static unsigned fileCreationMask();

    // Runs a program without a shell and returns its standard output.
    // timeoutMs bounds the whole call, the start included: a program still
    // running then is killed and what it printed so far is returned.
    static QByteArray runCommand(const QString &program, const QStringList &arguments, int timeoutMs);
    // The same on a process object of the caller's (a test's, whose start
    // takes its time).
    static QByteArray runProcess(QProcess &process, const QString &program, const QStringList &arguments,
                                 int timeoutMs);

    // Where the Linux forms read from. Tests point them at fixtures; an empty
    // path restores the system's own.
    static QString machineIdPath();
    static void setMachineIdPath(const QString &path);
    static QString procNetRoutePath();
    static void setProcNetRoutePath(const QString &path);
    static QString procRoot();
    static void setProcRoot(const QString &path);
};

#endif // PLATFORM_H
