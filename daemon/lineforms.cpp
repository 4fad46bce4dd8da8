/*
 * Decides whether a command line is one the daemon may run, by matching its words against fixed
 * patterns and building a Decision. checkLine splits the text and hands the words to check, which
 * picks a checker by the first word. That checker compares word count, fixed words and values,
 * then returns through exec, inProcess or refuse. Nothing is started and no state is kept between
 * calls, so the Decision is the whole result. LineRunner later acts on its action, program and
 * args, and makes the checks that need the disk or the served user.
 */
#include "lineforms.h"

#include <QProcess>

namespace LineForms {

namespace {

// The one interface that can be given an address, brought up or routed to. The second name,
// feth5000, is spelled out in the removal forms alone, so it can be deleted but not configured.
const char kInterface[] = "feth0";
const char kHostMask[] = "255.255.255.255";

// Digits only, without a leading zero: "0" and "10" pass, "007" and "" do not. The digit limit
// also bounds the value, so callers can convert the text afterwards without overflow.
bool isDecimal(const QString &text, int maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return text.size() == 1 || text.at(0) != QLatin1Char('0');
}

// The last part of a clean path.
QString baseName(const QString &path)
{
    // Without a slash lastIndexOf gives -1, so the whole text comes back.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString folderOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // "/a/b" gives "/a". A file directly under the root has its slash at 0, where left(0) would
    // give an empty text instead of "/".
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// A folder made for one update's unpacked programs: its last part is
// "zelqd-staging-" and letters or digits.
bool isStagingFolder(const QString &path)
{
    if (!isCleanPath(path) || path == QLatin1String("/"))
        return false;
    const QString base = baseName(path);
    const QString head = QStringLiteral("zelqd-staging-");
    // The bare prefix with nothing after it is refused as well.
    if (!base.startsWith(head) || base.size() == head.size())
        return false;
    // isLetterOrNumber also accepts letters and digits of other scripts; the limit below 128
    // narrows it to ASCII.
    for (const QChar c : base.mid(head.size()))
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            return false;
    return true;
}

// A subnet no shorter than a group's routes are.
bool isRouteOfGroup(const QString &subnet)
{
    return subnet.mid(subnet.indexOf(QLatin1Char('/')) + 1).toInt() >= kShortestPrefix;
}

// The action stays None, its default, which is how a caller tells a refusal from a line that
// passed.
Decision refuse(const QString &reason)
{
    Decision d;
    d.reason = reason;
    return d;
}

// args leaves out the program word, which is why callers pass w.mid(1).
Decision exec(const QString &form, const QString &program, const QStringList &args)
{
    Decision d;
    d.action = Action::Exec;
    d.form = form;
    d.program = program;
    d.args = args;
    return d;
}

// For work the daemon does itself: program stays empty, and the args are later read by position,
// so their order matters.
Decision inProcess(Action action, const QString &form, const QStringList &args)
{
    Decision d;
    d.action = action;
    d.form = form;
    d.args = args;
    return d;
}

// Word 0 is not looked at here; check has already matched it to the program folder's zelqd.
Decision checkEngine(const QStringList &w)
{
    // "<engine>" -c "DIR" --pidfile="DIR/zelq.pid" -D -d 2
    if (w.size() != 7 || w.at(1) != QLatin1String("-c") || w.at(4) != QLatin1String("-D") ||
        w.at(5) != QLatin1String("-d") || w.at(6) != QLatin1String("2"))
        return refuse(QStringLiteral("engine start with other arguments"));
    const QString &dir = w.at(2);
    if (!isCleanPath(dir) || dir == QLatin1String("/"))
        return refuse(QStringLiteral("engine folder is no clean absolute path"));
    // The third word is compared whole. With the folder "/x/7" it has to be exactly
    // "--pidfile=/x/7/zelq.pid", so the pid file cannot land elsewhere.
    if (w.at(3) != QStringLiteral("--pidfile=") + dir + QStringLiteral("/zelq.pid"))
        return refuse(QStringLiteral("engine pid file outside its folder"));
    Decision d = exec(QStringLiteral("engine start"), w.at(0), w.mid(1));
    // A filled userFolder marks this Exec as an engine start: runExec then compares it with the
    // served user's engine folder and records the new pid. Left empty, the line would run as an
    // ordinary command.
    d.userFolder = dir;
    return d;
}

// Each form is tied to its exact word count, tested first. That keeps every at() in range and
// sends a line with one word too many to the refusal at the end.
Decision checkIp(const QStringList &w)
{
    const QString iface = QLatin1String(kInterface);
    // ip link delete feth0|feth5000, ip link set feth0 up
    if (w.size() == 4 && w.at(1) == QLatin1String("link") && w.at(2) == QLatin1String("delete") &&
        (w.at(3) == iface || w.at(3) == QLatin1String("feth5000")))
        return exec(QStringLiteral("interface removal"), w.at(0), w.mid(1));
    if (w.size() == 5 && w.at(1) == QLatin1String("link") && w.at(2) == QLatin1String("set") && w.at(3) == iface &&
        w.at(4) == QLatin1String("up"))
        return exec(QStringLiteral("interface up"), w.at(0), w.mid(1));
    // ip addr replace A/32 dev feth0
    if (w.size() == 6 && w.at(1) == QLatin1String("addr") && w.at(2) == QLatin1String("replace") &&
        w.at(3).endsWith(QLatin1String("/32")) && isAddress(w.at(3).chopped(3)) && w.at(4) == QLatin1String("dev") &&
        w.at(5) == iface)
        return exec(QStringLiteral("interface address"), w.at(0), w.mid(1));
    if (w.size() >= 4 && w.at(1) == QLatin1String("route") &&
        (w.at(2) == QLatin1String("replace") || w.at(2) == QLatin1String("del"))) {
        // ip route replace|del A/32 dev feth0
        if (w.size() == 6 && w.at(3).endsWith(QLatin1String("/32")) && isAddress(w.at(3).chopped(3)) &&
            w.at(4) == QLatin1String("dev") && w.at(5) == iface)
            return exec(QStringLiteral("host route"), w.at(0), w.mid(1));
        // ip route replace|del S via A dev feth0
        if (w.size() == 8 && isSubnet(w.at(3)) && w.at(4) == QLatin1String("via") && isAddress(w.at(5)) &&
            w.at(6) == QLatin1String("dev") && w.at(7) == iface) {
            if (w.at(2) == QLatin1String("replace") && !isRouteOfGroup(w.at(3)))
                return refuse(QStringLiteral("route wider than /%1").arg(kShortestPrefix));
            return exec(QStringLiteral("network route"), w.at(0), w.mid(1));
        }
    }
    return refuse(QStringLiteral("no interface or route line of ours"));
}

// The macOS counterpart of checkIp. The host route's mask is a fixed word, so "-net" cannot be
// used there to cover more than one address.
Decision checkRoute(const QStringList &w)
{
    const QString iface = QLatin1String(kInterface);
    // route add -net A -netmask 255.255.255.255 -interface feth0 -iface -cloning
    if (w.size() == 10 && w.at(1) == QLatin1String("add") && w.at(2) == QLatin1String("-net") && isAddress(w.at(3)) &&
        w.at(4) == QLatin1String("-netmask") && w.at(5) == QLatin1String(kHostMask) &&
        w.at(6) == QLatin1String("-interface") && w.at(7) == iface && w.at(8) == QLatin1String("-iface") &&
        w.at(9) == QLatin1String("-cloning"))
        return exec(QStringLiteral("host route"), w.at(0), w.mid(1));
    if (w.size() >= 3 && w.at(1) == QLatin1String("-nv")) {
        // route -nv add S -gateway A, route -nv delete S -gateway A
        if (w.size() == 6 && (w.at(2) == QLatin1String("add") || w.at(2) == QLatin1String("delete")) &&
            isSubnet(w.at(3)) && w.at(4) == QLatin1String("-gateway") && isAddress(w.at(5))) {
            // As on Linux, the prefix limit binds add and not delete.
            if (w.at(2) == QLatin1String("add") && !isRouteOfGroup(w.at(3)))
                return refuse(QStringLiteral("route wider than /%1").arg(kShortestPrefix));
            return exec(QStringLiteral("network route"), w.at(0), w.mid(1));
        }
        // route -nv delete -net A
        if (w.size() == 5 && w.at(2) == QLatin1String("delete") && w.at(3) == QLatin1String("-net") &&
            isAddress(w.at(4)))
            return exec(QStringLiteral("host route removal"), w.at(0), w.mid(1));
    }
    return refuse(QStringLiteral("no route line of ours"));
}

// The spelling of word 0 is part of the form: removal needs the full path, address and up need the
// bare name. "/sbin/ifconfig feth0 up" is therefore refused.
Decision checkIfconfig(const QStringList &w)
{
    const QString iface = QLatin1String(kInterface);
    // /sbin/ifconfig feth0|feth5000 destroy
    if (w.at(0) == QLatin1String("/sbin/ifconfig") && w.size() == 3 &&
        (w.at(1) == iface || w.at(1) == QLatin1String("feth5000")) && w.at(2) == QLatin1String("destroy"))
        return exec(QStringLiteral("interface removal"), w.at(0), w.mid(1));
    // ifconfig feth0 A netmask 255.255.255.255, ifconfig feth0 up
    if (w.at(0) == QLatin1String("ifconfig") && w.size() == 5 && w.at(1) == iface && isAddress(w.at(2)) &&
        w.at(3) == QLatin1String("netmask") && w.at(4) == QLatin1String(kHostMask))
        return exec(QStringLiteral("interface address"), w.at(0), w.mid(1));
    if (w.at(0) == QLatin1String("ifconfig") && w.size() == 3 && w.at(1) == iface && w.at(2) == QLatin1String("up"))
        return exec(QStringLiteral("interface up"), w.at(0), w.mid(1));
    return refuse(QStringLiteral("no interface line of ours"));
}

Decision checkOwn(const QStringList &w)
{
    // zelq-own UID MODE "DIR/zelq.pid|zelq.connect"
    if (w.size() != 4)
        return refuse(QStringLiteral("engine file hand-over with other arguments"));
    if (!isUid(w.at(1)))
        return refuse(QStringLiteral("engine file hand-over to no user id"));
    // The folder is not judged here beyond being clean; runOwn compares it with the served user's
    // engine folder.
    const QString &path = w.at(3);
    if (!isCleanPath(path))
        return refuse(QStringLiteral("engine file is no clean absolute path"));
    const QString base = baseName(path);
    // Name and mode are accepted as pairs, so zelq.pid with 644 is refused. The mode is compared
    // as text, which also rules out "0600"; runOwn later reads it as octal.
    const bool pid = base == QLatin1String("zelq.pid") && w.at(2) == QLatin1String("600");
    const bool connect = base == QLatin1String("zelq.connect") && w.at(2) == QLatin1String("644");
    if (!pid && !connect)
        return refuse(QStringLiteral("only zelq.pid (600) and zelq.connect (644) are handed over"));
    return inProcess(Action::Own, QStringLiteral("engine file hand-over"), w.mid(1));
}

Decision checkConfig(const QStringList &w)
{
    // zelq-config "DIR"
    if (w.size() != 2)
        return refuse(QStringLiteral("configuration proposal with other arguments"));
    if (!isCleanPath(w.at(1)) || w.at(1) == QLatin1String("/"))
        return refuse(QStringLiteral("configuration folder is no clean absolute path"));
    return inProcess(Action::Config, QStringLiteral("configuration proposal"), w.mid(1));
}

// zelq-install-engine "DIR/NAME.zip" "DIR/NAME.zip.sig" VERSION
Decision checkInstallEngine(const QStringList &w)
{
    if (w.size() != 4)
        return refuse(QStringLiteral("engine install with other arguments"));
    const QString &package = w.at(1);
    // The clean path test comes first, so that the folder cut from the text has no ".." part that
    // could lead out of it.
    if (!isCleanPath(package) || !isStagingFolder(folderOf(package)))
        return refuse(QStringLiteral("engine package outside a staging folder"));
    const QString name = baseName(package);
    // A size of 4 means the name is ".zip" alone. For "engine-1.2.zip" the part checked is
    // "engine-1.2".
    if (!name.endsWith(QLatin1String(".zip")) || name.size() == 4 || !isVersionText(name.chopped(4)))
        return refuse(QStringLiteral("engine package of another name"));
    // Being equal to an already checked path plus ".sig", the signature file needs no path check
    // of its own.
    if (w.at(2) != package + QStringLiteral(".sig"))
        return refuse(QStringLiteral("signature file not beside its package"));
    if (!isVersionText(w.at(3)))
        return refuse(QStringLiteral("engine version of another form"));
    return inProcess(Action::InstallEngine, QStringLiteral("engine install"), w.mid(1));
}

Decision checkEngineOutcome(const QStringList &w)
{
    if (w.size() == 2 && (w.at(1) == QLatin1String("good") || w.at(1) == QLatin1String("failed")))
        return inProcess(Action::EngineOutcome, QStringLiteral("engine outcome"), w.mid(1));
    return refuse(QStringLiteral("engine outcome other than good or failed"));
}

} // namespace

// Fixed when the program is built: every system other than macOS gets the Linux forms.
Os currentOs()
{
#ifdef Q_OS_MACOS
    return Os::MacOS;
#else
    return Os::Linux;
#endif
}

bool isAddress(const QString &text)
{
    // split keeps empty parts, so "1.2.3." has four parts and fails at the empty last one in
    // isDecimal.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &p : parts)
        if (!isDecimal(p, 3) || p.toInt() > 255)
            return false;
    return true;
}

bool isSubnet(const QString &text)
{
    const int slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;
    const QString prefix = text.mid(slash + 1);
    return isAddress(text.left(slash)) && isDecimal(prefix, 2) && prefix.toInt() <= 32;
}

bool isCleanPath(const QString &text)
{
    if (!text.startsWith(QLatin1Char('/')) || text.size() > 4000)
        return false;
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    // The root has to be let through before the trailing slash test, which would refuse it.
    // Callers that need a folder below it exclude "/" themselves.
    if (text == QLatin1String("/"))
        return true;
    if (text.endsWith(QLatin1Char('/')))
        return false;
    // The leading slash is dropped first, as it would give an empty first part. An empty part then
    // means a double slash: "/a//b" splits into "a", "" and "b".
    const QStringList parts = text.mid(1).split(QLatin1Char('/'));
    for (const QString &p : parts)
        if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String(".."))
            return false;
    return true;
}

bool isVersionText(const QString &text)
{
    if (text.isEmpty() || text.size() > 64)
        return false;
    // No slash or space is among the allowed characters, so the text stays one word and one path
    // part.
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' ||
                        u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

bool isUid(const QString &text)
{
    // Ten digits can exceed 32 bits, hence the 64-bit conversion. 4294967294 is the highest id
    // accepted; 4294967295 is uid_t(-1), which chown calls take as "leave the owner unchanged".
    return isDecimal(text, 10) && text.toULongLong() < 0xffffffffULL;
}

// The first word selects the branch, and a branch that recognises its command returns its own
// refusal. The commands of the other system match no branch and end at the last refusal.
Decision check(const QStringList &w, const Context &context, Os os)
{
    if (w.isEmpty())
        return refuse(QStringLiteral("empty line"));
    const QString &cmd = w.at(0);
    const bool mac = os == Os::MacOS;

    // The base name only recognises a line as an engine start, so that it gets a fitting reason;
    // the full comparison below decides. An empty programDir is refused there, because "" plus
    // "/zelqd" would otherwise match a program in the root folder.
    if (cmd.startsWith(QLatin1Char('/')) && baseName(cmd) == QLatin1String("zelqd")) {
        if (!isCleanPath(cmd))
            return refuse(QStringLiteral("engine program is no clean absolute path"));
        // Root starts one engine only: the one the install keeps, whose
        // signature, version and rollback the daemon answers for. Any other
        // root-owned zelqd (an older installation's, say) is not it.
        if (context.programDir.isEmpty() || cmd != context.programDir + QStringLiteral("/zelqd"))
            return refuse(QStringLiteral("engine program is not the zelqd of the program folder"));
        return checkEngine(w);
    }
    // Stops carry no args. LineRunner::run refuses both stop actions, so whoever receives the
    // Decision has to carry them out itself.
    if (cmd == QLatin1String("zelq-stop")) {
        if (w.size() == 2 && w.at(1) == QLatin1String("engine"))
            return inProcess(Action::StopEngine, QStringLiteral("engine stop"), {});
        if (w.size() == 2 && w.at(1) == QLatin1String("daemon"))
            return inProcess(Action::StopDaemon, QStringLiteral("daemon stop"), {});
        return refuse(QStringLiteral("stop of another program"));
    }
    if (cmd == QLatin1String("zelq-own"))
        return checkOwn(w);
    if (cmd == QLatin1String("zelq-config"))
        return checkConfig(w);
    if (!mac && cmd == QLatin1String("ip"))
        return checkIp(w);
    if (mac && cmd == QLatin1String("route"))
        return checkRoute(w);
    if (mac && (cmd == QLatin1String("ifconfig") || cmd == QLatin1String("/sbin/ifconfig")))
        return checkIfconfig(w);
    if (cmd == QLatin1String("zelq-install-engine"))
        return checkInstallEngine(w);
    if (cmd == QLatin1String("zelq-engine-outcome"))
        return checkEngineOutcome(w);
    // The same guard against an empty programDir as for the engine.
    if (!context.programDir.isEmpty() && cmd == context.programDir + QStringLiteral("/ZelqICS.exe")) {
        if (w.size() == 2 && (w.at(1) == QLatin1String("enable") || w.at(1) == QLatin1String("disable")))
            return exec(QStringLiteral("gateway tool"), cmd, w.mid(1));
        return refuse(QStringLiteral("gateway tool with other arguments"));
    }
    // The whole list is compared, so no other driver or extra option passes. The program is the
    // bare name sudo, which the runner looks up on the PATH.
    if (mac && w == QStringList{QStringLiteral("sudo"), QStringLiteral("kextload"),
                                QStringLiteral("/Library/Extensions/tap.kext")})
        return exec(QStringLiteral("driver load"), cmd, w.mid(1));
    return refuse(QStringLiteral("no line form of ours"));
}

Decision checkLine(const QString &line, const Context &context, Os os)
{
    // The quotes are gone after splitting, so a quoted folder with spaces arrives in check as one
    // word.
    return check(QProcess::splitCommand(line), context, os);
}

} // namespace LineForms
