// What the daemon does with lines of the client's own forms, as real
// processes: the daemon runs as root from the test's own root-owned program
// folder; the client (zelq-rawpeer as Zelqnet) runs as root or, where a user
// of its own is the point, as nobody; the outsider's steps run as nobody.
// The engine runs only as the program folder's own zelqd, from a root-owned
// path, and only in a folder of the served user; the engine's files are
// changed only as the regular files with one name they are, never through a
// link or a second name planted in their place. The engine update is
// tst_daemonupdate's.
#include "daemonlineprocess.h"
#include "daemontestfolder.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <memory>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Outsider {
    bool ok = false;
    uid_t uid = 0;
    gid_t gid = 0;
    QString why;
};

// The account the outsider's steps run as, and the means to run as it.
Outsider outsider()
{
    Outsider o;
    if (::geteuid() != 0) {
        o.why = QStringLiteral("needs root: the daemon runs as root and the outsider as nobody");
        return o;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
        o.why = QStringLiteral("setpriv is missing");
        return o;
    }
    const passwd *pw = ::getpwnam("nobody");
    const group *gr = ::getgrnam("nogroup");
    if (!pw || !gr) {
        o.why = QStringLiteral("the account nobody or the group nogroup is missing");
        return o;
    }
    // The outsider works on files below the test's scratch folder; a build
    // tree below a folder closed to others (a 0700 temporary folder) keeps it
    // out, and its steps would fail for that alone.
    const QString scratch = TestEnv::buildDir();
    QProcess probe;
    probe.start(QStringLiteral("setpriv"),
                QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                            QStringLiteral("--clear-groups"), QStringLiteral("test"), QStringLiteral("-x"), scratch});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        o.why = QStringLiteral("the account nobody cannot enter %1 (a folder above it is closed to others); "
                               "the outsider's steps need a build tree others may enter")
                    .arg(scratch);
        return o;
    }
    o.uid = pw->pw_uid;
    o.gid = gr->gr_gid;
    o.ok = true;
    return o;
}

QStringList asNobody(const QStringList &command)
{
    return QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                       QStringLiteral("--clear-groups")} +
           command;
}

// Runs command as nobody and returns its exit status.
int runAsNobody(const QStringList &command)
{
    return QProcess::execute(QStringLiteral("setpriv"), asNobody(command));
}

struct Stat {
    uid_t uid = uid_t(-1);
    mode_t mode = 0;
};

Stat statOf(const QString &path)
{
    struct stat st;
    Stat s;
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        s.uid = st.st_uid;
        s.mode = st.st_mode & 07777;
    }
    return s;
}

bool makeFolder(const QString &path, uid_t owner, mode_t mode)
{
    const QByteArray p = QFile::encodeName(path);
    return QDir().mkpath(path) && ::chown(p.constData(), owner, gid_t(-1)) == 0 && ::chmod(p.constData(), mode) == 0;
}

bool writeFile(const QString &path, const QByteArray &content, mode_t mode)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        return false;
    f.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

class TestDaemonLines : public QObject
{
    Q_OBJECT

    // A daemon of the test's own folder and its client, connected.
    struct Rig {
        std::unique_ptr<DaemonTestFolder> folder;
        DaemonProcess *daemon = nullptr;
        std::unique_ptr<DaemonLineProcess> client;
        QString work; // the test's files, beside the program folder

        bool send(const QByteArray &line) { return client->command("send " + (line + '\n').toPercentEncoding()); }
        // Waits until the daemon has read n lines and, for each refused one,
        // logged why.
        bool read(int n) const
        {
            QElapsedTimer t;
            t.start();
            while (daemon->err.count("readLine:") < n) {
                if (t.elapsed() > 30000)
                    return false;
                QTest::qWait(20);
            }
            return true;
        }
        int refused() const { return daemon->err.count("line refused, nothing run"); }
    };

    static QString rawPeer() { return DaemonTest::testBinDir() + QStringLiteral("/zelq-rawpeer"); }

    // clientAsNobody: the client runs as nobody, so that is the user served.
    bool start(Rig &rig, const QString &name, bool clientAsNobody, const QString &folderName = QString())
    {
        rig.folder.reset(new DaemonTestFolder(name, folderName));
        if (!rig.folder->isValid() || !rig.folder->install(rawPeer()))
            return false;
        rig.work = rig.folder->scratch() + QStringLiteral("/work");
        if (!makeFolder(rig.work, 0, 0755))
            return false;
        if (clientAsNobody) {
            // The daemon serves the user its start names: nobody, whose own
            // secret file in a folder of theirs it reads.
            const passwd *pw = ::getpwnam("nobody");
            if (!pw)
                return false;
            const DaemonTestFolder::SecretFile secret = rig.folder->writeStartSecret();
            if (secret.path.isEmpty())
                return false;
            const QByteArray dir = QFile::encodeName(QFileInfo(secret.path).path());
            if (::chown(dir.constData(), pw->pw_uid, pw->pw_gid) != 0 ||
                ::chown(QFile::encodeName(secret.path).constData(), pw->pw_uid, pw->pw_gid) != 0)
                return false;
            QStringList args = rig.folder->startArgs(secret.path);
            args[1] = QString::number(pw->pw_uid);
            rig.daemon = rig.folder->startDaemon(args);
            rig.daemon->secret = secret.secret;
        } else {
            rig.daemon = rig.folder->startDaemon();
        }
        const quint16 port = rig.daemon->waitListening();
        if (port == 0)
            return false;
        rig.client.reset(new DaemonLineProcess);
        const QString client = rig.folder->file(QStringLiteral("Zelqnet"));
        const bool started = clientAsNobody ? rig.client->start(QStringLiteral("setpriv"), asNobody({client}))
                                            : rig.client->start(client);
        if (!started)
            return false;
        rig.client->send("connect " + QByteArray::number(port));
        if (rig.client->waitForLine(QStringLiteral("@done connect"), 30000) != QLatin1String("@done connect ok"))
            return false;
        // The start secret comes first, as the real client sends it.
        return rig.client->command("send " + rig.daemon->hello().toPercentEncoding());
    }

private slots:
    void initTestCase()
    {
        TestEnv::isolateDataHome(QStringLiteral("tst_daemonlines"));
        const Outsider o = outsider();
        if (!o.ok)
            QSKIP(qPrintable(o.why));
    }

    void enginePath_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("runs");
        QTest::newRow("the program folder's zelqd") << "trusted" << true;
        QTest::newRow("program folder owned by nobody") << "folder-of-nobody" << false;
        QTest::newRow("program folder writable by everyone") << "folder-0777" << false;
        QTest::newRow("a folder above writable by everyone") << "parent-0777" << false;
        QTest::newRow("a sticky folder of root's above, as /tmp") << "parent-1777" << true;
        QTest::newRow("program writable by its group") << "program-0775" << false;
        QTest::newRow("program owned by nobody") << "program-of-nobody" << false;
        QTest::newRow("link in the program folder to a program of nobody") << "link-to-nobody" << false;
        // Root-owned and safe from others, but not the engine the install
        // keeps (an older installation's, say).
        QTest::newRow("another root-owned zelqd") << "zelqd-elsewhere" << false;
        QTest::newRow("link in the program folder to another root-owned zelqd") << "link-to-elsewhere" << false;
        QTest::newRow("a folder of the user instead of the daemon's") << "conf-of-nobody" << false;
        QTest::newRow("a folder of root's instead of the daemon's") << "conf-of-root" << false;
        QTest::newRow("engine folder is a link to the user's folder") << "conf-link" << false;
        QTest::newRow("engine folder not root's") << "engine-folder-of-nobody" << false;
        QTest::newRow("engine root not root's") << "root-of-nobody" << false;
        QTest::newRow("engine root writable by others") << "root-0777" << false;
        QTest::newRow("a folder above the engine root writable by others") << "root-parent-0777" << false;
        QTest::newRow("engine root is a link") << "root-link" << false;
        QTest::newRow("no engine root set") << "root-unset" << false;
    }

    // The engine line names the program root runs: only the program
    // folder's own zelqd, and that one only while no one but root could have
    // changed it or put it there; nor is the engine started in any folder
    // but the one the daemon keeps for the served user under an engine root
    // only root can change.
    void enginePath()
    {
        QFETCH(QString, kind);
        QFETCH(bool, runs);
        const Outsider o = outsider();
        Rig rig;
        // The program folder one level down, so that the folder above it is
        // the test's own to open up.
        QVERIFY(start(rig, QStringLiteral("daemonlines-engine"), false, QStringLiteral("above/programs")));

        const QString ran = rig.work + QStringLiteral("/engine-ran");
        const QByteArray engine = "#!/bin/sh\necho \"$@\" >> '" + QFile::encodeName(ran) + "'\n";
        const QString dir = rig.folder->path();
        QString program = rig.folder->file(QStringLiteral("zelqd"));
        // A file of its own, not the build's stand-in under a second name.
        QVERIFY(QFile::remove(program));
        QVERIFY(writeFile(program, engine, 0755));
        const QString elsewhere = rig.work + QStringLiteral("/other-installation");
        QVERIFY(makeFolder(elsewhere, 0, 0755));
        QVERIFY(writeFile(elsewhere + QStringLiteral("/zelqd"), engine, 0755));
        QString conf = rig.folder->engineFolder(0);
        const QString engines = rig.folder->engineRoot();
        const QByteArray enginesPath = QFile::encodeName(engines);

        if (kind == QLatin1String("folder-of-nobody")) {
            QCOMPARE(::chown(QFile::encodeName(dir).constData(), o.uid, o.gid), 0);
        } else if (kind == QLatin1String("folder-0777")) {
            QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0777), 0);
        } else if (kind == QLatin1String("parent-0777") || kind == QLatin1String("parent-1777")) {
            QCOMPARE(::chmod(QFile::encodeName(QFileInfo(dir).path()).constData(),
                             kind == QLatin1String("parent-1777") ? 01777 : 0777),
                     0);
        } else if (kind == QLatin1String("program-0775")) {
            QCOMPARE(::chmod(QFile::encodeName(program).constData(), 0775), 0);
        } else if (kind == QLatin1String("program-of-nobody")) {
            QCOMPARE(::chown(QFile::encodeName(program).constData(), o.uid, o.gid), 0);
        } else if (kind == QLatin1String("link-to-nobody")) {
            const QString theirs = rig.work + QStringLiteral("/theirs");
            QVERIFY(makeFolder(theirs, o.uid, 0755));
            QVERIFY(QFile::rename(program, theirs + QStringLiteral("/zelqd")));
            QVERIFY(QFile::link(theirs + QStringLiteral("/zelqd"), program));
        } else if (kind == QLatin1String("zelqd-elsewhere")) {
            program = elsewhere + QStringLiteral("/zelqd");
        } else if (kind == QLatin1String("link-to-elsewhere")) {
            QVERIFY(QFile::remove(program));
            QVERIFY(QFile::link(elsewhere + QStringLiteral("/zelqd"), program));
        } else if (kind == QLatin1String("conf-of-nobody")) {
            conf = rig.work + QStringLiteral("/conf");
            QVERIFY(makeFolder(conf, o.uid, 0755));
        } else if (kind == QLatin1String("conf-of-root")) {
            conf = rig.work + QStringLiteral("/conf");
            QVERIFY(makeFolder(conf, 0, 0755));
        } else if (kind == QLatin1String("conf-link")) {
            QVERIFY(makeFolder(rig.work + QStringLiteral("/nobodys"), o.uid, 0755));
            QVERIFY(QFile::link(rig.work + QStringLiteral("/nobodys"), conf));
        } else if (kind == QLatin1String("engine-folder-of-nobody")) {
            QVERIFY(makeFolder(conf, o.uid, 0755));
        } else if (kind == QLatin1String("root-of-nobody")) {
            QCOMPARE(::chown(enginesPath.constData(), o.uid, o.gid), 0);
        } else if (kind == QLatin1String("root-0777")) {
            QCOMPARE(::chmod(enginesPath.constData(), 0777), 0);
        } else if (kind == QLatin1String("root-parent-0777")) {
            const QString inner = engines + QStringLiteral("/inner");
            QVERIFY(makeFolder(inner, 0, 0755));
            QCOMPARE(::chmod(enginesPath.constData(), 0777), 0);
            QVERIFY(rig.folder->writeInstallation({{QStringLiteral("engine_root"), inner}}));
            conf = inner + QStringLiteral("/0");
        } else if (kind == QLatin1String("root-link")) {
            const QString real = rig.work + QStringLiteral("/real-engines");
            QVERIFY(makeFolder(real, 0, 0755));
            const QString link = rig.work + QStringLiteral("/engines-link");
            QVERIFY(QFile::link(real, link));
            QVERIFY(rig.folder->writeInstallation({{QStringLiteral("engine_root"), link}}));
            conf = link + QStringLiteral("/0");
        } else if (kind == QLatin1String("root-unset")) {
            QVERIFY(rig.folder->writeInstallation({{QStringLiteral("engine_root"), QString()}}));
        }

        const QString line = QStringLiteral("\"%1\" -c \"%2\" --pidfile=\"%2/zelq.pid\" -D -d 2").arg(program, conf);
        QVERIFY(rig.send(line.toUtf8()));
        QVERIFY(rig.read(1));
        if (runs) {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ran), 30000);
            QCOMPARE(rig.refused(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(rig.refused(), 1, 30000);
            // A started script would have written by the time a second,
            // allowed line was handled; none is needed: nothing was started.
            QVERIFY2(!QFile::exists(ran), rig.daemon->err.constData());
        }
    }

    void engineFileHandOver_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("planted"); // what the outsider puts there
        QTest::newRow("the engine's pid file") << "zelq.pid"
                                               << "600"
                                               << "";
        QTest::newRow("the engine's connect file") << "zelq.connect"
                                                   << "644"
                                                   << "";
        QTest::newRow("pid file replaced by a link") << "zelq.pid"
                                                     << "600"
                                                     << "symlink";
        QTest::newRow("pid file replaced by a second name") << "zelq.pid"
                                                            << "600"
                                                            << "hardlink";
        QTest::newRow("connect file replaced by a link") << "zelq.connect"
                                                         << "644"
                                                         << "symlink";
        QTest::newRow("pid file replaced by a folder link") << "zelq.pid"
                                                            << "600"
                                                            << "folderlink";
    }

    // The files lie in the engine folder the daemon keeps for the user
    // (nobody here), where the user can plant nothing; should a link or a
    // second name of a root-owned file lie there all the same, that file
    // keeps its owner and mode.
    void engineFileHandOver()
    {
        QFETCH(QString, name);
        QFETCH(QString, mode);
        QFETCH(QString, planted);
        const Outsider o = outsider();
        Rig rig;
        QVERIFY(start(rig, QStringLiteral("daemonlines-own"), true));

        const QString conf = rig.folder->engineFolder(o.uid);
        QVERIFY(rig.folder->makeEngineFolder(o.uid));
        const QString file = conf + QLatin1Char('/') + name;
        // The engine, running as root, made its file.
        QVERIFY(writeFile(file, "cookie\n", 0644));
        // A root-owned file the user may write but must not own.
        const QString target = rig.work + QStringLiteral("/roots-file");
        QVERIFY(writeFile(target, "root's\n", 0666));

        if (!planted.isEmpty()) {
            QVERIFY(QFile::remove(file));
            const QByteArray f = QFile::encodeName(file);
            if (planted == QLatin1String("symlink"))
                QCOMPARE(::symlink(QFile::encodeName(target).constData(), f.constData()), 0);
            else if (planted == QLatin1String("hardlink"))
                QCOMPARE(::link(QFile::encodeName(target).constData(), f.constData()), 0);
            else
                QCOMPARE(::symlink(QFile::encodeName(rig.work).constData(), f.constData()), 0);
        }
        QVERIFY(rig.send(QStringLiteral("zelq-own %1 %2 \"%3\"").arg(o.uid).arg(mode, file).toUtf8()));
        QVERIFY(rig.read(1));
        if (planted.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(statOf(file).uid, o.uid, 30000);
            QCOMPARE(statOf(file).mode, mode_t(mode.toUInt(nullptr, 8)));
            QCOMPARE(rig.refused(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(rig.refused(), 1, 30000);
            QCOMPARE(statOf(target).uid, uid_t(0));
            QCOMPARE(statOf(target).mode, mode_t(0666));
            QCOMPARE(statOf(rig.work).uid, uid_t(0));
            QCOMPARE(statOf(rig.work).mode, mode_t(0755));
        }
    }

    // The served user may hand engine files only to itself, and only in the
    // engine folder the daemon keeps for it: not in root's folder, nor in
    // its own.
    void engineFileOfAnotherUser()
    {
        const Outsider o = outsider();
        Rig rig;
        QVERIFY(start(rig, QStringLiteral("daemonlines-other"), true));
        const QString rootConf = rig.work + QStringLiteral("/roots-conf");
        QVERIFY(makeFolder(rootConf, 0, 0755));
        QVERIFY(writeFile(rootConf + QStringLiteral("/zelq.pid"), "cookie\n", 0600));
        const QString ownConf = rig.work + QStringLiteral("/own-conf");
        QVERIFY(makeFolder(ownConf, o.uid, 0755));
        QVERIFY(writeFile(ownConf + QStringLiteral("/zelq.pid"), "cookie\n", 0600));

        QVERIFY(rig.folder->makeEngineFolder(0));
        const QString rootEngine = rig.folder->engineFolder(0) + QStringLiteral("/zelq.pid");
        QVERIFY(writeFile(rootEngine, "cookie\n", 0600));
        QVERIFY(rig.send(QStringLiteral("zelq-own %1 600 \"%2/zelq.pid\"").arg(o.uid).arg(rootConf).toUtf8()));
        QVERIFY(rig.send(QStringLiteral("zelq-own 0 600 \"%1/zelq.pid\"").arg(ownConf).toUtf8()));
        QVERIFY(rig.send(QStringLiteral("zelq-own %1 600 \"%2/zelq.pid\"").arg(o.uid).arg(ownConf).toUtf8()));
        QVERIFY(rig.send(QStringLiteral("zelq-own %1 600 \"%2\"").arg(o.uid).arg(rootEngine).toUtf8()));
        QVERIFY(rig.read(4));
        QTRY_COMPARE_WITH_TIMEOUT(rig.refused(), 4, 30000);
        QCOMPARE(statOf(rootEngine).uid, uid_t(0));
        QCOMPARE(statOf(rootConf + QStringLiteral("/zelq.pid")).uid, uid_t(0));
        QCOMPARE(statOf(ownConf + QStringLiteral("/zelq.pid")).uid, uid_t(0));
    }
};

QTEST_GUILESS_MAIN(TestDaemonLines)
#include "tst_daemonlines.moc"
