#ifndef DAEMONTESTFOLDER_H
#define DAEMONTESTFOLDER_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

// A daemon started by a test, with its output gathered as it comes.
class DaemonProcess : public QProcess
{
    Q_OBJECT
public:
    explicit DaemonProcess(QObject *parent = nullptr);
    QByteArray out;
    QByteArray err;
    // Kept after the end, when processId() no longer tells it.
    qint64 pid = 0;
    // The start secret it was given (empty when started with other arguments);
    // a client's connection begins with it and a line feed.
    QByteArray secret;
    QByteArray hello() const { return secret + '\n'; }
    // The 4 bytes the daemon writes first: its pid in native byte order.
    QByteArray pidBytes() const;
    // Waits (bounded) until the process has ended, also when that was already
    // seen (where waitForFinished() says false).
    bool waitEnded(int timeoutMs = 30000);
    // Waits (bounded) until the daemon reports its port; 0 when it does not.
    quint16 waitListening(int timeoutMs = 30000);

    // The daemon logs to ZelqDaemon.log in its program folder, each line
    // marked with its pid; err gathers this daemon's lines (without the
    // mark) from the part of the file written after its start.
    void followLog(const QString &path);
    void syncLog();
    QString logPath;

private:
    qint64 m_logOffset = 0;
    QByteArray m_logPartial;
};

// A program folder of the test's own (hard links of the build's programs), in
// which daemons run without meeting those of other tests. Daemons started
// from it are killed when it goes away.
class DaemonTestFolder
{
public:
    // Creates <scratch>/<folderName> (default "programs") for the test name.
    explicit DaemonTestFolder(const QString &testName, const QString &folderName = QString());
    ~DaemonTestFolder();
    DaemonTestFolder(const DaemonTestFolder &) = delete;
    DaemonTestFolder &operator=(const DaemonTestFolder &) = delete;

    bool isValid() const { return m_valid; }
    // The scratch folder that holds the program folder (a place for outputs).
    QString scratch() const { return m_scratch; }
    QString path() const { return m_path; }
    QString file(const QString &name) const { return m_path + QLatin1Char('/') + name; }

    // Hard-links program into the folder under name (default: as the client
    // program Zelqnet), replacing what was there.
    bool install(const QString &program, const QString &name = QStringLiteral("Zelqnet"));
    // Writes installation.ini as a file of the folder's own: the build's
    // values with the given keys of the "installation" group changed.
    bool writeInstallation(const QMap<QString, QString> &changes);
    // The engine root of installation.ini: unless a test names another one,
    // <scratch>/engines, a root-owned folder the constructor makes, so that
    // no daemon of a test keeps its engine folders in the machine's place.
    QString engineRoot() const { return m_scratch + QStringLiteral("/engines"); }
    // The engine folder the daemon keeps there for a user.
    QString engineFolder(qint64 uid) const { return engineRoot() + QLatin1Char('/') + QString::number(uid); }
    // Makes that folder as the daemon does (root's, 0755, with hosts), for
    // files a test lays there before the engine starts (sim.json).
    bool makeEngineFolder(qint64 uid) const;
    // Points the administrator prompt of installation.ini at the stand-in.
    bool useAdminPromptStandIn();
    QString startParam() const;

    // A start secret as the client writes it: a new 0600 file in a private
    // folder of the scratch folder. Random digits unless given.
    struct SecretFile {
        QByteArray secret;
        QString path;
    };
    SecretFile writeStartSecret(const QByteArray &secret = QByteArray()) const;
    // The daemon's start arguments for a secret file: the start parameter,
    // this process's user id and the file.
    QStringList startArgs(const QString &secretPath) const;

    // Programs named chmod, chown, killall, ip, ifconfig and route in dir,
    // for the front of the PATH of a daemon started for this folder, so that
    // what the daemon runs is recorded and the machine stays untouched: each
    // appends "<name> <arguments>" to logFile; chmod and chown then run the
    // system's, killall signals only this folder's programs of that name, and
    // the others do nothing more.
    bool writeCommandShims(const QString &dir, const QString &logFile) const;
    // The lines logFile holds, in order.
    static QStringList shimRecords(const QString &logFile);

    QByteArray lockContent() const;
    qint64 lockPid() const;
    // "localport" of ZelqDaemon.ini as the daemon wrote it, 0 when absent.
    quint16 iniPort() const;
    bool writeIniPort(int port);

    // The environment daemons of this folder start with from now on (the
    // test's own until set): a PATH with shims first, for example.
    void setDaemonEnvironment(const QProcessEnvironment &env) { m_env = env; }
    // A file (a FIFO, say) that the standard error of the daemons started
    // from now on goes to; empty: a pipe of the test's.
    void setDaemonStandardError(const QString &path) { m_stderrFile = path; }
    // A program named name in dir that appends "<name> <arguments>" to
    // logFile and does nothing else; dir is created.
    static bool writeRecorder(const QString &dir, const QString &name, const QString &logFile);

    // Starts this folder's ZelqDaemon directly (no prompt).
    DaemonProcess *startDaemon(const QStringList &args);
    // With a fresh secret file, as the client starts it.
    DaemonProcess *startDaemon();
    // Processes whose executable is this folder's ZelqDaemon.
    QList<qint64> daemonPids() const;
    // Kills them and waits (bounded) until they are gone.
    bool killDaemons();

private:
    QString m_scratch;
    QString m_path;
    bool m_valid = false;
    QList<DaemonProcess *> m_started;
    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();
    QString m_stderrFile;
};

namespace DaemonTest {
// Processes whose executable is exactly the file path. A child one of them
// forked and that has not yet run another program is not counted.
QList<qint64> pidsRunning(const QString &path);
// A loopback port on which nothing listens right now.
quint16 deadPort();
// The folder of the test executables (drivers and peers live there).
QString testBinDir();
} // namespace DaemonTest

#endif // DAEMONTESTFOLDER_H
