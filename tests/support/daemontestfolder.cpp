/*
 * Builds a program folder with its own configuration, starts daemons from it and gathers what they
 * print and log. The constructor fills the folder and writes installation.ini, which later
 * supplies the start parameter. startDaemon() writes a secret file and passes its path to the
 * overload that launches the process. Each DaemonProcess merges its standard error and its own
 * lines of the shared log into err, where waitListening() looks for the port. Running daemons are
 * found through /proc by executable path, not through the DaemonProcess objects, which the folder
 * owns.
 */
#include "daemontestfolder.h"

#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

DaemonProcess::DaemonProcess(QObject *parent) : QProcess(parent)
{
    connect(this, &QProcess::readyReadStandardOutput, this, [this] { out += readAllStandardOutput(); });
    connect(this, &QProcess::readyReadStandardError, this, [this] { err += readAllStandardError(); });
}

bool DaemonProcess::waitEnded(int timeoutMs)
{
    // waitForFinished() also returns false when the process ended before the call, so the state
    // decides in the end. The syncLog() after it picks up lines written since the last timer tick.
    const bool ended = state() == QProcess::NotRunning || waitForFinished(timeoutMs) || state() == QProcess::NotRunning;
    syncLog();
    return ended;
}

void DaemonProcess::followLog(const QString &path)
{
    logPath = path;
    // Lines before this offset belong to earlier daemons, so the call must come before the start.
    // A file that does not exist yet counts as size 0.
    m_logOffset = QFileInfo(path).size();
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &DaemonProcess::syncLog);
    timer->start(10);
    connect(this, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &DaemonProcess::syncLog);
}

void DaemonProcess::syncLog()
{
    // Until startDaemon() has set pid there is no tag to match. The offset stays put meanwhile, so
    // early lines are read later.
    if (logPath.isEmpty() || pid <= 0)
        return;
    QFile f(logPath);
    if (!f.open(QIODevice::ReadOnly))
        return;
    if (f.size() < m_logOffset)
        m_logOffset = 0; // cut by a daemon that found it too long
    if (!f.seek(m_logOffset))
        return;
    const QByteArray more = f.readAll();
    m_logOffset += more.size();
    m_logPartial += more;
    // With pid 812 the line "[812] ready" adds "ready" and its line feed to err; lines with other
    // tags are dropped. An unfinished last line waits in m_logPartial.
    const QByteArray tag = '[' + QByteArray::number(pid) + "] ";
    int lf;
    while ((lf = m_logPartial.indexOf('\n')) >= 0) {
        const QByteArray line = m_logPartial.left(lf + 1);
        m_logPartial.remove(0, lf + 1);
        if (line.startsWith(tag))
            err += line.mid(tag.size());
    }
}

QByteArray DaemonProcess::pidBytes() const
{
    const qint32 value = qint32(pid);
    return QByteArray(reinterpret_cast<const char *>(&value), sizeof value);
}

quint16 DaemonProcess::waitListening(int timeoutMs)
{
    static const QRegularExpression re(QStringLiteral("listen sucess : (\\d+)"));
    QElapsedTimer t;
    t.start();
    for (;;) {
        // "listen sucess : 40123" in err gives 40123. The match comes before the state check, so a
        // port reported by a daemon that has since ended is still returned.
        const QRegularExpressionMatch m = re.match(QString::fromUtf8(err));
        if (m.hasMatch())
            return quint16(m.captured(1).toUInt());
        if (t.elapsed() > timeoutMs || state() == QProcess::NotRunning)
            return 0;
        QTest::qWait(10);
    }
}

namespace DaemonTest {

namespace {

// The parent's pid from /proc/PID/stat, or -1. The name in brackets may hold
// blanks and brackets itself: the fields that follow start after the last ')'.
qint64 parentPid(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    // For "812 (my (x) app) S 640 812" the text after the last bracket splits into "S", "640",
    // "812", so the parent is field 1, here 640.
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    bool ok = false;
    const qint64 ppid = fields.size() > 1 ? fields.at(1).toLongLong(&ok) : -1;
    return ok ? ppid : -1;
}

} // namespace

QList<qint64> pidsRunning(const QString &path)
{
    // Links are not resolved here, while the exe link in /proc names the resolved file, so path
    // must already be free of links.
    const QString wanted = QFileInfo(path).absoluteFilePath();
    QList<qint64> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        bool ok = false;
        const qint64 pid = e.toLongLong(&ok);
        if (!ok)
            continue;
        if (QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(e)) == wanted)
            pids << pid;
    }
    // A program that forks to run another (the daemon runs ps and every line
    // that way) has, until the child's exec, a second process of the same
    // file. That child is no second instance of the program.
    QList<qint64> programs;
    // With pids 500 and 512, where 500 is the parent of 512, only 500 is kept.
    for (qint64 pid : pids) {
        if (!pids.contains(parentPid(pid)))
            programs << pid;
    }
    return programs;
}

quint16 deadPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    // The port must be read before close(), after which serverPort() is 0.
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

QString testBinDir()
{
    return QCoreApplication::applicationDirPath();
}

} // namespace DaemonTest

DaemonTestFolder::DaemonTestFolder(const QString &testName, const QString &folderName)
{
    m_scratch = TestEnv::scratchDir(testName);
    // Resolve links, so paths compare with what the kernel reports.
    m_scratch = QFileInfo(m_scratch).canonicalFilePath();
    m_path = m_scratch + QLatin1Char('/') + (folderName.isEmpty() ? QStringLiteral("programs") : folderName);
    m_valid = TestEnv::copyProgramFolder(m_path);
    // Files a daemon may once have left in the build's folder must not be
    // shared through a hard link.
    for (const char *name : {"ZelqDaemon.pid", "ZelqDaemon.ini", "ZelqDaemon.log", "installation.ini"}) {
        const QString f = file(QString::fromLatin1(name));
        if (QFile::exists(f) && !QFile::remove(f))
            m_valid = false;
    }
    QDir().mkpath(engineRoot());
    // The umask can narrow the mode mkpath() gives, so it is set explicitly. Once m_valid is
    // false, this step and the next are skipped.
    m_valid = m_valid && ::chmod(QFile::encodeName(engineRoot()).constData(), 0755) == 0;
    m_valid = m_valid && writeInstallation({});
}

bool DaemonTestFolder::makeEngineFolder(qint64 uid) const
{
    const QString dir = engineFolder(uid);
    return QDir().mkpath(dir + QStringLiteral("/hosts")) && ::chmod(QFile::encodeName(dir).constData(), 0755) == 0 &&
           ::chmod(QFile::encodeName(dir + QStringLiteral("/hosts")).constData(), 0755) == 0;
}

DaemonTestFolder::~DaemonTestFolder()
{
    // killDaemons() goes by executable path and so also reaches daemons no DaemonProcess stands
    // for. The loop then ends what still runs and deletes the objects, so pointers from
    // startDaemon() must not outlive the folder.
    killDaemons();
    for (DaemonProcess *p : m_started) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(3000);
        }
        delete p;
    }
}

bool DaemonTestFolder::install(const QString &program, const QString &name)
{
    const QString target = file(name);
    // link() and QFile::copy() both refuse an existing target. The copy serves when no hard link
    // can be made, for example across file systems.
    QFile::remove(target);
    if (::link(QFile::encodeName(program).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    return QFile::copy(program, target) && QFile::setPermissions(target, QFileInfo(program).permissions());
}

bool DaemonTestFolder::writeInstallation(const QMap<QString, QString> &changes)
{
    QSettings build(TestEnv::binDir() + QStringLiteral("/installation.ini"), QSettings::IniFormat);
    build.beginGroup(QStringLiteral("installation"));
    QMap<QString, QString> values;
    for (const QString &key : build.childKeys()) {
        const QVariant v = build.value(key);
        // QSettings reads a value with bare commas as a list: a,b comes back as two items and is
        // joined to "a,b" again.
        values[key] = v.type() == QVariant::StringList ? v.toStringList().join(QLatin1Char(',')) : v.toString();
    }
    // Changes are applied after engine_root, so a caller can replace it too. Each call starts from
    // the build's values, so changes of an earlier call are gone unless passed again.
    values[QStringLiteral("engine_root")] = engineRoot();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        values[it.key()] = it.value();
    const QString target = file(QStringLiteral("installation.ini"));
    // QSettings keeps keys already in a file; removing it first drops those an earlier call added.
    QFile::remove(target);
    // Through QSettings, so that any character of a path is written the way
    // the readers expect it.
    QSettings ini(target, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("installation"));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        ini.setValue(it.key(), it.value());
    ini.endGroup();
    ini.sync();
    return ini.status() == QSettings::NoError;
}

bool DaemonTestFolder::useAdminPromptStandIn()
{
    return writeInstallation({{QStringLiteral("admin_prompt"), file(QStringLiteral("zelq-adminprompt"))}});
}

DaemonTestFolder::SecretFile DaemonTestFolder::writeStartSecret(const QByteArray &secret) const
{
    SecretFile f;
    f.secret = secret;
    if (f.secret.isEmpty()) {
        // 32 random bytes become 64 hex digits, so the secret holds no line feed that would end it
        // early in hello().
        QByteArray raw(32, '\0');
        for (char &c : raw)
            c = char(QRandomGenerator::system()->bounded(256));
        f.secret = raw.toHex();
    }
    const QString dir = m_scratch + QStringLiteral("/secrets");
    QDir().mkpath(dir);
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    static int counter = 0;
    f.path = dir + QStringLiteral("/start-%1").arg(++counter);
    const QByteArray encoded = QFile::encodeName(f.path);
    // O_EXCL makes the open fail when the name is already taken. A failed open or a short write
    // returns an empty path, with the secret still set.
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, f.secret.constData(), size_t(f.secret.size())) != f.secret.size())
        f.path.clear();
    if (fd >= 0)
        ::close(fd);
    return f;
}

QStringList DaemonTestFolder::startArgs(const QString &secretPath) const
{
    return {startParam(), QString::number(::getuid()), secretPath};
}

DaemonProcess *DaemonTestFolder::startDaemon()
{
    const SecretFile f = writeStartSecret();
    DaemonProcess *p = startDaemon(startArgs(f.path));
    p->secret = f.secret;
    return p;
}

QString DaemonTestFolder::startParam() const
{
    QSettings ini(file(QStringLiteral("installation.ini")), QSettings::IniFormat);
    return ini.value(QStringLiteral("installation/daemon_param")).toString();
}

namespace {

bool writeScript(const QString &path, const QString &body)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(QByteArrayLiteral("#!/bin/sh\n") + body.toUtf8());
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                            QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

// Closes and reopens the quotes around each apostrophe: it's becomes 'it'\''s', which sh reads as
// one word.
QString shellQuoted(QString text)
{
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
}

} // namespace

bool DaemonTestFolder::writeCommandShims(const QString &dir, const QString &logFile) const
{
    if (!QDir().mkpath(dir))
        return false;
    const QString record = QStringLiteral("echo \"$(basename \"$0\") $*\" >> %1\n").arg(shellQuoted(logFile));
    for (const char *tool : {"chmod", "chown"}) {
        // Running the tool by its full path keeps the wrapper from calling itself when dir comes
        // first in PATH.
        const QString real = QStandardPaths::findExecutable(QLatin1String(tool));
        if (real.isEmpty() || !writeScript(dir + QLatin1Char('/') + QLatin1String(tool),
                                           record + QStringLiteral("exec %1 \"$@\"\n").arg(shellQuoted(real))))
            return false;
    }
    // Arguments with a leading dash set the signal, the last other one sets the name: "-9 Zelqnet"
    // sends -9 to processes whose exe link is this folder's Zelqnet. Without a dash argument the
    // signal is -TERM. The comparison works because m_path is built from the resolved scratch
    // path.
    const QString killall =
        record + QStringLiteral("sig=-TERM\n"
                                "for a; do case \"$a\" in -*) sig=\"$a\";; *) name=\"$a\";; esac; done\n"
                                "for p in /proc/[0-9]*; do\n"
                                "  if [ \"$(readlink \"$p/exe\" 2>/dev/null)\" = %1/\"$name\" ]; then\n"
                                "    kill \"$sig\" \"${p#/proc/}\"\n"
                                "  fi\n"
                                "done\n")
                     .arg(shellQuoted(m_path));
    if (!writeScript(dir + QStringLiteral("/killall"), killall))
        return false;
    for (const char *tool : {"ip", "ifconfig", "route"})
        if (!writeScript(dir + QLatin1Char('/') + QLatin1String(tool), record))
            return false;
    return true;
}

bool DaemonTestFolder::writeRecorder(const QString &dir, const QString &name, const QString &logFile)
{
    return QDir().mkpath(dir) &&
           writeScript(dir + QLatin1Char('/') + name,
                       QStringLiteral("echo \"$(basename \"$0\") $*\" >> %1\n").arg(shellQuoted(logFile)));
}

QStringList DaemonTestFolder::shimRecords(const QString &logFile)
{
    QFile f(logFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

QByteArray DaemonTestFolder::lockContent() const
{
    QFile f(file(QStringLiteral("ZelqDaemon.pid")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

qint64 DaemonTestFolder::lockPid() const
{
    QByteArray c = lockContent();
    // "4711" followed by a NUL gives 4711; a missing, empty or non-numeric file gives 0.
    if (c.endsWith('\0'))
        c.chop(1);
    return c.toLongLong();
}

quint16 DaemonTestFolder::iniPort() const
{
    if (!QFile::exists(file(QStringLiteral("ZelqDaemon.ini"))))
        return 0;
    QSettings ini(file(QStringLiteral("ZelqDaemon.ini")), QSettings::IniFormat);
    return quint16(ini.value(QStringLiteral("localport")).toUInt());
}

bool DaemonTestFolder::writeIniPort(int port)
{
    const QString target = file(QStringLiteral("ZelqDaemon.ini"));
    QFile f(target);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The key sits under [General] because iniPort() reads it without a group, which QSettings
    // maps to that section.
    const QByteArray text = "[General]\nlocalport=" + QByteArray::number(port) + "\n";
    return f.write(text) == text.size();
}

DaemonProcess *DaemonTestFolder::startDaemon(const QStringList &args)
{
    auto *p = new DaemonProcess;
    m_started << p;
    p->setWorkingDirectory(m_scratch);
    p->setProcessEnvironment(m_env);
    p->followLog(file(QStringLiteral("ZelqDaemon.log")));
    if (!m_stderrFile.isEmpty())
        p->setStandardErrorFile(m_stderrFile);
    p->start(file(QStringLiteral("ZelqDaemon")), args);
    p->waitForStarted(30000);
    // A failed start leaves 0 here, and syncLog() then reads nothing; the caller gets the object
    // all the same.
    p->pid = p->processId();
    return p;
}

QList<qint64> DaemonTestFolder::daemonPids() const
{
    return DaemonTest::pidsRunning(file(QStringLiteral("ZelqDaemon")));
}

bool DaemonTestFolder::killDaemons()
{
    // The signal goes only to the pids found now. The loop below lists them afresh each time, so a
    // daemon started meanwhile is not killed and makes the call return false after 5 seconds.
    for (qint64 pid : daemonPids())
        ::kill(pid_t(pid), SIGKILL);
    QElapsedTimer t;
    t.start();
    while (!daemonPids().isEmpty()) {
        if (t.elapsed() > 5000)
            return false;
        QTest::qWait(10);
    }
    return true;
}
