#include "core/platform.h"
#include "core/qutils.h"
#include "core/simpleqtlogger.h"
#include "stuckprocessentry.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

void putFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(data), qint64(data.size()));
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

QString fnvText(const QByteArray &bytes)
{
    std::unique_ptr<char, decltype(&std::free)> text(
        QUtils::fnv1a_hash(reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size())),
        &std::free);
    return QString::fromLatin1(text.get());
}

// Restores the file-creation mask a test changed.
struct MaskGuard {
    explicit MaskGuard(mode_t mask) : old(::umask(mask)) {}
    ~MaskGuard() { ::umask(old); }
    mode_t old;
};

} // namespace

class TestQUtils : public QObject
{
    Q_OBJECT

    QString m_dir;
    QList<QProcess *> m_children;

    QProcess *startChild(const QString &program, const QStringList &args)
    {
        auto *p = new QProcess(this);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(program, args);
        m_children.append(p);
        return p;
    }

private slots:
    void init() { m_dir = TestEnv::scratchDir(QStringLiteral("qutils")); }
    void cleanup()
    {
        for (QProcess *p : qAsConst(m_children)) {
            p->kill();
            p->waitForFinished(5000);
            delete p;
        }
        m_children.clear();
        Platform::setMachineIdPath(QString());
        Platform::setProcNetRoutePath(QString());
    }

    void fnv1aVectors_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("hash");
        QTest::newRow("empty is the offset basis") << QByteArray("") << 0 << "811c9dc5";
        QTest::newRow("a") << QByteArray("a") << 1 << "e40c292c";
        QTest::newRow("foobar") << QByteArray("foobar") << 6 << "bf9cf968";
        QTest::newRow("length limits the bytes") << QByteArray("foobarXYZ") << 6 << "bf9cf968";
        QTest::newRow("length 0 stops at the zero byte") << QByteArray("foo\0bar", 7) << 0 << "a9f37ed7";
        QTest::newRow("leading zeros kept") << QByteArray("0A1B2C3D4E5F") << 12 << "01f0bf75";
    }
    void fnv1aVectors()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, length);
        QFETCH(QString, hash);
        std::unique_ptr<char, decltype(&std::free)> text(
            QUtils::fnv1a_hash(reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(length)), &std::free);
        QCOMPARE(QString::fromLatin1(text.get()), hash);
    }

    void clientIdFromMachineUuid_data()
    {
        QTest::addColumn<QByteArray>("machineId");
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<QString>("clientId");
        QTest::newRow("uuid") << QByteArray("0123456789abcdef0123456789abcdef\n")
                              << "01234567-89AB-CDEF-0123-456789ABCDEF"
                              << "mac/51296215";
        QTest::newRow("hash with leading zeros")
            << QByteArray("0123456789ABCDEF0123456789AB0273") << "01234567-89AB-CDEF-0123-456789AB0273"
            << "mac/00b71645";
    }
    void clientIdFromMachineUuid()
    {
        QFETCH(QByteArray, machineId);
        QFETCH(QString, uuid);
        QFETCH(QString, clientId);
        putFile(m_dir + QStringLiteral("/machine-id"), machineId);
        Platform::setMachineIdPath(m_dir + QStringLiteral("/machine-id"));
        QCOMPARE(QUtils::getMachineID(), uuid);
        // The interface index matters only without a UUID.
        for (int index : {0, 1, 5, -1})
            QCOMPARE(QUtils::generateClientID(index), clientId);
    }

    void clientIdWithoutMachineUuid()
    {
        Platform::setMachineIdPath(m_dir + QStringLiteral("/missing"));
        QCOMPARE(QUtils::getMachineID(), QString());
        // No interface qualifies this far down the list: the empty id.
        QCOMPARE(QUtils::gethostMac(100000), QString());
        QCOMPARE(QUtils::generateClientID(100000), QStringLiteral("mac/811c9dc5"));
        QCOMPARE(QUtils::getOldClientID(100000), QStringLiteral("mac/"));
        // Otherwise the MAC address of the chosen interface names the machine.
        const QString mac = QUtils::gethostMac(0);
        QVERIFY(!mac.contains(QLatin1Char(':')));
        QCOMPARE(QUtils::generateClientID(0), QStringLiteral("mac/") + fnvText(mac.toLatin1()));
        QCOMPARE(QUtils::getOldClientID(0), QStringLiteral("mac/") + mac);
        QVERIFY(QUtils::generateClientID(0).contains(QRegularExpression(QStringLiteral("^mac/[0-9a-f]{8}$"))));
    }

    // The loose rule of isIPAddress beside the strict one that every address
    // for the cloud, the engine or the daemon must pass.
    void isIPAddress_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("loose");
        QTest::addColumn<bool>("strict");
        QTest::newRow("usual") << QByteArray("192.168.1.1") << true << true;
        QTest::newRow("zeros") << QByteArray("0.0.0.0") << true << true;
        QTest::newRow("highest") << QByteArray("255.255.255.255") << true << true;
        QTest::newRow("leading zero") << QByteArray("10.0.0.01") << true << false;
        QTest::newRow("four digits") << QByteArray("1.2.3.0004") << true << false;
        QTest::newRow("five parts") << QByteArray("1.2.3.4.5") << true << false;
        QTest::newRow("trailing dot") << QByteArray("1.2.3.4.") << true << false;
        QTest::newRow("a long tail of digits") << QByteArray("1.2.3.4.999999") << true << false;
        QTest::newRow("part above 255") << QByteArray("256.1.1.1") << false << false;
        QTest::newRow("last part above 255") << QByteArray("1.1.1.256") << false << false;
        QTest::newRow("three parts") << QByteArray("1.2.3") << false << false;
        QTest::newRow("leading dot") << QByteArray(".1.2.3.4") << false << false;
        QTest::newRow("empty part") << QByteArray("1..2.3") << false << false;
        QTest::newRow("letter after") << QByteArray("1.2.3.4a") << false << false;
        QTest::newRow("negative") << QByteArray("-1.2.3.4") << false << false;
        QTest::newRow("plus sign") << QByteArray("1.2.3.+4") << false << false;
        QTest::newRow("blank after") << QByteArray("1.2.3.4 ") << false << false;
        QTest::newRow("blank before") << QByteArray(" 1.2.3.4") << false << false;
        QTest::newRow("hexadecimal") << QByteArray("0x1.2.3.4") << false << false;
        QTest::newRow("commas") << QByteArray("1,2,3,4") << false << false;
        QTest::newRow("overflowing int") << QByteArray("4294967297.0.0.1") << false << false;
        QTest::newRow("huge") << QByteArray("99999999999999999999.1.1.1") << false << false;
        QTest::newRow("with a prefix") << QByteArray("10.1.1.0/24") << false << false;
        QTest::newRow("empty") << QByteArray("") << false << false;
    }
    void isIPAddress()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, loose);
        QFETCH(bool, strict);
        QCOMPARE(QUtils::isIPAddress(text.constData()), loose);
        QCOMPARE(QUtils::isStrictIPv4(QString::fromLatin1(text)), strict);
    }

    void isIPAddressOfNothing() { QVERIFY(!QUtils::isIPAddress(nullptr)); }

    void ipStringToInteger_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("value");
        QTest::newRow("10.0.0.1") << "10.0.0.1" << quint32(167772161u);
        QTest::newRow("192.168.0.1") << "192.168.0.1" << quint32(3232235521u);
        QTest::newRow("highest") << "255.255.255.255" << quint32(4294967295u);
        QTest::newRow("lowest") << "0.0.0.0" << quint32(0);
        QTest::newRow("three parts") << "1.2.3" << quint32(0);
        QTest::newRow("five parts") << "1.2.3.4.5" << quint32(0);
        QTest::newRow("a part that is no number reads 0") << "10.x.0.1" << quint32(167772161u);
    }
    void ipStringToInteger()
    {
        QFETCH(QString, text);
        QFETCH(quint32, value);
        QCOMPARE(QUtils::ipStringToInteger(text), value);
    }

    void formatNetworkAddr_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("padded");
        QTest::newRow("one part") << "10"
                                  << "10.0.0.0";
        QTest::newRow("two parts") << "169.254"
                                   << "169.254.0.0";
        QTest::newRow("three parts") << "10.1.0"
                                     << "10.1.0.0";
        QTest::newRow("four parts") << "10.1.2.3"
                                    << "10.1.2.3";
        QTest::newRow("five parts") << "10.1.2.3.4"
                                    << "";
        QTest::newRow("default route") << "default"
                                       << "default.0.0.0";
    }
    void formatNetworkAddr()
    {
        QFETCH(QString, text);
        QFETCH(QString, padded);
        QCOMPARE(QUtils::formatNetworkAddr(text), padded);
    }

    void compareVersion_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("result");
        QTest::newRow("last part numeric") << "1.1.0.14"
                                           << "1.1.0.9" << 1;
        QTest::newRow("numeric, not textual") << "1.10"
                                              << "1.9" << 1;
        QTest::newRow("smaller") << "1.9"
                                 << "1.10" << -1;
        QTest::newRow("first part decides") << "2.0"
                                            << "10.0" << -1;
        QTest::newRow("equal") << "1.2.3"
                               << "1.2.3" << 0;
        QTest::newRow("different lengths") << "1.1"
                                           << "1.1.0" << 2;
        QTest::newRow("letters read 0") << "1.a"
                                        << "1.0" << 0;
        QTest::newRow("two empty texts") << ""
                                         << "" << 0;
    }
    void compareVersion()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, result);
        QCOMPARE(QUtils::compareVersion(a, b), result);
    }

    void calculateMask_data()
    {
        QTest::addColumn<int>("prefix");
        QTest::addColumn<QString>("mask");
        QTest::newRow("24") << 24 << "255.255.255.0";
        QTest::newRow("20") << 20 << "255.255.240.0";
        QTest::newRow("0") << 0 << "0.0.0.0";
        QTest::newRow("32") << 32 << "255.255.255.255";
        QTest::newRow("1") << 1 << "128.0.0.0";
        QTest::newRow("9") << 9 << "255.128.0.0";
        QTest::newRow("31") << 31 << "255.255.255.254";
    }
    void calculateMask()
    {
        QFETCH(int, prefix);
        QFETCH(QString, mask);
        QCOMPARE(QUtils::calculateMask(prefix), mask);
    }

    void ipListSort_data()
    {
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("numeric order") << QStringList{"10.0.0.10", "9.1.1.1", "192.168.1.1", "10.0.0.2"}
                                       << QStringList{"9.1.1.1", "10.0.0.2", "10.0.0.10", "192.168.1.1"};
        QTest::newRow("shared parts give each address once")
            << QStringList{"10.1.0.5", "10.1.0.4", "10.2.0.4"} << QStringList{"10.1.0.4", "10.1.0.5", "10.2.0.4"};
        QTest::newRow("an entry of three parts empties the list") << QStringList{"10.1.0.5", "10.1.0"} << QStringList{};
        QTest::newRow("empty") << QStringList{} << QStringList{};
    }
    void ipListSort()
    {
        QFETCH(QStringList, input);
        QFETCH(QStringList, sorted);
        QCOMPARE(QUtils::ipListSort(input), sorted);
    }

    void readFile_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("content");
        QTest::newRow("missing") << false << QByteArray() << false << QString();
        QTest::newRow("empty") << true << QByteArray() << true << QString();
        QTest::newRow("zero byte in the middle") << true << QByteArray("Name = a\0Name = b", 17) << true << "Name = a";
        QTest::newRow("utf-8") << true
                               << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                             "e\n")
                               << true
                               << QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                                    "e\n");
    }
    void readFile()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, opened);
        QFETCH(QString, content);
        const QString path = m_dir + QStringLiteral("/file.conf");
        if (exists)
            putFile(path, bytes);
        QString out = QStringLiteral("left from before");
        QCOMPARE(QUtils::readFile(path, out), opened);
        QCOMPARE(out, content);
    }

    void writeFile()
    {
        const QString path = m_dir + QStringLiteral("/zelq.conf");
        putFile(path, QByteArray(100, 'x'));
        QVERIFY(QUtils::writeFile(path, QString::fromUtf8("Name = gr\xc3\xbcn\n")));
        QCOMPARE(fileBytes(path), QByteArray("Name = gr\xc3\xbcn\n"));

        // A file that cannot be opened is reported, not skipped in silence.
        using namespace simpleqtlogger;
        SimpleQtLogger *logger = SimpleQtLogger::createInstance(this);
        QSignalSpy records(logger, &SimpleQtLogger::signalLog);
        const QString missing = m_dir + QStringLiteral("/no/such/folder/zelq.conf");
        QVERIFY(!QUtils::writeFile(missing, QStringLiteral("x")));
        QVERIFY(!QUtils::writeFile(m_dir, QStringLiteral("x")));
        QCOMPARE(records.count(), 2);
        QCOMPARE(records.at(0).at(3).value<LogLevel>(), LogLevel_ERROR);
        QVERIFY(records.at(0).at(2).toString().contains(missing));
        QCOMPARE(records.at(1).at(3).value<LogLevel>(), LogLevel_ERROR);
        delete logger;
    }

    void askAndOpen_data()
    {
        QTest::addColumn<bool>("existed");
        QTest::addColumn<int>("perms");
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("mode");
        QTest::newRow("private key, new") << false << 0600 << 022 << 0600;
        QTest::newRow("private key over a readable file") << true << 0600 << 022 << 0600;
        QTest::newRow("private key, no mask") << false << 0600 << 0 << 0600;
        QTest::newRow("public key, reduced by the mask") << false << 0666 << 022 << 0644;
        QTest::newRow("public key over a private file") << true << 0666 << 077 << 0600;
    }
    void askAndOpen()
    {
        QFETCH(bool, existed);
        QFETCH(int, perms);
        QFETCH(int, mask);
        QFETCH(int, mode);
        const QString path = m_dir + QStringLiteral("/rsa_key.priv");
        if (existed) {
            putFile(path, QByteArray("old key material that must go\n"));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        }
        MaskGuard guard{mode_t(mask)};
        FILE *f = QUtils::ask_and_open(QFile::encodeName(path).constData(), "private RSA key", "w", false, perms);
        QVERIFY(f);
        // The mode is final before anything is written.
        QCOMPARE(int(modeOf(path)), mode);
        std::fputs("-----BEGIN RSA PRIVATE KEY-----\n", f);
        std::fclose(f);
        QCOMPARE(fileBytes(path), QByteArray("-----BEGIN RSA PRIVATE KEY-----\n"));
        QCOMPARE(int(modeOf(path)), mode);
    }

    void askAndOpenRefusesSymlinks()
    {
        const QString target = m_dir + QStringLiteral("/elsewhere");
        putFile(target, QByteArray("someone else's file\n"));
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0644) == 0);
        const QString link = m_dir + QStringLiteral("/rsa_key.priv");
        QVERIFY(QFile::link(target, link));
        QVERIFY(!QUtils::ask_and_open(QFile::encodeName(link).constData(), "private RSA key", "w", false, 0600));
        QCOMPARE(fileBytes(target), QByteArray("someone else's file\n"));
        QCOMPARE(int(modeOf(target)), 0644);

        // A dangling link does not create its target either.
        const QString dangling = m_dir + QStringLiteral("/rsa_key.pub");
        QVERIFY(QFile::link(m_dir + QStringLiteral("/created-through-link"), dangling));
        QVERIFY(!QUtils::ask_and_open(QFile::encodeName(dangling).constData(), "public RSA key", "w", false, 0666));
        QVERIFY(!QFile::exists(m_dir + QStringLiteral("/created-through-link")));

        // Neither a missing folder nor a mode text that means nothing.
        QVERIFY(!QUtils::ask_and_open(QFile::encodeName(m_dir + QStringLiteral("/no/key")).constData(), "", "w", false,
                                      0600));
        QVERIFY(
            !QUtils::ask_and_open(QFile::encodeName(m_dir + QStringLiteral("/key")).constData(), "", "q", false, 0600));
        QVERIFY(!QFile::exists(m_dir + QStringLiteral("/key")));
    }

    void removeFolderContent()
    {
        const QString outside = m_dir + QStringLiteral("/outside");
        const QString folder = m_dir + QStringLiteral("/zelq");
        QVERIFY(QDir().mkpath(outside + QStringLiteral("/inner")));
        putFile(outside + QStringLiteral("/keep.txt"), "keep");
        putFile(outside + QStringLiteral("/inner/keep2.txt"), "keep");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/hosts/deeper/deepest")));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/empty")));
        putFile(folder + QStringLiteral("/zelq.conf"), "Name = a\n");
        putFile(folder + QStringLiteral("/.hidden"), "h");
        putFile(folder + QStringLiteral("/hosts/node1"), "Address = 1.2.3.4\n");
        putFile(folder + QStringLiteral("/hosts/deeper/deepest/x"), "x");
        QVERIFY(QFile::link(outside, folder + QStringLiteral("/link-to-folder")));
        QVERIFY(QFile::link(outside + QStringLiteral("/keep.txt"), folder + QStringLiteral("/hosts/link-to-file")));
        QVERIFY(QFile::link(m_dir + QStringLiteral("/nothing"), folder + QStringLiteral("/dangling")));

        QVERIFY(QUtils::removeFolderContent(folder));
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList());
        // What the links pointed at is untouched.
        QCOMPARE(fileBytes(outside + QStringLiteral("/keep.txt")), QByteArray("keep"));
        QCOMPARE(fileBytes(outside + QStringLiteral("/inner/keep2.txt")), QByteArray("keep"));

        QVERIFY(QUtils::removeFolderContent(folder)); // already empty
        QVERIFY(!QUtils::removeFolderContent(m_dir + QStringLiteral("/missing")));
        QVERIFY(!QUtils::removeFolderContent(outside + QStringLiteral("/keep.txt")));
    }

    // Root may remove anything, and CI runs as root: the case runs in a child
    // that gives up root first, so a removal that failed and was ignored
    // shows there too.
    void removeFolderContentEndsOnWhatItCannotRemove()
    {
        // The child must reach the folder: the build tree may sit below a
        // folder only root may enter, so the case lives in one of its own.
        QTemporaryDir base(QDir::tempPath() + QStringLiteral("/zelq-rm-XXXXXX"));
        QVERIFY(base.isValid());
        QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
        const QString folder = base.path() + QStringLiteral("/zelq");
        const QString locked = folder + QStringLiteral("/locked");
        QVERIFY(QDir().mkpath(locked));
        putFile(locked + QStringLiteral("/stuck"), "s");
        putFile(folder + QStringLiteral("/free"), "f");
        uid_t uid = ::getuid();
        gid_t gid = ::getgid();
        if (::geteuid() == 0) {
            const struct passwd *nobody = ::getpwnam("nobody");
            QVERIFY(nobody);
            uid = nobody->pw_uid;
            gid = nobody->pw_gid;
            // The child owns what it is to clean up, as the client owns its
            // engine folder; the locked folder is the one it cannot change.
            for (const QString &path :
                 {folder, locked, locked + QStringLiteral("/stuck"), folder + QStringLiteral("/free")})
                QCOMPARE(::chown(QFile::encodeName(path).constData(), uid, gid), 0);
        }
        QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0500) == 0);

        const QByteArray folderPath = QFile::encodeName(folder);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Only async-signal-safe steps until root is given up; the exit
            // status is the verdict.
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
                ::_exit(10);
            if (::geteuid() == 0)
                ::_exit(11);
            ::_exit(QUtils::removeFolderContent(QFile::decodeName(folderPath)) ? 1 : 0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        ::chmod(QFile::encodeName(locked).constData(), 0700);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0); // 1: it reported success
        QVERIFY(!QFile::exists(folder + QStringLiteral("/free")));
        QVERIFY(QFile::exists(locked + QStringLiteral("/stuck")));
    }

    void checkProcessByExactExecutableName()
    {
        // A program of a name no other process has, next to processes that
        // only mention that name.
        const QString name = QStringLiteral("zq%1sl").arg(QCoreApplication::applicationPid());
        const QString program = m_dir + QLatin1Char('/') + name;
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        putFile(program + QStringLiteral(".log"), "log\n");
        const QByteArray wanted = name.toLocal8Bit();

        QProcess *tail = startChild(QStringLiteral("tail"), {QStringLiteral("-f"), program + QStringLiteral(".log")});
        // The shell waits in a builtin, so no grandchild outlives the test.
        QProcess *shell = startChild(QStringLiteral("/bin/sh"),
                                     {QStringLiteral("-c"), QStringLiteral("read line; echo %1").arg(name)});
        QVERIFY(tail->waitForStarted(30000));
        QVERIFY(shell->waitForStarted(30000));
        QVERIFY(!QUtils::checkProcessByName(wanted.constData()));

        // Only the program folder's program counts: first the process runs
        // from a folder that is not it.
        QProcess *real = startChild(program, {QStringLiteral("30")});
        QVERIFY(real->waitForStarted(30000));
        QVERIFY(!QUtils::checkProcessByName(wanted.constData()));
        real->kill();
        QVERIFY(real->waitForFinished(30000));
        Platform::setProgramFolder(QFileInfo(m_dir).canonicalFilePath());
        struct Reset {
            ~Reset() { Platform::setProgramFolder(QString()); }
        } reset;

        real = startChild(program, {QStringLiteral("30")});
        QVERIFY(real->waitForStarted(30000));
        QTRY_VERIFY_WITH_TIMEOUT(QUtils::checkProcessByName(wanted.constData()), 30000);
        QVERIFY(!QUtils::checkProcessByName(wanted.left(wanted.size() - 1).constData()));
        QVERIFY(!QUtils::checkProcessByName((wanted + "x").constData()));

        real->kill();
        QVERIFY(real->waitForFinished(30000));
        QTRY_VERIFY_WITH_TIMEOUT(!QUtils::checkProcessByName(wanted.constData()), 30000);
        QVERIFY(!QUtils::checkProcessByName(""));
        QVERIFY(!QUtils::checkProcessByName(nullptr));
    }

    // The later form of the check answers on this thread while the walk
    // runs elsewhere, and never to an object that went meanwhile.
    void checkProcessByNameLaterAnswersOnlyItsObject()
    {
        const QString root = TestEnv::scratchDir(QStringLiteral("qutils-proc"));
        Platform::setProcRoot(root);
        struct Reset {
            ~Reset() { Platform::setProcRoot(QString()); }
        } reset;
        const QString exe = Platform::programFolder() + QStringLiteral("/zelqd");
        const QByteArray stat("700 (zelqd) S 1 700 700 0 -1");

        QObject context;
        int answers = 0;
        bool running = false;
        {
            StuckProcessEntry entry(root, QStringLiteral("700"), exe, QStringLiteral("stat"), stat);
            QVERIFY2(entry.isValid(), qPrintable(entry.error()));
            QUtils::checkProcessByNameLater("zelqd", &context, [&](bool r) {
                ++answers;
                running = r;
            });
            QVERIFY(entry.waitWhileStuck(60000));
            QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 30000);
            QVERIFY(running);
        }
        QDir(root + QStringLiteral("/700")).removeRecursively();

        auto gone = std::make_unique<QObject>();
        bool called = false;
        StuckProcessEntry entry(root, QStringLiteral("701"), exe, QStringLiteral("stat"), stat);
        QVERIFY2(entry.isValid(), qPrintable(entry.error()));
        QUtils::checkProcessByNameLater("zelqd", gone.get(), [&called](bool) { called = true; });
        gone.reset();
        QVERIFY(entry.waitWhileStuck(60000));
        // The walk has ended and anything it would answer is posted.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }

    void userDataDirCreatesTheWholePath()
    {
        const QString home = TestEnv::isolateDataHome(QStringLiteral("qutils")) + QStringLiteral("/not/yet/there");
        qputenv("XDG_DATA_HOME", QFile::encodeName(home));
        const QString dir = QUtils::getUserDataDir();
        QCOMPARE(dir, home + QStringLiteral("/Zelqnet"));
        QVERIFY(QFileInfo(dir).isDir());
        putFile(dir + QStringLiteral("/marker"), "m");
        QCOMPARE(QUtils::getUserDataDir(), dir);
        QVERIFY(QFile::exists(dir + QStringLiteral("/marker")));
    }

    void portCheck()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const int port = server.serverPort();
        QVERIFY(QUtils::portCheck(QStringLiteral("127.0.0.1"), port));
        server.close();
        QVERIFY(!QUtils::portCheck(QStringLiteral("127.0.0.1"), port));
        QVERIFY(!QUtils::portCheck(QStringLiteral("not an address"), port));
        QVERIFY(!QUtils::portCheck(QString(), port));
        QVERIFY(!QUtils::portCheck(QStringLiteral("127.0.0.1"), 70000));
    }

    void routeTableFromTheSystemSource()
    {
#if Q_BYTE_ORDER != Q_LITTLE_ENDIAN
        QSKIP("the fixture is what a little-endian kernel prints");
#endif
        putFile(m_dir + QStringLiteral("/route"),
                "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                "feth0\t0000010A\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
                "feth0\t0002010A\t0100010A\t0003\t0\t0\t0\t00FFFFFF\t0\t0\t0\n");
        Platform::setProcNetRoutePath(m_dir + QStringLiteral("/route"));
        QList<ROUTE_INFO> routes{ROUTE_INFO()};
        QUtils::getRouteTable(routes);
        QCOMPARE(routes.size(), 2);
        QCOMPARE(routes.at(0).destination, QByteArray("10.1.0.0"));
        QCOMPARE(routes.at(0).mask, QByteArray("16"));
        QCOMPARE(routes.at(0).netif, QByteArray("feth0"));
        QVERIFY(routes.at(0).gateway.startsWith("link#"));
        QCOMPARE(routes.at(1).destination, QByteArray("10.1.2.0"));
        QCOMPARE(routes.at(1).mask, QByteArray("24"));
        QCOMPARE(routes.at(1).gateway, QByteArray("10.1.0.1"));
        QCOMPARE(routes.at(1).metric, -1);

        Platform::setProcNetRoutePath(m_dir + QStringLiteral("/missing"));
        QUtils::getRouteTable(routes);
        QVERIFY(routes.isEmpty());
    }

    void netcardLookups()
    {
        const QNetworkInterface lo = QNetworkInterface::interfaceFromName(QStringLiteral("lo"));
        if (!lo.isValid())
            QSKIP("no loopback interface named lo");
        QCOMPARE(QUtils::getNetcardIndex(lo.humanReadableName()), lo.index());
        QCOMPARE(QUtils::getNetcardIp(lo.humanReadableName()), QStringLiteral("127.0.0.1"));
        QCOMPARE(QUtils::getNetcardIndex(QStringLiteral("no-such-card")), 0);
        QCOMPARE(QUtils::getNetcardIp(QStringLiteral("no-such-card")), QString());
    }
};

QTEST_GUILESS_MAIN(TestQUtils)
#include "tst_qutils.moc"
