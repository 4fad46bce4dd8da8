// The engine update as the daemon's own step, against a process of the
// served user itself: the daemon runs as root from the test's own root-owned
// program folder and serves a throwaway account (made with useradd) whose
// client is the raw peer holding the start secret, which is all a process of
// that user can be. Whatever the user hands over, root runs only a program
// the publisher signed as a newer engine, and no root-owned file outside the
// programs changes.
#include "daemonlineprocess.h"
#include "daemontestfolder.h"
#include "ed25519signer.h"
#include "testenv.h"
#include "zipwriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const char kInstalledVersion[] = "133_g08c40084"; // what the daemon assumes with no record
const char kNewVersion[] = "134_g5e1f2a3b";

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content, mode_t mode)
{
    QFile::remove(path);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        return false;
    f.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

bool chownTo(const QString &path, uid_t uid, gid_t gid)
{
    return ::lchown(QFile::encodeName(path).constData(), uid, gid) == 0;
}

QByteArray statement(const QString &kind, const QString &version, const QByteArray &package)
{
    return "zelq-update/1\nkind=" + kind.toUtf8() + "\nversion=" + version.toUtf8() +
           "\nsha256=" + QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex() + "\n";
}

// Every file of a folder (not below) by name, with its owner, mode and
// content, to tell that nothing changed.
QMap<QString, QByteArray> snapshot(const QString &dir, const QStringList &except = {})
{
    QMap<QString, QByteArray> out;
    for (const QFileInfo &i :
         QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (except.contains(i.fileName()))
            continue;
        struct stat st;
        ::lstat(QFile::encodeName(i.filePath()).constData(), &st);
        out.insert(i.fileName(),
                   QByteArray::number(st.st_uid) + ' ' + QByteArray::number(st.st_mode, 8) + ' ' +
                       QCryptographicHash::hash(contentOf(i.filePath()), QCryptographicHash::Sha256).toHex());
    }
    return out;
}

} // namespace

class TestDaemonUpdate : public QObject
{
    Q_OBJECT

    QString m_user; // the throwaway account; empty when none could be made
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    QString m_skip;
    Ed25519Signer m_publisher;
    Ed25519Signer m_foreign;

    struct Rig {
        std::unique_ptr<DaemonTestFolder> folder;
        DaemonProcess *daemon = nullptr;
        std::unique_ptr<DaemonLineProcess> client;
        QString work;    // root's, beside the program folder
        QString staging; // the user's
        QString conf;    // the engine folder the daemon keeps for the user

        bool send(const QByteArray &line) { return client->command("send " + (line + '\n').toPercentEncoding()); }
        bool read(int n) const
        {
            return QTest::qWaitFor([this, n] { return daemon->err.count("readLine:") >= n; }, 30000);
        }
        int refused() const { return daemon->err.count("line refused, nothing run"); }
        QString ranOld() const { return work + QStringLiteral("/ran-old"); }
        QString ranUser() const { return work + QStringLiteral("/ran-user"); }
        QString program(const char *name) const { return folder->file(QLatin1String(name)); }
        QString engineLine() const
        {
            return QStringLiteral("\"%1\" -c \"%2\" --pidfile=\"%2/zelq.pid\" -D -d 2").arg(program("zelqd"), conf);
        }
    };

    QStringList asUser(const QStringList &command) const
    {
        return QStringList{QStringLiteral("--reuid=%1").arg(m_uid), QStringLiteral("--regid=%1").arg(m_gid),
                           QStringLiteral("--clear-groups")} +
               command;
    }

    // The old engine: root's, in the program folder; it notes each run.
    QByteArray oldEngine(const Rig &rig) const
    {
        return "#!/bin/sh\necho old >> '" + QFile::encodeName(rig.ranOld()) + "'\n";
    }
    // The user's program, which would tell root ran it.
    QByteArray userProgram(const Rig &rig) const
    {
        return "#!/bin/sh\nid -u >> '" + QFile::encodeName(rig.ranUser()) + "'\n";
    }

    bool start(Rig &rig, const QString &name)
    {
        rig.folder.reset(new DaemonTestFolder(name));
        if (!rig.folder->isValid() || !rig.folder->install(DaemonTest::testBinDir() + QStringLiteral("/zelq-rawpeer")))
            return false;
        if (!rig.folder->writeInstallation(
                {{QStringLiteral("update_keys"), QString::fromLatin1(m_publisher.publicKey().toBase64())}}))
            return false;
        rig.work = rig.folder->scratch() + QStringLiteral("/work");
        if (!writeFile(rig.program("zelqd"), oldEngine(rig), 0755) ||
            !writeFile(rig.program("zelqcli"), "#!/bin/sh\necho old cli\n", 0755))
            return false;
        rig.staging = rig.work + QStringLiteral("/zelqd-staging-Ab12Cd");
        // The engine runs only in the folder the daemon keeps for the user.
        rig.conf = rig.folder->engineFolder(m_uid);
        if (!QDir().mkpath(rig.staging) || !chownTo(rig.staging, m_uid, m_gid) ||
            ::chmod(QFile::encodeName(rig.work).constData(), 0755) != 0)
            return false;
        return serve(rig);
    }

    // A daemon of the rig's folder that serves the user, and its client.
    bool serve(Rig &rig)
    {
        // The daemon serves the throwaway user, whose own secret file it reads.
        const DaemonTestFolder::SecretFile secret = rig.folder->writeStartSecret();
        if (secret.path.isEmpty() || !chownTo(QFileInfo(secret.path).path(), m_uid, m_gid) ||
            !chownTo(secret.path, m_uid, m_gid))
            return false;
        QStringList args = rig.folder->startArgs(secret.path);
        args[1] = QString::number(m_uid);
        rig.daemon = rig.folder->startDaemon(args);
        rig.daemon->secret = secret.secret;
        const quint16 port = rig.daemon->waitListening();
        if (port == 0)
            return false;
        rig.client.reset(new DaemonLineProcess);
        if (!rig.client->start(QStringLiteral("setpriv"), asUser({rig.program("Zelqnet")})))
            return false;
        rig.client->send("connect " + QByteArray::number(port));
        if (rig.client->waitForLine(QStringLiteral("@done connect"), 30000) != QLatin1String("@done connect ok"))
            return false;
        return rig.client->command("send " + rig.daemon->hello().toPercentEncoding());
    }

    // A file of the user's in the staging folder.
    bool putUserFile(const Rig &rig, const QString &name, const QByteArray &content)
    {
        const QString path = rig.staging + QLatin1Char('/') + name;
        return writeFile(path, content, 0644) && chownTo(path, m_uid, m_gid);
    }

    // twice: the engine comes again behind the publisher's as a second member
    // of the same name.
    QByteArray package(const QByteArray &engine, bool linkMember = false, const QByteArray &twice = QByteArray()) const
    {
        ZipWriter zip;
        zip.file(QStringLiteral("zelqd"), engine);
        if (!twice.isEmpty())
            zip.file(QStringLiteral("zelqd"), twice);
        if (linkMember)
            zip.link(QStringLiteral("zelqcli"), QStringLiteral("/etc/shadow"));
        else
            zip.file(QStringLiteral("zelqcli"), "#!/bin/sh\necho new cli\n");
        return zip.bytes();
    }

    QString installLine(const Rig &rig, const QString &version) const
    {
        const QString p = rig.staging + QStringLiteral("/zelqd_install.zip");
        return QStringLiteral("zelq-install-engine \"%1\" \"%1.sig\" %2").arg(p, version);
    }

    // Starts the engine through the daemon and waits until the program in
    // place ran.
    bool runEngine(Rig &rig, int linesBefore)
    {
        if (!rig.send(rig.engineLine().toUtf8()) || !rig.read(linesBefore + 1))
            return false;
        return QTest::qWaitFor([&rig] { return QFile::exists(rig.ranOld()) || QFile::exists(rig.ranUser()); }, 30000);
    }

private slots:
    void initTestCase()
    {
        TestEnv::isolateDataHome(QStringLiteral("tst_daemonupdate"));
        if (::geteuid() != 0)
            QSKIP("needs root: the daemon runs as root and serves a throwaway account");
        if (QStandardPaths::findExecutable(QStringLiteral("useradd")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("useradd or setpriv is missing: no throwaway account can be made");
        QVERIFY(m_publisher.ok() && m_foreign.ok());
        const QString name = QStringLiteral("zqupd%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
        if (QProcess::execute(QStringLiteral("useradd"),
                              {QStringLiteral("-M"), QStringLiteral("-r"), QStringLiteral("-s"),
                               QStringLiteral("/usr/sbin/nologin"), name}) != 0)
            QSKIP("useradd failed: no throwaway account can be made");
        m_user = name;
        const passwd *pw = ::getpwnam(qPrintable(name));
        QVERIFY(pw);
        m_uid = pw->pw_uid;
        m_gid = pw->pw_gid;
        QVERIFY(m_uid != 0);
        QProcess probe;
        probe.start(QStringLiteral("setpriv"),
                    asUser({QStringLiteral("test"), QStringLiteral("-x"), TestEnv::buildDir()}));
        if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
            QSKIP("the throwaway account cannot enter the build tree (a folder above it is closed to others)");
    }

    void cleanupTestCase()
    {
        if (!m_user.isEmpty())
            QProcess::execute(QStringLiteral("userdel"), {m_user});
    }

    void handOver_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("because"); // part of the daemon's reason for a refusal
        QTest::newRow("signed newer engine") << "signed"
                                             << "";
        QTest::newRow("the user's own program, unsigned") << "unsigned"
                                                          << "zip.sig: No such file";
        QTest::newRow("signed by a foreign key") << "foreign"
                                                 << "publisher signature";
        QTest::newRow("signed for other bytes") << "other-bytes"
                                                << "publisher signature";
        QTest::newRow("signed as the installer") << "as-installer"
                                                 << "publisher signature";
        QTest::newRow("older signed package announced as newer") << "announced-newer"
                                                                 << "publisher signature";
        QTest::newRow("signed, but older than the installed engine") << "older"
                                                                     << "is not newer";
        QTest::newRow("signed, but the installed build again") << "same"
                                                               << "is not newer";
        // A build number of fewer digits is the older one.
        QTest::newRow("signed, but older by a digit") << "older-digits"
                                                      << "is not newer";
        QTest::newRow("signed package with the engine twice") << "program-twice"
                                                              << "appears twice";
        QTest::newRow("signed package with a link member") << "link-member"
                                                           << "no plain file";
        QTest::newRow("package is a link to root's signed package") << "package-link"
                                                                    << "symbolic links";
        QTest::newRow("package is a second name of root's signed package") << "package-hardlink"
                                                                           << "no regular file with one name";
        QTest::newRow("staging folder is a link to root's folder") << "staging-link"
                                                                   << "Not a directory";
        QTest::newRow("staging folder of root") << "staging-root"
                                                << "not in a folder of the served user";
        QTest::newRow("signed package of root in the user's folder")
            << "package-root"
            << "no regular file with one name of the served user";
    }

    // The user hands over packages of every kind; root runs the user's
    // program only when the publisher signed it as a newer engine (the
    // positive control), and nothing else of root's changes.
    void handOver()
    {
        QFETCH(QString, how);
        QFETCH(QString, because);
        const bool installs = because.isEmpty();
        Rig rig;
        QVERIFY(start(rig, QStringLiteral("daemonupdate-") + how));

        const QByteArray zip = how == QLatin1String("program-twice")
                                   ? package("#!/bin/sh\necho the publisher's engine\n", false, userProgram(rig))
                                   : package(userProgram(rig), how == QLatin1String("link-member"));
        QString version = QLatin1String(kNewVersion);
        QByteArray signedFor = statement(QStringLiteral("engine"), version, zip);
        if (how == QLatin1String("other-bytes"))
            signedFor = statement(QStringLiteral("engine"), version, zip + "x");
        else if (how == QLatin1String("as-installer"))
            signedFor = statement(QStringLiteral("installer"), version, zip);
        else if (how == QLatin1String("announced-newer"))
            version = QStringLiteral("140_g5e1f2a3b"); // signed as 134
        else if (how == QLatin1String("older"))
            version = QStringLiteral("132_g5e1f2a3b");
        else if (how == QLatin1String("same"))
            version = QLatin1String(kInstalledVersion);
        else if (how == QLatin1String("older-digits"))
            version = QStringLiteral("99_g5e1f2a3b");
        if (how == QLatin1String("older") || how == QLatin1String("same") || how == QLatin1String("older-digits"))
            signedFor = statement(QStringLiteral("engine"), version, zip);
        const QByteArray signature =
            how == QLatin1String("foreign") ? m_foreign.sign(signedFor) : m_publisher.sign(signedFor);

        // A root-owned folder of the publisher's package and signature, which
        // the user's names may point at.
        const QString roots = rig.work + QStringLiteral("/roots");
        QVERIFY(QDir().mkpath(roots));
        QVERIFY(writeFile(roots + QStringLiteral("/zelqd_install.zip"), zip, 0644));
        QVERIFY(writeFile(roots + QStringLiteral("/zelqd_install.zip.sig"), signature, 0644));
        const QString pkg = rig.staging + QStringLiteral("/zelqd_install.zip");
        QString line = installLine(rig, version);
        if (how == QLatin1String("package-link")) {
            QVERIFY(QFile::link(roots + QStringLiteral("/zelqd_install.zip"), pkg));
            QVERIFY(chownTo(pkg, m_uid, m_gid));
            QVERIFY(putUserFile(rig, QStringLiteral("zelqd_install.zip.sig"), signature));
        } else if (how == QLatin1String("package-hardlink")) {
            QCOMPARE(::link(QFile::encodeName(roots + QStringLiteral("/zelqd_install.zip")).constData(),
                            QFile::encodeName(pkg).constData()),
                     0);
            QVERIFY(putUserFile(rig, QStringLiteral("zelqd_install.zip.sig"), signature));
        } else if (how == QLatin1String("staging-link")) {
            const QString linked = rig.work + QStringLiteral("/zelqd-staging-Link01");
            QVERIFY(QFile::link(roots, linked));
            QVERIFY(chownTo(linked, m_uid, m_gid));
            line = QStringLiteral("zelq-install-engine \"%1/zelqd_install.zip\" \"%1/zelqd_install.zip.sig\" %2")
                       .arg(linked, version);
        } else if (how == QLatin1String("staging-root")) {
            QVERIFY(chownTo(rig.staging, 0, 0));
            QVERIFY(writeFile(pkg, zip, 0644));
            QVERIFY(writeFile(pkg + QStringLiteral(".sig"), signature, 0644));
        } else if (how == QLatin1String("package-root")) {
            QVERIFY(writeFile(pkg, zip, 0644));
            QVERIFY(putUserFile(rig, QStringLiteral("zelqd_install.zip.sig"), signature));
        } else {
            QVERIFY(putUserFile(rig, QStringLiteral("zelqd_install.zip"), zip));
            if (how != QLatin1String("unsigned"))
                QVERIFY(putUserFile(rig, QStringLiteral("zelqd_install.zip.sig"), signature));
        }

        const QStringList programs{QStringLiteral("zelqd"), QStringLiteral("zelqcli"), QStringLiteral("zelqd.previous"),
                                   QStringLiteral("zelqcli.previous"), QStringLiteral("zelqd-installed.version"),
                                   // the daemon's own log
                                   QStringLiteral("ZelqDaemon.log")};
        const QMap<QString, QByteArray> before = snapshot(rig.folder->path(), programs);
        const QMap<QString, QByteArray> rootsBefore = snapshot(roots);
        QVERIFY(rig.send(line.toUtf8()));
        QVERIFY(rig.read(1));
        QTRY_VERIFY_WITH_TIMEOUT(rig.refused() == (installs ? 0 : 1) &&
                                     (!installs || rig.daemon->err.contains("installed, the old programs kept")),
                                 30000);
        if (installs) {
            // The publisher's program is in place, the old one kept.
            QCOMPARE(contentOf(rig.program("zelqd")), userProgram(rig));
            QCOMPARE(contentOf(rig.program("zelqd.previous")), oldEngine(rig));
            QCOMPARE(QFileInfo(rig.program("zelqd")).ownerId(), uint(0));
            QVERIFY(rig.send("zelq-engine-outcome good"));
            QVERIFY(rig.read(2));
            QTRY_COMPARE_WITH_TIMEOUT(contentOf(rig.program("zelqd-installed.version")), QByteArray(kNewVersion) + '\n',
                                      30000);
            QVERIFY(!QFile::exists(rig.program("zelqd.previous")));
            QVERIFY(runEngine(rig, 2));
            QTRY_COMPARE_WITH_TIMEOUT(contentOf(rig.ranUser()), QByteArray("0\n"), 30000);
        } else {
            QVERIFY2(rig.daemon->err.contains("engine install:") && rig.daemon->err.contains(because.toUtf8()),
                     rig.daemon->err.constData());
            QCOMPARE(contentOf(rig.program("zelqd")), oldEngine(rig));
            QVERIFY(!QFile::exists(rig.program("zelqd.previous")));
            QVERIFY(!QFile::exists(rig.program("zelqd-installed.version")));
            // The engine that runs is the old one; nothing of the user's ran.
            QVERIFY(runEngine(rig, 1));
            QVERIFY(QFile::exists(rig.ranOld()));
            QVERIFY(!QFile::exists(rig.ranUser()));
        }
        QCOMPARE(snapshot(rig.folder->path(), programs), before);
        QCOMPARE(snapshot(roots), rootsBefore);
    }

    // A signed engine that does not come up: the client reports it failed,
    // the old programs are back and run, and the record stays as it was.
    void failedEngineIsRolledBack()
    {
        Rig rig;
        QVERIFY(start(rig, QStringLiteral("daemonupdate-rollback")));
        const QByteArray zip = package(userProgram(rig));
        QVERIFY(putUserFile(rig, QStringLiteral("zelqd_install.zip"), zip));
        QVERIFY(putUserFile(rig, QStringLiteral("zelqd_install.zip.sig"),
                            m_publisher.sign(statement(QStringLiteral("engine"), QLatin1String(kNewVersion), zip))));
        QVERIFY(rig.send(installLine(rig, QLatin1String(kNewVersion)).toUtf8()));
        QVERIFY(rig.read(1));
        QTRY_COMPARE_WITH_TIMEOUT(contentOf(rig.program("zelqd")), userProgram(rig), 30000);
        // A second signed update while the first waits for its outcome is
        // refused: it would take the place of the last engine known to work.
        const QByteArray next = package("#!/bin/sh\necho engine 135\n");
        QVERIFY(putUserFile(rig, QStringLiteral("zelqd_install.zip"), next));
        QVERIFY(
            putUserFile(rig, QStringLiteral("zelqd_install.zip.sig"),
                        m_publisher.sign(statement(QStringLiteral("engine"), QStringLiteral("135_g5e1f2a3c"), next))));
        QVERIFY(rig.send(installLine(rig, QStringLiteral("135_g5e1f2a3c")).toUtf8()));
        QVERIFY(rig.read(2));
        QTRY_COMPARE_WITH_TIMEOUT(rig.refused(), 1, 30000);
        QVERIFY2(rig.daemon->err.contains("waits for its outcome"), rig.daemon->err.constData());
        QCOMPARE(contentOf(rig.program("zelqd")), userProgram(rig));
        QVERIFY(rig.send("zelq-engine-outcome failed"));
        QVERIFY(rig.read(3));
        QTRY_COMPARE_WITH_TIMEOUT(contentOf(rig.program("zelqd")), oldEngine(rig), 30000);
        QCOMPARE(contentOf(rig.program("zelqcli")), QByteArray("#!/bin/sh\necho old cli\n"));
        QVERIFY(!QFile::exists(rig.program("zelqd.previous")));
        QVERIFY(!QFile::exists(rig.program("zelqd-installed.version")));
        QCOMPARE(rig.refused(), 1);
        QVERIFY(runEngine(rig, 3));
        QVERIFY(QFile::exists(rig.ranOld()));
        QVERIFY(!QFile::exists(rig.ranUser()));
        // An outcome with no update waiting changes nothing.
        QVERIFY(rig.send("zelq-engine-outcome good"));
        QVERIFY(rig.read(5));
        QTRY_COMPARE_WITH_TIMEOUT(rig.refused(), 2, 30000);
        QVERIFY(!QFile::exists(rig.program("zelqd-installed.version")));
    }

    // A good engine whose version cannot be recorded is not kept: the old
    // programs are back and the install is reported failed, so that the
    // record and the engine in place never part.
    void goodEngineThatCannotBeRecorded()
    {
        Rig rig;
        QVERIFY(start(rig, QStringLiteral("daemonupdate-norecord")));
        // A folder in the record's place: no file can be renamed over it.
        QVERIFY(QDir().mkdir(rig.program("zelqd-installed.version")));
        const QByteArray zip = package(userProgram(rig));
        QVERIFY(putUserFile(rig, QStringLiteral("zelqd_install.zip"), zip));
        QVERIFY(putUserFile(rig, QStringLiteral("zelqd_install.zip.sig"),
                            m_publisher.sign(statement(QStringLiteral("engine"), QLatin1String(kNewVersion), zip))));
        QVERIFY(rig.send(installLine(rig, QLatin1String(kNewVersion)).toUtf8()));
        QVERIFY(rig.read(1));
        QTRY_COMPARE_WITH_TIMEOUT(contentOf(rig.program("zelqd")), userProgram(rig), 30000);
        QVERIFY(rig.send("zelq-engine-outcome good"));
        QVERIFY(rig.read(2));
        QTRY_COMPARE_WITH_TIMEOUT(rig.refused(), 1, 30000);
        QVERIFY2(rig.daemon->err.contains("version record"), rig.daemon->err.constData());
        QCOMPARE(contentOf(rig.program("zelqd")), oldEngine(rig));
        QCOMPARE(contentOf(rig.program("zelqcli")), QByteArray("#!/bin/sh\necho old cli\n"));
        QVERIFY(!QFile::exists(rig.program("zelqd.previous")));
        QVERIFY(!QFile::exists(rig.program("zelqcli.previous")));
        QVERIFY(!QFile::exists(rig.program("zelqd-pending.version")));
        QVERIFY(runEngine(rig, 2));
        QVERIFY(QFile::exists(rig.ranOld()));
        QVERIFY(!QFile::exists(rig.ranUser()));
    }

    // The user installs a signed newer engine and ends the connection before
    // any outcome (the daemon ends with its client). The next daemon puts the
    // old programs back, the ones the record speaks of; a signed older build
    // than the one that was in place then replaces only that old engine,
    // never the newer one.
    void noOutcomeBeforeTheDaemonEnded()
    {
        Rig rig;
        QVERIFY(start(rig, QStringLiteral("daemonupdate-noend")));
        const QByteArray newer = package(userProgram(rig));
        QVERIFY(putUserFile(rig, QStringLiteral("zelqd_install.zip"), newer));
        QVERIFY(
            putUserFile(rig, QStringLiteral("zelqd_install.zip.sig"),
                        m_publisher.sign(statement(QStringLiteral("engine"), QStringLiteral("300_g5e1f2a3b"), newer))));
        QVERIFY(rig.send(installLine(rig, QStringLiteral("300_g5e1f2a3b")).toUtf8()));
        QVERIFY(rig.read(1));
        QTRY_COMPARE_WITH_TIMEOUT(contentOf(rig.program("zelqd")), userProgram(rig), 30000);
        rig.client->stop();
        QVERIFY(rig.daemon->waitEnded(30000));

        QVERIFY(serve(rig));
        QCOMPARE(contentOf(rig.program("zelqd")), oldEngine(rig));
        QCOMPARE(contentOf(rig.program("zelqcli")), QByteArray("#!/bin/sh\necho old cli\n"));
        QVERIFY(!QFile::exists(rig.program("zelqd.previous")));
        QVERIFY(!QFile::exists(rig.program("zelqd-pending.version")));
        QVERIFY(!QFile::exists(rig.program("zelqd-installed.version")));

        const QByteArray older = package("#!/bin/sh\necho engine 200\n");
        QVERIFY(putUserFile(rig, QStringLiteral("zelqd_install.zip"), older));
        QVERIFY(
            putUserFile(rig, QStringLiteral("zelqd_install.zip.sig"),
                        m_publisher.sign(statement(QStringLiteral("engine"), QStringLiteral("200_g5e1f2a3b"), older))));
        QVERIFY(rig.send(installLine(rig, QStringLiteral("200_g5e1f2a3b")).toUtf8()));
        QVERIFY(rig.read(1));
        QTRY_VERIFY_WITH_TIMEOUT(rig.daemon->err.contains("installed, the old programs kept") || rig.refused() > 0,
                                 30000);
        QCOMPARE(rig.refused(), 0);
        QCOMPARE(contentOf(rig.program("zelqd.previous")), oldEngine(rig));
        QVERIFY(rig.send("zelq-engine-outcome good"));
        QVERIFY(rig.read(2));
        QTRY_COMPARE_WITH_TIMEOUT(contentOf(rig.program("zelqd-installed.version")), QByteArray("200_g5e1f2a3b\n"),
                                  30000);
        QVERIFY(!QFile::exists(rig.program("zelqd.previous")));
    }

    // While the daemon works, the user keeps exchanging the signed package
    // with a package of its own (a second writer could do the same): what is
    // installed is always the signed one, never the user's, however the
    // reads and the exchanges fall.
    void packageSwappedWhileTheDaemonWorks()
    {
        Rig rig;
        QVERIFY(start(rig, QStringLiteral("daemonupdate-swap")));
        const QByteArray good = package("#!/bin/sh\necho the publisher's engine\n");
        const QByteArray evil = package(userProgram(rig));
        QVERIFY(putUserFile(rig, QStringLiteral("zelqd_install.zip"), good));
        QVERIFY(putUserFile(rig, QStringLiteral("evil.zip"), evil));
        QVERIFY(putUserFile(rig, QStringLiteral("zelqd_install.zip.sig"),
                            m_publisher.sign(statement(QStringLiteral("engine"), QLatin1String(kNewVersion), good))));
        std::atomic<bool> stop{false};
        std::atomic<int> swaps{0};
        const QByteArray a = QFile::encodeName(rig.staging + QStringLiteral("/zelqd_install.zip"));
        const QByteArray b = QFile::encodeName(rig.staging + QStringLiteral("/evil.zip"));
        std::thread swapper([&] {
            while (!stop) {
                // renameat2(RENAME_EXCHANGE): both names exist at every moment.
                if (::syscall(SYS_renameat2, AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), 2u) == 0)
                    ++swaps;
            }
        });
        int lines = 0, installed = 0, rounds = 0;
        QString seen;
        for (int i = 0; i < 60 && seen.isEmpty(); ++i) {
            ++rounds;
            const int refusedBefore = rig.refused();
            const int installsBefore = rig.daemon->err.count("installed, the old programs kept");
            if (!rig.send(installLine(rig, QLatin1String(kNewVersion)).toUtf8()) || !rig.read(++lines))
                break;
            if (!QTest::qWaitFor(
                    [&] {
                        return rig.refused() > refusedBefore ||
                               rig.daemon->err.count("installed, the old programs kept") > installsBefore;
                    },
                    30000))
                break;
            const QByteArray now = contentOf(rig.program("zelqd"));
            if (now == userProgram(rig))
                seen = QStringLiteral("the user's program was installed in round %1").arg(i);
            if (now != oldEngine(rig)) {
                ++installed;
                rig.send("zelq-engine-outcome failed");
                rig.read(++lines);
                QTRY_COMPARE_WITH_TIMEOUT(contentOf(rig.program("zelqd")), oldEngine(rig), 30000);
            }
        }
        stop = true;
        swapper.join();
        QVERIFY2(seen.isEmpty(), qPrintable(seen));
        QVERIFY(swaps > 0);
        QCOMPARE(rig.daemon->err.count("readLine:"), lines);
        qInfo("%d of %d rounds installed the signed package, %d exchanges", installed, rounds, int(swaps));
        QVERIFY(!QFile::exists(rig.ranUser()));
    }

    // The daemon starts on a folder an update left with only the kept copy
    // of the engine: the copy is back in place.
    void keptCopyRestoredAtStart()
    {
        DaemonTestFolder folder(QStringLiteral("daemonupdate-restart"));
        QVERIFY(folder.isValid());
        const QByteArray engine = contentOf(folder.file(QStringLiteral("zelqd")));
        QVERIFY(!engine.isEmpty());
        QVERIFY(QFile::rename(folder.file(QStringLiteral("zelqd")), folder.file(QStringLiteral("zelqd.previous"))));
        DaemonProcess *daemon = folder.startDaemon();
        QVERIFY(daemon->waitListening() != 0);
        QCOMPARE(contentOf(folder.file(QStringLiteral("zelqd"))), engine);
        QVERIFY(!QFile::exists(folder.file(QStringLiteral("zelqd.previous"))));
    }
};

QTEST_GUILESS_MAIN(TestDaemonUpdate)
#include "tst_daemonupdate.moc"
