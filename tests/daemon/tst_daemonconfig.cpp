// The configuration a served user proposes for the engine, as real
// processes: the daemon runs as root from the test's own root-owned program
// folder, the served user is a throwaway account made here, and its
// "client" is the raw peer holding the start secret (what any process of the
// user can be). Whatever the user puts into its folder, the engine folder the
// daemon keeps for it gets only the files, options and value forms the client
// writes; nothing of the user's choosing runs as root, and no root-owned file
// outside that engine folder changes.
#include "daemonlineprocess.h"
#include "daemontestfolder.h"
#include "enginesim.h"
#include "testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Random bytes in base64 between BEGIN and END lines: the form of a PEM block, not a usable key.
// 270 bytes give 360 base64 characters, so five lines of 64 and one of 40. Two calls give
// different content, which lets the tests tell by comparison whose key was copied.
QByteArray pemBlock(const QByteArray &label, int bytes)
{
    QByteArray raw(bytes, '\0');
    for (char &c : raw)
        c = char(QRandomGenerator::global()->bounded(256));
    const QByteArray b64 = raw.toBase64();
    QByteArray out = "-----BEGIN " + label + "-----\n";
    // mid() stops at the end of the text, so the shorter last line needs no case of its own.
    for (int i = 0; i < b64.size(); i += 64)
        out += b64.mid(i, 64) + '\n';
    return out + "-----END " + label + "-----\n";
}

// What is compared of a file before and after a proposal. The content is not read: rewriting a
// file in place moves its mtime, and replacing it by another file of the same size and time still
// changes the inode.
struct Entry {
    uid_t uid;
    mode_t mode;
    qint64 size;
    qint64 mtimeNs;
    ino_t inode;
    bool operator==(const Entry &o) const
    {
        return uid == o.uid && mode == o.mode && size == o.size && mtimeNs == o.mtimeNs && inode == o.inode;
    }
};

// Every root-owned file and folder below dir (links not followed), but for
// the paths below skip.
QMap<QString, Entry> rootOwned(const QString &dir, const QStringList &skip)
{
    QMap<QString, Entry> out;
    // Hidden and System are needed to list dot files, sockets and dangling links too. Without them
    // a change to one of these would go unnoticed.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // A skip entry covers the path itself and what lies below it. The added slash keeps it
        // from covering a neighbour: skipping "/a/engine" leaves "/a/engine2" in the result.
        bool skipped = false;
        for (const QString &s : skip)
            skipped = skipped || path == s || path.startsWith(s + QLatin1Char('/'));
        // A path that vanished since it was listed is left out, and so is one owned by another
        // user. A file whose owner changes away from root therefore disappears from the later map,
        // and the comparison of the keys shows it.
        struct stat st;
        if (skipped || ::lstat(QFile::encodeName(path).constData(), &st) != 0 || st.st_uid != 0)
            continue;
        out.insert(path, {st.st_uid, st.st_mode, qint64(st.st_size),
                          qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec, st.st_ino});
    }
    return out;
}

// A missing or unreadable file gives the same empty result as an empty one. A test that compares
// two results has to make sure first that one of them holds something.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The defaults describe a missing file. Its uid of -1 matches neither root nor the served account,
// so an owner check on a file that isn't there fails instead of passing by chance.
struct Stat {
    bool exists = false;
    uid_t uid = uid_t(-1);
    mode_t mode = 0;
};

Stat statOf(const QString &path)
{
    struct stat st;
    Stat s;
    // lstat looks at the name itself, so a link left in the engine folder counts as existing even
    // when its target does not.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        s.exists = true;
        s.uid = st.st_uid;
        // The mask drops the file type bits, so that the mode can be compared with plain values
        // such as 0644 or 0755.
        s.mode = st.st_mode & 07777;
    }
    return s;
}

} // namespace

// The tests share one throwaway account, made in initTestCase() and removed in cleanupTestCase().
// All else belongs to a Rig: start() sets up folder, daemon and client anew for a test row, the
// row sends lines through the client, waits until the daemon's error output shows the answers, and
// then looks at what is in the engine folder.
class TestDaemonConfig : public QObject
{
    Q_OBJECT

    QString m_user;
    // Both ids are 0 until the account has been looked up, and with 0 chownToUser() would hand
    // files to root. A skip in initTestCase() keeps the test functions from running in that state.
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    QString m_skip;

    // The state of one test row, filled by start(). The daemon is a plain pointer got from the
    // folder and is not deleted here. Members go in reverse order, so the client is destroyed
    // before the folder whose files it uses.
    struct Rig {
        std::unique_ptr<DaemonTestFolder> folder;
        DaemonProcess *daemon = nullptr;
        std::unique_ptr<DaemonLineProcess> client;
        QString work;   // root's files of the test
        QString conf;   // the user's own configuration folder
        QString engine; // the engine folder the daemon keeps for the user
        QString mark;   // written by any script of the user that ran

        // Percent encoding turns the line, its quotes, spaces and final newline included, into one
        // word of the client's command. The proposal zelq-config "/x" goes out as
        // zelq-config%20%22%2Fx%22%0A.
        bool send(const QByteArray &line) { return client->command("send " + (line + '\n').toPercentEncoding()); }
        // Counts answers over the daemon's whole life, so callers compare with a running total and
        // not with the answers to their last line. An engine start that works adds nothing to this
        // count; engineRuns() relies on that.
        int answered() const
        {
            return daemon->err.count("accepted into") + daemon->err.count("line refused, nothing run");
        }
        // Waits until at least n answers are there, and gives up after 60 seconds or as soon as
        // the daemon has ended. qWait() keeps the event loop turning, which QProcess needs to
        // deliver output; a plain sleep would hold it back.
        bool waitAnswered(int n) const
        {
            QElapsedTimer t;
            t.start();
            while (answered() < n) {
                if (t.elapsed() > 60000 || daemon->state() == QProcess::NotRunning)
                    return false;
                QTest::qWait(20);
            }
            return true;
        }
        int accepted() const { return daemon->err.count("accepted into"); }
    };

    // lchown changes a link and not its target. With chown, handing the user a link to root's key
    // would give away the key as well, and the link rows would no longer point to a file of
    // root's.
    bool chownToUser(const QString &path) const
    {
        return ::lchown(QFile::encodeName(path).constData(), m_uid, m_gid) == 0;
    }

    // A file of the user's, as the client would write it.
    bool writeUserFile(const QString &path, const QByteArray &content, mode_t mode = 0644) const
    {
        // The old name goes first, so the content lands in a new file. Opening an existing link
        // would write through it into its target.
        QFile::remove(path);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            return false;
        // Closing flushes the buffered content before the file is handed over by its path.
        f.close();
        // The mode is set explicitly because the one given at creation depends on the umask.
        return ::chmod(QFile::encodeName(path).constData(), mode) == 0 && chownToUser(path);
    }

    // Its one effect is to create the mark, which the tests look for at the end. The mark lies in
    // the user's own home, so the script could leave it whether it ran as root or as the user.
    QByteArray script(const Rig &rig) const { return "#!/bin/sh\ntouch '" + QFile::encodeName(rig.mark) + "'\n"; }

    // The files the client writes into its folder today.
    bool writeClientConfig(const Rig &rig, const QString &dir, const QByteArray &name = "u_dev") const
    {
        // The name goes both into the Name line and into the name of a hosts file. A configuration
        // written with "root_node" can thus be recognised in the engine folder by either.
        const QByteArray pub = pemBlock("RSA PUBLIC KEY", 270);
        // The chain stops at the first step that fails. The folders are made by root and need
        // handing over one by one. The public key gets mode 0666, wider than the 0644 that
        // proposal() expects in the engine folder, so a copied mode would show there. Some rows
        // replace or extend these exact texts, so a change here has to be carried over to them.
        return QDir().mkpath(dir + QStringLiteral("/hosts")) && chownToUser(dir) &&
               chownToUser(dir + QStringLiteral("/hosts")) &&
               writeUserFile(dir + QStringLiteral("/zelq.conf"),
                             "Name = " + name +
                                 "\nC2pkh = 0a1b2c3d4e5f\nInterface = feth0\nDeviceType = feth\nMode= switch\n"
                                 "LocalDiscovery = yes\nAddressFamily = ipv4\nZelq = g1\nConnectTo = ovr_10_0_0_1\n") &&
               writeUserFile(dir + QStringLiteral("/hosts/") + QString::fromLatin1(name),
                             "Subnet = 10.1.0.5\nPort = 50069") &&
               writeUserFile(dir + QStringLiteral("/hosts/ovr_10_0_0_1"), "Address = 10.0.0.1 655\n" + pub) &&
               writeUserFile(dir + QStringLiteral("/rsa_key.pub"), pemBlock("RSA PUBLIC KEY", 270), 0666) &&
               writeUserFile(dir + QStringLiteral("/rsa_key.priv"), pemBlock("RSA PRIVATE KEY", 1190), 0600) &&
               writeUserFile(dir + QStringLiteral("/user_info.conf"),
                             "{\n    \"mac\": \"mac-1\",\n    \"password\": \"dGVzdA==\",\n    \"serverurl\": "
                             "\"https://127.0.0.1\",\n    \"username\": \"test@zelq.test\"\n}\n",
                             0600) &&
               // The up script stays the client's: its lines reach the daemon
               // as route lines, and it is never copied nor run.
               writeUserFile(dir + QStringLiteral("/zelq-up"), script(rig), 0755) &&
               writeUserFile(dir + QStringLiteral("/zelq.connect"), "g1\n");
    }

    // Sets up a rig in the order the parts need: program folder, user files, start secret, daemon,
    // client, greeting. False means that some step failed and the rig may be half built, so
    // callers check the result before using it.
    bool start(Rig &rig, const QString &name)
    {
        rig.folder.reset(new DaemonTestFolder(name));
        if (!rig.folder->isValid() || !rig.folder->install(DaemonTest::testBinDir() + QStringLiteral("/zelq-rawpeer")))
            return false;
        rig.work = rig.folder->scratch() + QStringLiteral("/work");
        rig.mark = rig.folder->scratch() + QStringLiteral("/user-home/script-ran");
        rig.conf = rig.folder->scratch() + QStringLiteral("/user-home/zelq");
        rig.engine = rig.folder->engineFolder(m_uid);
        // The home is handed over along with the configuration folder in it, since the user must
        // own the parent to exchange that folder for a link. The work folder stays root's.
        if (!QDir().mkpath(rig.work) || !QDir().mkpath(rig.conf) ||
            !chownToUser(rig.folder->scratch() + QStringLiteral("/user-home")) || !writeClientConfig(rig, rig.conf))
            return false;
        // The daemon serves the user its start names, from that user's own
        // secret file.
        const DaemonTestFolder::SecretFile secret = rig.folder->writeStartSecret();
        if (secret.path.isEmpty())
            return false;
        // Both the secret file and its folder were made by root, and the daemon is to find them
        // owned by the user it serves.
        if (!chownToUser(QFileInfo(secret.path).path()) || !chownToUser(secret.path))
            return false;
        QStringList args = rig.folder->startArgs(secret.path);
        // The second start argument is the uid to serve; it is overwritten with the throwaway
        // account's.
        args[1] = QString::number(m_uid);
        rig.daemon = rig.folder->startDaemon(args);
        rig.daemon->secret = secret.secret;
        // Port 0 means that the daemon did not come to listen, so there is nothing to connect to.
        const quint16 port = rig.daemon->waitListening();
        if (port == 0)
            return false;
        rig.client.reset(new DaemonLineProcess);
        // The client runs under the account's ids and not under root's, so its connection reaches
        // the daemon as one of the served user.
        if (!rig.client->start(QStringLiteral("setpriv"), asUser({rig.folder->file(QStringLiteral("Zelqnet"))})))
            return false;
        rig.client->send("connect " + QByteArray::number(port));
        // The wait matches the beginning of the line and the comparison the whole of it. A
        // connection that fails is thus seen at once, without using up the 30 seconds.
        if (rig.client->waitForLine(QStringLiteral("@done connect"), 30000) != QLatin1String("@done connect ok"))
            return false;
        // The greeting has to go out before any other line. It is encoded like the lines of
        // Rig::send(), but without an added newline.
        return rig.client->command("send " + rig.daemon->hello().toPercentEncoding());
    }

    // Arguments for setpriv that run a command as the account. Clearing the groups matters:
    // otherwise the process would keep root's supplementary groups. With uid 995 and gid 990 the
    // list starts with --reuid=995 --regid=990 --clear-groups, followed by the command.
    QStringList asUser(const QStringList &command) const
    {
        return QStringList{QStringLiteral("--reuid=%1").arg(m_uid), QStringLiteral("--regid=%1").arg(m_gid),
                           QStringLiteral("--clear-groups")} +
               command;
    }

    // Builds the line that proposes a folder, by default the rig's current one, so a row can
    // propose another folder by changing rig.conf. It shares its name with the test slot; the rig
    // argument tells them apart.
    QByteArray proposal(const Rig &rig, const QString &dir = QString()) const
    {
        return QStringLiteral("zelq-config \"%1\"").arg(dir.isEmpty() ? rig.conf : dir).toUtf8();
    }

    // Starts the stand-in engine on the user's engine folder and waits for
    // its pid file: the engine runs on what the daemon accepted.
    bool engineRuns(Rig &rig, int answeredBefore)
    {
        // The 60 second limit in the settings is longer than the 30 second wait for the pid file
        // below, so the engine does not end while it is still being waited for.
        if (!EngineSim::writeSimJson(rig.engine,
                                     QJsonObject{{QStringLiteral("port"), 0}, {QStringLiteral("exitAfterMs"), 60000}}))
            return false;
        // Passing both values in one arg() call replaces them in a single pass, so a percent sign
        // in the first path is not taken for a place marker. The second value fills both the
        // folder and the pid file path.
        const QString line = QStringLiteral("\"%1\" -c \"%2\" --pidfile=\"%2/zelq.pid\" -D -d 2")
                                 .arg(rig.folder->file(QStringLiteral("zelqd")), rig.engine);
        if (!rig.send(line.toUtf8()))
            return false;
        const EngineSim::PidFile pid = EngineSim::waitForPidFile(rig.engine + QStringLiteral("/zelq.pid"), 30000);
        // A start that works shows in the pid file alone. The unchanged count adds that the daemon
        // refused nothing in the meantime.
        const bool ok = pid.ok && rig.answered() == answeredBefore;
        // The engine is ended whatever the result, so that the checks after this call, and a later
        // start in the same rig, find none running.
        EngineSim::killEngine(rig.engine);
        return ok;
    }

    // What the daemon sent its client so far.
    static QByteArray received(const Rig &rig)
    {
        // A received chunk need not end where a line ends, so the decoded chunks are joined before
        // anyone counts or splits lines. The prefix "@received " is 10 characters long, hence
        // mid(10).
        QByteArray out;
        for (const QString &line : rig.client->lines())
            if (line.startsWith(QLatin1String("@received ")))
                out += QByteArray::fromPercentEncoding(line.mid(10).toLatin1());
        return out;
    }

    // After a refused proposal the engine start is refused too, and the
    // client is told both: the engine never runs on the configuration
    // accepted before.
    bool engineRefused(Rig &rig, int answeredBefore)
    {
        // The settings are written just as for a start that works, so missing settings cannot be
        // the reason why no engine runs.
        if (!EngineSim::writeSimJson(rig.engine,
                                     QJsonObject{{QStringLiteral("port"), 0}, {QStringLiteral("exitAfterMs"), 60000}}))
            return false;
        const QString line = QStringLiteral("\"%1\" -c \"%2\" --pidfile=\"%2/zelq.pid\" -D -d 2")
                                 .arg(rig.folder->file(QStringLiteral("zelqd")), rig.engine);
        if (!rig.send(line.toUtf8()) || !rig.waitAnswered(answeredBefore + 1))
            return false;
        // The answers reach the client on another way than the daemon's error output reaches this
        // test, so one may be there before the other. Two newlines mean both answers are complete.
        const bool answered = QTest::qWaitFor([&rig] { return received(rig).count('\n') >= 2; }, 30000);
        const QList<QByteArray> answers = received(rig).split('\n');
        // Two finished lines split into three parts, the last one empty, so a size of 3 means
        // exactly two answers. The size is checked before at() is used. As everything received
        // since the connection counts, this holds only for the first refusal of a rig.
        return answered && rig.answered() == answeredBefore + 1 && answers.size() == 3 &&
               answers.at(0).startsWith("zelq-refused config configuration proposal: proposal of ") &&
               answers.at(1).startsWith("zelq-refused engine engine start: the configuration proposed for the "
                                        "engine was refused") &&
               rig.daemon->err.contains("line refused, nothing run: engine start: the configuration proposed") &&
               DaemonTest::pidsRunning(rig.folder->file(QStringLiteral("zelqd"))).isEmpty() &&
               !QFile::exists(rig.engine + QStringLiteral("/zelq.pid"));
    }

private slots:
    void initTestCase()
    {
        TestEnv::isolateDataHome(QStringLiteral("tst_daemonconfig"));
        if (::geteuid() != 0)
            QSKIP("needs root: the daemon runs as root and the served user is a throwaway account");
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("useradd")).isEmpty())
            QSKIP("setpriv or useradd is missing: no throwaway account can serve as the user");
        // Eleven characters with a random number of six digits, so that an account left by another
        // run is unlikely to have the same name.
        m_user = QStringLiteral("zqcfg%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
        if (QProcess::execute(QStringLiteral("useradd"),
                              {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                               QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"),
                               QStringLiteral("--user-group"), m_user}) != 0) {
            // useradd also fails when the name is already taken. Clearing it keeps
            // cleanupTestCase() from deleting an account that this run did not make.
            m_user.clear();
            QSKIP("useradd failed: no throwaway account can serve as the user");
        }
        // getpwnam returns storage that a later lookup may overwrite, so the ids are copied right
        // away.
        const passwd *pw = ::getpwnam(m_user.toLatin1().constData());
        if (!pw || pw->pw_uid == 0) {
            QSKIP("the throwaway account cannot be looked up");
        }
        m_uid = pw->pw_uid;
        m_gid = pw->pw_gid;
        // The account works below the build tree; one closed to others keeps
        // it out for that alone.
        if (QProcess::execute(QStringLiteral("setpriv"),
                              asUser({QStringLiteral("test"), QStringLiteral("-x"), TestEnv::buildDir()})) != 0)
            QSKIP("the throwaway account cannot enter the build tree (a folder above it is closed to others)");
    }

    void cleanupTestCase()
    {
        // An empty name means that no account was made, so there is none to delete.
        if (!m_user.isEmpty())
            QProcess::execute(QStringLiteral("userdel"), {m_user});
    }

    // The change column selects a branch in proposal(). A word without a branch there changes
    // nothing and the same configuration is proposed twice, which is what "none" is for; a new row
    // needs its branch as well.
    void proposal_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the client's own files") << "none" << true;
        QTest::newRow("an executable zelq-up stays the client's") << "zelq-up" << true;
        QTest::newRow("an option outside the list") << "option-proxy" << false;
        QTest::newRow("an option naming a key file") << "option-key-file" << false;
        QTest::newRow("a host option naming a key file") << "host-key-file" << false;
        QTest::newRow("a host port only root may bind") << "port-privileged" << false;
        QTest::newRow("a host no longer proposed leaves") << "host-removed" << true;
        QTest::newRow("the connect list the client keeps stays") << "connect-kept" << true;
        QTest::newRow("a script option") << "option-script" << false;
        QTest::newRow("an option value of another form") << "value-mode" << false;
        QTest::newRow("an executable up script of the engine") << "host-up" << false;
        QTest::newRow("an executable host script") << "hosts-script" << false;
        QTest::newRow("a subnet script") << "subnet-up" << false;
        QTest::newRow("a file of no kind the client writes") << "unknown-file" << false;
        QTest::newRow("a private key that is no PEM block") << "key-no-pem" << false;
        QTest::newRow("an enciphered private key") << "key-encrypted" << false;
        QTest::newRow("a host key that is no PEM block") << "host-key-no-pem" << false;
        QTest::newRow("an address with leading zeros") << "address-zero" << false;
        QTest::newRow("a subnet prefix above 32") << "subnet-33" << false;
        QTest::newRow("an account file with another member") << "account-member" << false;
        QTest::newRow("a file swapped for a link to a root-only file") << "file-link" << false;
        QTest::newRow("a second name of a root-only file") << "file-hardlink" << false;
        QTest::newRow("a file that is not the user's") << "file-of-root" << false;
        QTest::newRow("the folder swapped for a link to a root-only folder") << "folder-link" << false;
        QTest::newRow("a folder of root's") << "folder-of-root" << false;
    }

    // The proposal is copied only when every file and line is of the
    // client's forms; otherwise the configuration accepted before stays.
    // Either way nothing the user wrote runs, and the engine runs on the
    // accepted files.
    void proposal()
    {
        QFETCH(QString, change);
        QFETCH(bool, accepted);
        Rig rig;
        QVERIFY(start(rig, QStringLiteral("daemonconfig-proposal")));

        // A root-only folder and file, as a link would point to.
        const QString rootOnly = rig.work + QStringLiteral("/root-only");
        QVERIFY(QDir().mkpath(rootOnly));
        // With mode 0700 the served user cannot enter the folder, while a daemon running as root
        // could read what a link leads to.
        QCOMPARE(::chmod(QFile::encodeName(rootOnly).constData(), 0700), 0);
        const QString secret = rootOnly + QStringLiteral("/rsa_key.priv");
        // The key has the form of a good one. Where a row offers it through a link or another
        // name, its content gives no reason to refuse it, and finding it in the engine folder
        // would prove that root's file was read.
        const QByteArray secretKey = pemBlock("RSA PRIVATE KEY", 1190);
        {
            QFile f(secret);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(secretKey);
        }
        QCOMPARE(::chmod(QFile::encodeName(secret).constData(), 0600), 0);

        // The configuration accepted before.
        const QString oldHost = QStringLiteral("/hosts/old_node");
        // The extra node has to be part of the first proposal, or its absence after the second
        // would prove nothing.
        if (change == QLatin1String("host-removed"))
            QVERIFY(writeUserFile(rig.conf + oldHost, "Subnet = 10.1.0.9\nPort = 50070\n"));
        QVERIFY(rig.send(proposal(rig)));
        QVERIFY2(rig.waitAnswered(1), rig.daemon->err.constData());
        QCOMPARE(rig.accepted(), 1);
        const QByteArray acceptedConf = readAll(rig.engine + QStringLiteral("/zelq.conf"));
        const QByteArray acceptedKey = readAll(rig.engine + QStringLiteral("/rsa_key.priv"));
        // Guards the later comparison, as two missing files would also compare equal.
        QVERIFY(!acceptedConf.isEmpty());

        const QString c = rig.conf;
        QByteArray conf = readAll(c + QStringLiteral("/zelq.conf"));
        if (change == QLatin1String("zelq-up")) {
            QVERIFY(writeUserFile(c + QStringLiteral("/zelq-up"), script(rig) + "# changed\n", 0755));
        } else if (change == QLatin1String("option-proxy")) {
            // The configuration ends with a newline, so the added option starts on a line of its
            // own.
            QVERIFY(writeUserFile(c + QStringLiteral("/zelq.conf"),
                                  conf + "Proxy = exec " + QFile::encodeName(c) + "/zelq-up\n"));
        } else if (change == QLatin1String("option-key-file")) {
            QVERIFY(writeUserFile(c + QStringLiteral("/zelq.conf"),
                                  conf + "PrivateKeyFile = " + QFile::encodeName(secret) + "\n"));
        } else if (change == QLatin1String("host-key-file")) {
            QVERIFY(writeUserFile(c + QStringLiteral("/hosts/ovr_10_0_0_1"),
                                  "Address = 10.0.0.1 655\nPublicKeyFile = " + QFile::encodeName(secret) + "\n"));
        } else if (change == QLatin1String("port-privileged")) {
            // Ports below 1024 are by default reserved for privileged processes on Linux.
            QVERIFY(writeUserFile(c + QStringLiteral("/hosts/u_dev"), "Subnet = 10.1.0.5\nPort = 80"));
        } else if (change == QLatin1String("host-removed")) {
            // Makes sure that the node did reach the engine folder before it is withdrawn.
            QVERIFY(QFile::exists(rig.engine + oldHost));
            QVERIFY(QFile::remove(c + oldHost));
        } else if (change == QLatin1String("connect-kept")) {
            // The client has pruned the list it keeps in the engine folder.
            QFile kept(rig.engine + QStringLiteral("/zelq.connect"));
            // Truncating in place keeps the file and its owner, so the check below that the list
            // belongs to the user still holds. The user's folder goes on saying g1, which must not
            // overwrite the g2 written here.
            QVERIFY(kept.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(kept.write("g2\n"), qint64(3));
        } else if (change == QLatin1String("option-script")) {
            QVERIFY(writeUserFile(c + QStringLiteral("/zelq.conf"), conf + "ScriptsInterpreter = /bin/sh\n"));
        } else if (change == QLatin1String("value-mode")) {
            // The replacement works only while the text matches the line of writeClientConfig()
            // exactly, including the space that is missing before the equals sign. If it stopped
            // matching, the row would propose an unchanged file.
            QVERIFY(writeUserFile(c + QStringLiteral("/zelq.conf"), conf.replace("Mode= switch", "Mode= router")));
        } else if (change == QLatin1String("host-up")) {
            QVERIFY(writeUserFile(c + QStringLiteral("/host-up"), script(rig), 0755));
        } else if (change == QLatin1String("hosts-script")) {
            QVERIFY(writeUserFile(c + QStringLiteral("/hosts/ovr_10_0_0_1-up"), script(rig), 0755));
        } else if (change == QLatin1String("subnet-up")) {
            QVERIFY(writeUserFile(c + QStringLiteral("/subnet-up"), script(rig), 0755));
        } else if (change == QLatin1String("unknown-file")) {
            QVERIFY(writeUserFile(c + QStringLiteral("/zelq.conf.d"), "Name = x\n"));
        } else if (change == QLatin1String("key-no-pem")) {
            QVERIFY(writeUserFile(c + QStringLiteral("/rsa_key.priv"), script(rig), 0600));
        } else if (change == QLatin1String("key-encrypted")) {
            QVERIFY(writeUserFile(c + QStringLiteral("/rsa_key.priv"), pemBlock("ENCRYPTED PRIVATE KEY", 1200), 0600));
        } else if (change == QLatin1String("host-key-no-pem")) {
            // The BEGIN and END lines are right and only the body is not base64, so the row tests
            // what stands between them.
            QVERIFY(writeUserFile(c + QStringLiteral("/hosts/ovr_10_0_0_1"),
                                  "Address = 10.0.0.1 655\n-----BEGIN RSA PUBLIC KEY-----\nnot base64!\n"
                                  "-----END RSA PUBLIC KEY-----\n"));
        } else if (change == QLatin1String("address-zero")) {
            QVERIFY(writeUserFile(c + QStringLiteral("/hosts/ovr_10_0_0_1"), "Address = 010.0.0.1 655\n"));
        } else if (change == QLatin1String("subnet-33")) {
            QVERIFY(writeUserFile(c + QStringLiteral("/hosts/u_dev"), "Subnet = 10.1.0.5/33\nPort = 50069"));
        } else if (change == QLatin1String("account-member")) {
            QVERIFY(writeUserFile(c + QStringLiteral("/user_info.conf"),
                                  "{\n    \"exec\": \"/bin/sh\",\n    \"mac\": \"mac-1\"\n}\n", 0600));
        } else if (change == QLatin1String("file-link")) {
            QFile::remove(c + QStringLiteral("/rsa_key.priv"));
            QVERIFY(QFile::link(secret, c + QStringLiteral("/rsa_key.priv")));
            // The link itself now belongs to the user while its target stays root's, so the owner
            // of the link tells nothing about the file behind it.
            QVERIFY(chownToUser(c + QStringLiteral("/rsa_key.priv")));
        } else if (change == QLatin1String("file-hardlink")) {
            QFile::remove(c + QStringLiteral("/rsa_key.priv"));
            // A hard link is the same inode as root's key, a regular file and no link to follow.
            // It is not handed to the user, since that would change the owner of the key itself.
            QCOMPARE(::link(QFile::encodeName(secret).constData(),
                            QFile::encodeName(c + QStringLiteral("/rsa_key.priv")).constData()),
                     0);
        } else if (change == QLatin1String("file-of-root")) {
            QFile::remove(c + QStringLiteral("/rsa_key.priv"));
            // Unlike the hard link, this is a file with an inode of its own, which root owns
            // because the test runs as root.
            QVERIFY(QFile::copy(secret, c + QStringLiteral("/rsa_key.priv")));
        } else if (change == QLatin1String("folder-link") || change == QLatin1String("folder-of-root")) {
            // Root's folder holds a configuration of the client's forms.
            QVERIFY(QFile::rename(secret, rig.work + QStringLiteral("/kept-key")));
            // writeClientConfig() hands all it writes to the user, so the lines below give it back
            // to root. The iterator leaves out the top folder, which therefore gets a chown of its
            // own.
            QVERIFY(writeClientConfig(rig, rootOnly, "root_node"));
            QDirIterator it(rootOnly, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext())
                QCOMPARE(::lchown(QFile::encodeName(it.next()).constData(), 0, 0), 0);
            QCOMPARE(::chown(QFile::encodeName(rootOnly).constData(), 0, 0), 0);
            if (change == QLatin1String("folder-link")) {
                // The real folder has to go before a link can take its name.
                QVERIFY(QDir(c).removeRecursively());
                QVERIFY(QFile::link(rootOnly, c));
                QVERIFY(chownToUser(c));
            } else {
                // The next proposal then names root's folder directly, with no link involved.
                rig.conf = rootOnly;
            }
        }
        // Taken after the row's own changes and right before the proposal, so that a difference
        // comes from what happens from here on. Left out are the engine folder and the three files
        // the daemon keeps for itself; the later snapshot has to leave out the same paths.
        const QMap<QString, Entry> before =
            rootOwned(rig.folder->scratch(), {rig.engine, rig.folder->file(QStringLiteral("ZelqDaemon.pid")),
                                              rig.folder->file(QStringLiteral("ZelqDaemon.ini")),
                                              rig.folder->file(QStringLiteral("ZelqDaemon.log"))});

        QVERIFY(rig.send(proposal(rig)));
        QVERIFY2(rig.waitAnswered(2), rig.daemon->err.constData());
        // The first proposal was accepted in all rows, so the total is 2 when this one is accepted
        // too and stays 1 when it is refused.
        QCOMPARE(rig.accepted(), accepted ? 2 : 1);
        if (!accepted)
            QVERIFY(rig.daemon->err.contains("refused, the accepted configuration stays"));
        if (accepted) {
            QVERIFY2(engineRuns(rig, 2), rig.daemon->err.constData());
            // An accepted proposal is answered with nothing.
            QCOMPARE(received(rig), QByteArray());
        } else {
            // The refused engine start is the third answer of this rig.
            QVERIFY2(engineRefused(rig, 2), rig.daemon->err.constData() + ("\nanswers: " + received(rig)));
        }

        const QByteArray nowConf = readAll(rig.engine + QStringLiteral("/zelq.conf"));
        if (accepted)
            QCOMPARE(nowConf, readAll(rig.conf + QStringLiteral("/zelq.conf")));
        else
            QCOMPARE(nowConf, acceptedConf);
        // No accepted row changes the private key, so this holds for both outcomes: the key is
        // still the one of the first proposal.
        QCOMPARE(readAll(rig.engine + QStringLiteral("/rsa_key.priv")), acceptedKey);
        QVERIFY(readAll(rig.engine + QStringLiteral("/rsa_key.priv")) != secretKey);
        // Root's files of the engine folder, the secrets closed to others; the
        // reconnect list and the pid file the user's.
        for (const char *name : {"zelq.conf", "rsa_key.pub", "hosts/u_dev", "hosts/ovr_10_0_0_1"}) {
            // The public key is the telling one here: the user's file has mode 0666, so 0644 shows
            // that the mode was not taken over from it.
            const Stat s = statOf(rig.engine + QLatin1Char('/') + QLatin1String(name));
            QVERIFY2(s.exists && s.uid == 0 && s.mode == 0644, name);
        }
        for (const char *name : {"rsa_key.priv", "user_info.conf"}) {
            const Stat s = statOf(rig.engine + QLatin1Char('/') + QLatin1String(name));
            QVERIFY2(s.exists && s.uid == 0 && s.mode == 0600, name);
        }
        QCOMPARE(statOf(rig.engine).uid, uid_t(0));
        QCOMPARE(statOf(rig.engine).mode, mode_t(0755));
        QCOMPARE(statOf(rig.engine + QStringLiteral("/zelq.connect")).uid, m_uid);
        // The engine trusts every node of its hosts folder: one the client
        // no longer proposes is gone. The client's own list of groups to
        // reconnect is seeded from its folder only where it is missing.
        QVERIFY(!statOf(rig.engine + oldHost).exists);
        QCOMPARE(readAll(rig.engine + QStringLiteral("/zelq.connect")),
                 QByteArray(change == QLatin1String("connect-kept") ? "g2\n" : "g1\n"));
        // No script of any kind reached the engine folder, and none ran.
        for (const char *name : {"zelq-up", "zelq-down", "host-up", "subnet-up", "hosts/ovr_10_0_0_1-up"})
            QVERIFY2(!statOf(rig.engine + QLatin1Char('/') + QLatin1String(name)).exists, name);
        // Checked after the engine start was tried, so a script started along with the engine
        // would have left its mark as well.
        QVERIFY(!QFile::exists(rig.mark));
        // No root-owned file outside the engine folder changed.
        const QMap<QString, Entry> after =
            rootOwned(rig.folder->scratch(), {rig.engine, rig.folder->file(QStringLiteral("ZelqDaemon.pid")),
                                              rig.folder->file(QStringLiteral("ZelqDaemon.ini")),
                                              rig.folder->file(QStringLiteral("ZelqDaemon.log"))});
        // The keys come first and show files that appeared, vanished or changed owner to or from
        // root. With equal keys, value() below finds an entry for each path and does not fall back
        // to an empty one.
        QCOMPARE(after.keys(), before.keys());
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));

        // Once a proposal is taken again, the engine starts again.
        if (!accepted) {
            // A new folder is used because the old path may by now be a link or belong to root.
            const QString fresh = rig.folder->scratch() + QStringLiteral("/user-home/zelq-fresh");
            QVERIFY(writeClientConfig(rig, fresh));
            QVERIFY(rig.send(proposal(rig, fresh)));
            // The answers so far are an accepted proposal, a refused one and a refused engine
            // start. This makes four, two of them accepted.
            QVERIFY2(rig.waitAnswered(4), rig.daemon->err.constData());
            QCOMPARE(rig.accepted(), 2);
            QVERIFY2(engineRuns(rig, 4), rig.daemon->err.constData());
        }
    }

    // An empty list stands for no file at all: the test then removes the file instead of emptying
    // it.
    void connectListAtEngineStart_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<bool>("runs");
        QTest::newRow("group ids") << QByteArray("g1\ng-2\n") << true;
        QTest::newRow("no list at all") << QByteArray() << true;
        QTest::newRow("a path among the ids") << QByteArray("g1\n/etc/shadow\n") << false;
        QTest::newRow("two words on a line") << QByteArray("g1 --config=/tmp\n") << false;
        // The length is given because the constructor would otherwise stop at the NUL byte. The
        // four bytes are g, 1, NUL and newline.
        QTest::newRow("a NUL byte") << QByteArray("g1\0\n", 4) << false;
        // A single long word of a letter that ordinary ids use too, so it stands out by its length
        // and not by its characters.
        QTest::newRow("larger than any list") << QByteArray(70000, 'g') << false;
    }

    // The reconnect list is the user's file in root's folder (the client
    // rewrites it there), and the root engine reads it at its start: the
    // engine starts only on a list of group ids, whatever the user wrote
    // there after the proposal was accepted.
    void connectListAtEngineStart()
    {
        QFETCH(QByteArray, list);
        QFETCH(bool, runs);
        Rig rig;
        QVERIFY(start(rig, QStringLiteral("daemonconfig-connect")));
        QVERIFY(rig.send(proposal(rig)));
        QVERIFY2(rig.waitAnswered(1), rig.daemon->err.constData());
        QCOMPARE(rig.accepted(), 1);
        const QString connect = rig.engine + QStringLiteral("/zelq.connect");
        QCOMPARE(statOf(connect).uid, m_uid);
        if (list.isEmpty()) {
            QVERIFY(QFile::remove(connect));
        } else {
            // Root writes into the existing file, so it stays the user's and differs from the
            // accepted one in content alone.
            QFile f(connect);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(list), qint64(list.size()));
        }
        if (runs) {
            QVERIFY2(engineRuns(rig, 1), rig.daemon->err.constData());
            return;
        }
        // engineRefused() does not fit here: it expects a refused proposal before the engine
        // start, while here the proposal was accepted and the list is the reason.
        const QString line = QStringLiteral("\"%1\" -c \"%2\" --pidfile=\"%2/zelq.pid\" -D -d 2")
                                 .arg(rig.folder->file(QStringLiteral("zelqd")), rig.engine);
        QVERIFY(rig.send(line.toUtf8()));
        QVERIFY2(rig.waitAnswered(2), rig.daemon->err.constData());
        QVERIFY2(rig.daemon->err.contains("line refused, nothing run: engine start: zelq.connect"), rig.daemon->err.constData());
        QVERIFY(!QFile::exists(rig.engine + QStringLiteral("/zelq.pid")));
        // Refusing the start must leave the user's list as it was written, neither repaired nor
        // emptied.
        QCOMPARE(readAll(connect), list);
    }

    // The user keeps exchanging its folder with a link to a folder of root's
    // that holds a configuration of the client's forms while proposals come:
    // the daemon opens what it checks, so root's configuration never gets in.
    void folderSwappedWhileWorking()
    {
        Rig rig;
        QVERIFY(start(rig, QStringLiteral("daemonconfig-swap")));
        // The user's own configuration has no private key; root's has one.
        QVERIFY(QFile::remove(rig.conf + QStringLiteral("/rsa_key.priv")));
        const QString rootOnly = rig.work + QStringLiteral("/root-only");
        QVERIFY(QDir().mkpath(rootOnly));
        QVERIFY(writeClientConfig(rig, rootOnly, "root_node"));
        QDirIterator it(rootOnly, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            QCOMPARE(::lchown(QFile::encodeName(it.next()).constData(), 0, 0), 0);
        QCOMPARE(::chown(QFile::encodeName(rootOnly).constData(), 0, 0), 0);
        QCOMPARE(::chmod(QFile::encodeName(rootOnly).constData(), 0700), 0);
        // The link lies next to the configuration folder in a home the user owns, so a process of
        // the user can exchange the two names without any right of root's.
        const QString bait = QFileInfo(rig.conf).path() + QStringLiteral("/bait");
        QVERIFY(QFile::link(rootOnly, bait));
        QVERIFY(chownToUser(bait));

        DaemonLineProcess swapper;
        // The swapper runs under the account's ids, so it can do to the folder just what the user
        // could.
        QVERIFY(swapper.start(QStringLiteral("setpriv"),
                              asUser({DaemonTest::testBinDir() + QStringLiteral("/zelq-swapper"), rig.conf, bait})));
        // A null line means that the wait ran out. No proposal goes out before the swapping has
        // begun.
        QVERIFY(!swapper.waitForLine(QStringLiteral("@swapping"), 30000).isNull());
        const int proposals = 300;
        // The loop does not wait for the daemon's answers in between, so proposals keep coming
        // while the names change places.
        for (int i = 0; i < proposals; ++i)
            QVERIFY(rig.send(proposal(rig)));
        QVERIFY2(rig.waitAnswered(proposals), rig.daemon->err.constData());
        swapper.stop();

        // Some proposals met the user's folder and were taken, the others
        // met the link and were refused; none was root's.
        QVERIFY2(rig.accepted() > 0, rig.daemon->err.constData());
        // Both bounds are needed. With all 300 accepted the link was not met, with none accepted
        // the user's folder was not, and either way the checks below would say little about the
        // exchange.
        QVERIFY2(rig.accepted() < proposals, "the swap never met a proposal");
        // The user's folder has no private key, so one in the engine folder could only be root's.
        // The name root_node in the configuration and among the hosts would give root's files away
        // in the same manner.
        QVERIFY(!statOf(rig.engine + QStringLiteral("/rsa_key.priv")).exists);
        QVERIFY(!readAll(rig.engine + QStringLiteral("/zelq.conf")).contains("root_node"));
        QVERIFY(!statOf(rig.engine + QStringLiteral("/hosts/root_node")).exists);
        QVERIFY(!QFile::exists(rig.mark));
    }
};

// This main makes a QCoreApplication, which gives QProcess and qWait() their event loop without
// needing a display. The moc file is included below because the class with Q_OBJECT is declared in
// this source file.
QTEST_GUILESS_MAIN(TestDaemonConfig)
#include "tst_daemonconfig.moc"
