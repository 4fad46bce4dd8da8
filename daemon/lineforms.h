#ifndef LINEFORMS_H
#define LINEFORMS_H

#include <QString>
#include <QStringList>

// The command lines the daemon will run, and nothing else. Every line the
// client sends has one of the forms below; the daemon checks each word of it
// here, before anything is started, because it runs the line as root.
//
// The forms (words after the daemon's own splitting; A a dotted IPv4
// address, S a.b.c.d/n, APP the daemon's own program folder, P zelqd or
// zelqcli, UID a decimal user id, DIR an absolute folder):
//
//   engine start    "APP/zelqd" -c "DIR" --pidfile="DIR/zelq.pid" -D -d 2
//                   (DIR the served user's engine folder, ENGINE/UID)
//   configuration   zelq-config "DIR"  (DIR the client's own folder)
//   stop            zelq-stop engine | zelq-stop daemon  (this installation's
//                   engine and this daemon, by the pids it knows; never by
//                   name across the machine)
//   interfaces      Linux: ip link delete feth0|feth5000
//                   macOS: /sbin/ifconfig feth0|feth5000 destroy
//   routes (Linux)  ip route replace|del A/32 dev feth0
//                   ip route replace|del S via A dev feth0
//                   (S of a replace at least kShortestPrefix long)
//                   ip addr replace A/32 dev feth0, ip link set feth0 up
//   routes (macOS)  route add -net A -netmask 255.255.255.255 -interface feth0 -iface -cloning
//                   route -nv add S -gateway A (S at least kShortestPrefix long),
//                   route -nv delete -net A,
//                   route -nv delete S -gateway A,
//                   ifconfig feth0 A netmask 255.255.255.255, ifconfig feth0 up
//   engine files    zelq-own UID 600 "DIR/zelq.pid" | zelq-own UID 644 "DIR/zelq.connect"
//                   (DIR the served user's engine folder)
//   engine update   zelq-install-engine "DIR/NAME.zip" "DIR/NAME.zip.sig" VERSION
//                   (DIR a zelqd-staging-* folder, NAME and VERSION of
//                   [A-Za-z0-9._-], VERSION at most 64 long)
//                   zelq-engine-outcome good|failed
//   gateway tool    "APP/ZelqICS.exe" enable|disable
//   driver (macOS)  sudo kextload /Library/Extensions/tap.kext
//
// This is a pure check of the words. What the paths are on disk (who owns
// them, links) is looked at when the line is run (LineRunner), and so is
// what the machine's route table holds (RouteGuard).
namespace LineForms {

enum class Os { MacOS, Linux };

// The shortest prefix a route onto the engine's interface may have. A group
// routes its members' addresses (/32) and the networks behind them, which
// are private networks (10/8, 172.16/12, 192.168/16, 100.64/10); none of
// them is wider than /8. The default route, its halves and any other wider
// prefix would take traffic that is not the virtual network's.
const int kShortestPrefix = 8;
Os currentOs();

// What a line is to do once it passed.
enum class Action {
    None,          // refused
    Exec,          // start program with args, detached
    Own,           // hand an engine file to a user: args uid, mode (octal), path
    Config,        // args the client's configuration folder, proposed for the engine
    StopEngine,    // the engines of this installation: root's, run from the program folder or started here
    StopDaemon,    // the daemon ends itself
    // The engine update, the daemon's own step (EngineInstall).
    InstallEngine, // args package, signature file, version
    EngineOutcome, // args "good" or "failed"
};

struct Decision {
    Action action = Action::None;
    QString form;   // the form's name, for the log
    QString reason; // why it was refused
    // Exec: an absolute path (looked at as it is) or a bare name (found on
    // the PATH). Either way it has to pass the root-owned path check.
    QString program;
    QStringList args;
    // Exec of the engine: the folder the engine works in, which has to be
    // the served user's engine folder that the daemon keeps.
    QString userFolder;
};

struct Context {
    QString programDir; // the daemon's own folder, no trailing '/'
};

// The strict value forms.
bool isAddress(const QString &text);     // a.b.c.d, each 0-255, no leading zero
bool isSubnet(const QString &text);      // a.b.c.d/n, n 0-32
bool isCleanPath(const QString &text);   // absolute, no "." or ".." part, no "//", no trailing '/'
bool isUid(const QString &text);         // decimal, no leading zero, below 2^32 - 1
bool isVersionText(const QString &text); // [A-Za-z0-9._-]{1,64}

Decision check(const QStringList &words, const Context &context, Os os = currentOs());
// Splits the line the way the daemon always has (double quotes group a word,
// three in a row stand for one) and checks it.
Decision checkLine(const QString &line, const Context &context, Os os = currentOs());

} // namespace LineForms

#endif // LINEFORMS_H
