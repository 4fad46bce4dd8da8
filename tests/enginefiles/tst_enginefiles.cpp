// The engine's configuration folder, files, programs and key pair as the
// controller handles them in the caller's thread.

#include "core/clientconfig.h"
#include "core/installsettings.h"
#include "core/qutils.h"
#include "core/rsakeygen.h"
#include "engine/zelqcontrol.h"
#include "logcapture.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QtTest>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Standard error of the calls inside its lifetime, through a file.
class StderrCapture
{
public:
    explicit StderrCapture(const QString &path) : m_path(path)
    {
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    QString text()
    {
        restore();
        QFile f(m_path);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    QString m_path;
    int m_saved = -1;
};

struct PkeyDeleter {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
struct BnDeleter {
    void operator()(BIGNUM *b) const { BN_free(b); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnDeleter>;

PkeyPtr readKey(const QString &path, bool priv)
{
    FILE *f = std::fopen(QFile::encodeName(path).constData(), "r");
    if (!f)
        return nullptr;
    PkeyPtr key(priv ? rsa_read_pem_private_key(f) : rsa_read_pem_public_key(f));
    std::fclose(f);
    return key;
}

QByteArray modulusHex(EVP_PKEY *key)
{
    BIGNUM *n = nullptr;
    if (!key || EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) != 1)
        return QByteArray();
    BnPtr owned(n);
    char *hex = BN_bn2hex(n);
    const QByteArray out(hex);
    OPENSSL_free(hex);
    return out;
}

QByteArray fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(text) == text.size();
}

bool writeScript(const QString &path, const QByteArray &body)
{
    return writeText(path, "#!/bin/sh\n" + body) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QByteArray derOf(const QByteArray &pem)
{
    QByteArray body;
    for (const QByteArray &line : pem.split('\n'))
        if (!line.startsWith("-----"))
            body += line;
    return QByteArray::fromBase64(body);
}

// Tag of the element inside the outer sequence after `skip` elements.
int derTagAfter(const QByteArray &der, int skip)
{
    auto lengthAt = [&der](int &pos) {
        int len = quint8(der.at(pos++));
        if (len & 0x80) {
            const int bytes = len & 0x7f;
            len = 0;
            for (int i = 0; i < bytes; ++i)
                len = (len << 8) | quint8(der.at(pos++));
        }
        return len;
    };
    if (der.size() < 4 || quint8(der.at(0)) != 0x30)
        return -1;
    int pos = 1;
    lengthAt(pos);
    for (int i = 0; i < skip; ++i) {
        ++pos; // tag
        pos += lengthAt(pos);
    }
    return pos < der.size() ? quint8(der.at(pos)) : -1;
}

int modeOf(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

} // namespace

class TestEngineFiles : public QObject
{
    Q_OBJECT

    QString dataHome, userData, defaultConf, appDir, engineDir;
    std::unique_ptr<ClientConfig> config;
    std::unique_ptr<ZelqControl> control;

private slots:
    void init()
    {
        dataHome = TestEnv::isolateDataHome(QString::fromLatin1(QTest::currentTestFunction()));
        userData = dataHome + QStringLiteral("/Zelqnet");
        QDir().mkpath(userData);
        defaultConf = userData + QStringLiteral("/zelq");
        appDir = dataHome + QStringLiteral("/app");
        QDir().mkpath(appDir);
        config = std::make_unique<ClientConfig>(userData + QStringLiteral("/vpnclient.ini"));
        // The engine folder the daemon keeps for this user, below the
        // installation's engine root: zelq.connect lies there.
        {
            QSettings ini(dataHome + QStringLiteral("/installation.ini"), QSettings::IniFormat);
            ini.setValue(QStringLiteral("installation/engine_root"), dataHome + QStringLiteral("/engines"));
        }
        InstallSettings::setFilePath(dataHome + QStringLiteral("/installation.ini"));
        engineDir = dataHome + QStringLiteral("/engines/") + QString::number(::getuid());
        QDir().mkpath(engineDir);
        control = std::make_unique<ZelqControl>();
        control->setApplicationDir(appDir);
    }

    void cleanup()
    {
        control.reset();
        config.reset();
        InstallSettings::setFilePath(QString());
    }

    void configFolder_data()
    {
        QTest::addColumn<QString>("setting"); // "@" stands for the test's folder
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("expected"); // "" : the default folder
        QTest::newRow("unset") << "" << false << "";
        QTest::newRow("existing folder") << "@/conf" << true << "@/conf";
        QTest::newRow("existing folder, trailing slash") << "@/conf/" << true << "@/conf";
        QTest::newRow("missing folder") << "@/none" << false << "";
        QTest::newRow("names a file") << "@/file" << false << "";
        QTest::newRow("double quote counts as empty") << "@/co\"nf" << true << "";
        QTest::newRow("line break counts as empty") << "@/co\nnf" << true << "";
    }

    void configFolder()
    {
        QFETCH(QString, setting);
        QFETCH(bool, create);
        QFETCH(QString, expected);
        setting.replace(QLatin1Char('@'), dataHome);
        expected.replace(QLatin1Char('@'), dataHome);
        if (create)
            QVERIFY(QDir().mkpath(setting));
        QVERIFY(writeText(dataHome + QStringLiteral("/file"), "x"));
        config->setConfig(QStringLiteral("conf_dir"), setting);
        if (expected.isEmpty())
            expected = defaultConf;

        QVERIFY(!QFileInfo::exists(defaultConf));
        QCOMPARE(control->getZelqConfigPath(), expected);
        QVERIFY(QFileInfo(expected).isDir()); // the default is created when missing
        // The controller's own files follow the folder.
        QVERIFY(writeText(expected + QStringLiteral("/zelq.conf"), "Name = here\n"));
        QCOMPARE(control->getConfValue(QStringLiteral("Name")), QStringLiteral("here"));
    }

    void enginePath_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("expected"); // "@" the test's folder, "%" the application folder
        QTest::newRow("unset") << ""
                               << "%/zelqd";
        QTest::newRow("folder with trailing slash") << "@/eng/"
                                                    << "@/eng/zelqd";
        QTest::newRow("folder") << "@/eng"
                                << "@/eng/zelqd";
        QTest::newRow("file") << "@/eng/myzelqd"
                              << "@/eng/myzelqd";
        QTest::newRow("missing file") << "@/eng/none"
                                      << "%/zelqd";
        QTest::newRow("double quote counts as empty") << "@/en\"g"
                                                      << "%/zelqd";
        QTest::newRow("control character counts as empty") << "@/en\x01g"
                                                           << "%/zelqd";
    }

    void enginePath()
    {
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        QDir().mkpath(dataHome + QStringLiteral("/eng"));
        QDir().mkpath(dataHome + QStringLiteral("/en\"g"));
        QDir().mkpath(dataHome + QStringLiteral("/en\x01g"));
        QVERIFY(writeText(dataHome + QStringLiteral("/eng/myzelqd"), "x"));
        setting.replace(QLatin1Char('@'), dataHome);
        expected.replace(QLatin1Char('@'), dataHome).replace(QLatin1Char('%'), appDir);
        config->setConfig(QStringLiteral("engine_path"), setting);
        QCOMPARE(control->getZelqdPath(), expected);
    }

    void confValue_data()
    {
        QTest::addColumn<QByteArray>("content"); // "-": no file
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("mySelf");
        QTest::newRow("name") << QByteArray("Name = alpha\nC2pkh = 0a1b\n") << "Name"
                              << "alpha"
                              << "alpha";
        QTest::newRow("other key") << QByteArray("Name = alpha\nC2pkh = 0a1b\n") << "C2pkh"
                                   << "0a1b"
                                   << "before";
        QTest::newRow("no equals sign") << QByteArray("Name\nC2pkh = x\n") << "Name"
                                        << ""
                                        << "";
        QTest::newRow("longer key first") << QByteArray("NameX = y\nName = z\n") << "Name"
                                          << "y"
                                          << "y";
        QTest::newRow("value up to a second equals sign") << QByteArray("C2pkh = ab=cd\n") << "C2pkh"
                                                          << "ab"
                                                          << "before";
        QTest::newRow("indented line") << QByteArray("  Name = a\n") << "Name"
                                       << ""
                                       << "";
        QTest::newRow("carriage return") << QByteArray("Name=b\r\n") << "Name"
                                         << "b"
                                         << "b";
        QTest::newRow("no file") << QByteArray("-") << "Name"
                                 << ""
                                 << "before";
    }

    void confValue()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, mySelf);
        control->getZelqConfigPath();
        if (content != "-")
            QVERIFY(writeText(defaultConf + QStringLiteral("/zelq.conf"), content));
        control->setMySelf(QStringLiteral("before"));
        QCOMPARE(control->getConfValue(key), value);
        QCOMPARE(control->getMySelf(), mySelf);
    }

    void setConfValueReplacesOrAppends()
    {
        control->getZelqConfigPath();
        const QString path = defaultConf + QStringLiteral("/zelq.conf");
        QVERIFY(writeText(path, "Name = a\nPort = 1\n"));
        control->setConfValue(QStringLiteral("Port"), QStringLiteral("2"));
        control->setConfValue(QStringLiteral("Mode"), QStringLiteral("switch"));
        QCOMPARE(fileText(path), QByteArray("Name = a\nPort = 2\nMode = switch\n"));
    }

    void ownVirtualAddress_data()
    {
        QTest::addColumn<QByteArray>("conf");  // "@" stands for the configuration folder
        QTest::addColumn<QByteArray>("host");  // "-": no host file
        QTest::addColumn<QString>("hostFile"); // below the configuration folder
        QTest::addColumn<QString>("vip");
        QTest::addColumn<bool>("refused"); // an ERROR line names the name
        QTest::newRow("prefix length kept")
            << QByteArray("Name = me\n") << QByteArray("Subnet = 10.1.2.3/32\n") << "hosts/me"
            << "10.1.2.3/32" << false;
        QTest::newRow("first Subnet line")
            << QByteArray("Name = me\n") << QByteArray("Address = x\nSubnet=10.0.0.5\nSubnet = 10.0.0.6\n")
            << "hosts/me"
            << "10.0.0.5" << false;
        QTest::newRow("no Subnet line") << QByteArray("Name = me\n") << QByteArray("Address = x\n") << "hosts/me"
                                        << "" << false;
        QTest::newRow("no name") << QByteArray("C2pkh = x\n") << QByteArray("Subnet = 10.0.0.5\n") << "hosts/me"
                                 << "" << false;
        QTest::newRow("no host file") << QByteArray("Name = me\n") << QByteArray("-") << "hosts/me"
                                      << "" << false;
        // The host file is looked for in the hosts folder only.
        QTest::newRow("name climbing out of the hosts folder")
            << QByteArray("Name = ../outside\n") << QByteArray("Subnet = 10.6.6.6\n") << "outside"
            << "" << true;
        QTest::newRow("name with a folder")
            << QByteArray("Name = sub/me\n") << QByteArray("Subnet = 10.6.6.7\n") << "hosts/sub/me"
            << "" << true;
        QTest::newRow("absolute name") << QByteArray("Name = @/outside\n") << QByteArray("Subnet = 10.6.6.8\n")
                                       << "outside"
                                       << "" << true;
        QTest::newRow("name of two dots") << QByteArray("Name = ..\n") << QByteArray("-") << "hosts/me"
                                          << "" << true;
    }

    void ownVirtualAddress()
    {
        QFETCH(QByteArray, conf);
        QFETCH(QByteArray, host);
        QFETCH(QString, hostFile);
        QFETCH(QString, vip);
        QFETCH(bool, refused);
        LogCapture log;
        control->getZelqConfigPath();
        const QString path = defaultConf + QLatin1Char('/') + hostFile;
        QDir().mkpath(defaultConf + QStringLiteral("/hosts"));
        QDir().mkpath(QFileInfo(path).path());
        QVERIFY(writeText(defaultConf + QStringLiteral("/zelq.conf"), conf.replace('@', defaultConf.toUtf8())));
        if (host != "-")
            QVERIFY(writeText(path, host));
        QCOMPARE(control->getMyVip(), vip);
        QCOMPARE(log.text().contains(QLatin1String("is no file name of the hosts folder")), refused);
        // The next good name is read again.
        if (refused) {
            QVERIFY(writeText(defaultConf + QStringLiteral("/hosts/me"), "Subnet = 10.0.0.9\n"));
            QVERIFY(writeText(defaultConf + QStringLiteral("/zelq.conf"), "Name = me\n"));
            QCOMPARE(control->getMyVip(), QStringLiteral("10.0.0.9"));
        }
        QFile::remove(path);
    }

    void connectFileWholeLines_data()
    {
        QTest::addColumn<QByteArray>("before"); // "-": no file
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("after"); // "-": still no file

        QTest::newRow("add to a missing file") << QByteArray("-") << 1 << "g1" << QByteArray("g1\n");
        QTest::newRow("add a listed id writes nothing") << QByteArray("g1\r\n") << 1 << "g1" << QByteArray("g1\r\n");
        QTest::newRow("add an id inside a listed one")
            << QByteArray("g123\n") << 1 << "g12" << QByteArray("g123\ng12\n");
        QTest::newRow("add an id around a listed one")
            << QByteArray("g12\n") << 1 << "g123" << QByteArray("g12\ng123\n");
        QTest::newRow("add after a last line without line feed") << QByteArray("a") << 1 << "b" << QByteArray("a\nb\n");
        QTest::newRow("remove keeps longer ids")
            << QByteArray("g123\ng12\nxg12\n") << 0 << "g12" << QByteArray("g123\nxg12\n");
        QTest::newRow("remove an absent id writes nothing")
            << QByteArray("g123\r\n") << 0 << "g12" << QByteArray("g123\r\n");
        QTest::newRow("remove drops carriage returns and empty lines")
            << QByteArray("a\r\n\ng1\r\n b \n") << 0 << "g1" << QByteArray("a\nb\n");
        QTest::newRow("remove every copy") << QByteArray("g1\nh\ng1\n") << 2 << "g1" << QByteArray("h\n");
        QTest::newRow("remove from a missing file") << QByteArray("-") << 0 << "g1" << QByteArray("-");
        QTest::newRow("id with a blank is refused") << QByteArray("a\n") << 1 << "b c" << QByteArray("a\n");
        QTest::newRow("empty id is refused") << QByteArray("a\n") << 1 << "" << QByteArray("a\n");
    }

    void connectFileWholeLines()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, op);
        QFETCH(QString, id);
        QFETCH(QByteArray, after);
        control->getZelqConfigPath();
        const QString path = engineDir + QStringLiteral("/zelq.connect");
        QCOMPARE(ZelqControl::connectFilePath(), path);
        if (before != "-")
            QVERIFY(writeText(path, before));
        control->updateLocalZelqConnect(op, id);
        if (after == "-")
            QVERIFY(!QFileInfo::exists(path));
        else
            QCOMPARE(fileText(path), after);
    }

    void connectFileList_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("lines") << QByteArray("a\n\nb\r\n c \n") << QStringList{"a", "b", "c"};
        QTest::newRow("no final line feed") << QByteArray("a\nb") << QStringList{"a", "b"};
        QTest::newRow("empty") << QByteArray() << QStringList{};
        QTest::newRow("missing") << QByteArray("-") << QStringList{};
    }

    void connectFileList()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, ids);
        control->getZelqConfigPath();
        if (content != "-")
            QVERIFY(writeText(engineDir + QStringLiteral("/zelq.connect"), content));
        QCOMPARE(control->getLocalZelqConnect(), ids);
    }

    void initRunsTheToolOnTheDataFolder()
    {
        const QString out = dataHome + QStringLiteral("/cli-args");
        QVERIFY(writeScript(
            appDir + QStringLiteral("/zelqcli"),
            QStringLiteral("printf '%s\\n' \"$@\" > \"%1.tmp\" && mv \"%1.tmp\" \"%1\"\n").arg(out).toUtf8()));
        control->initZelqConf();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(out), 30000);
        QCOMPARE(QString::fromUtf8(fileText(out)), QStringLiteral("-d\n%1\ninit\nclient\n").arg(userData));
    }

    void engineVersion_data()
    {
        QTest::addColumn<QByteArray>("output"); // printf format of the fake engine; "-": no engine
        QTest::addColumn<QString>("version");
        QTest::newRow("three words") << QByteArray("zelqd version 1.1.0\\n") << "N/A";
        QTest::newRow("four words") << QByteArray("zelqd version 1.1.0 133_g08c40084\\n") << "133_g08c40084";
        QTest::newRow("five words") << QByteArray("zelqd version 1.1.0 133_g08c40084 (stand-in)\\n") << "133_g08c40084";
        QTest::newRow("zero byte ends the output") << QByteArray("a b c\\000 d e\\n") << "N/A";
        QTest::newRow("double blank keeps its empty word") << QByteArray("a b  d\\n") << "d";
        QTest::newRow("nothing") << QByteArray("") << "N/A";
        QTest::newRow("no engine") << QByteArray("-") << "N/A";
    }

    void engineVersion()
    {
        QFETCH(QByteArray, output);
        QFETCH(QString, version);
        if (output != "-")
            QVERIFY(writeScript(appDir + QStringLiteral("/zelqd"),
                                "[ \"$1\" = --version ] || exit 3\nprintf '" + output + "'\n"));
        // Another engine named by the setting does not answer for the version.
        QDir().mkpath(dataHome + QStringLiteral("/other"));
        QVERIFY(writeScript(dataHome + QStringLiteral("/other/zelqd"), "echo x y z other-version\n"));
        config->setConfig(QStringLiteral("engine_path"), dataHome + QStringLiteral("/other/zelqd"));
        QCOMPARE(control->getZelqdVersion(), version);
        // The query that does not wait reads the same.
        QString later = QStringLiteral("<none>");
        control->zelqdVersionLater(this, [&later](const QString &v) { later = v; });
        QTRY_COMPARE_WITH_TIMEOUT(later, version, 30000);
    }

    // The version without waiting: the first query runs off the caller's
    // thread and its answer comes later; the same program file is not asked
    // again; a program renamed into its place (as an update does) is; two
    // callers during one query share it; a caller gone by then hears nothing.
    void engineVersionLater()
    {
        const QString runs = dataHome + QStringLiteral("/version-runs");
        auto engine = [&](const char *version) {
            return QByteArray("echo run >> '") + runs.toUtf8() + "'\nsleep 0.3\necho zelqd version 1.1.0 " + version +
                   "\n";
        };
        auto runCount = [&] { return fileText(runs).count('\n'); };
        const QString program = appDir + QStringLiteral("/zelqd");
        QVERIFY(writeScript(program, engine("133_g08c40084")));

        QStringList heard;
        auto listen = [&heard](const QString &v) { heard << v; };
        control->zelqdVersionLater(this, listen);
        control->zelqdVersionLater(this, listen);
        QVERIFY(heard.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(heard, (QStringList{"133_g08c40084", "133_g08c40084"}), 30000);
        QCOMPARE(runCount(), 1);

        control->zelqdVersionLater(this, listen);
        QCOMPARE(heard.size(), 3); // at once
        QCOMPARE(heard.last(), QStringLiteral("133_g08c40084"));
        QCOMPARE(runCount(), 1);

        QVERIFY(writeScript(program + QStringLiteral(".new"), engine("134_g5e1f2a3b")));
        QVERIFY(::rename(QFile::encodeName(program + QStringLiteral(".new")).constData(),
                         QFile::encodeName(program).constData()) == 0);
        control->zelqdVersionLater(this, listen);
        QCOMPARE(heard.size(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 4, 30000);
        QCOMPARE(heard.last(), QStringLiteral("134_g5e1f2a3b"));
        QCOMPARE(runCount(), 2);

        QVERIFY(writeScript(program + QStringLiteral(".new"), engine("135_g00000000")));
        QVERIFY(::rename(QFile::encodeName(program + QStringLiteral(".new")).constData(),
                         QFile::encodeName(program).constData()) == 0);
        bool goneHeard = false;
        {
            QObject gone;
            control->zelqdVersionLater(&gone, [&goneHeard](const QString &) { goneHeard = true; });
        }
        // A later caller of the same program shares the query still running.
        control->zelqdVersionLater(this, listen);
        QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 5, 30000);
        QCOMPARE(heard.last(), QStringLiteral("135_g00000000"));
        QCOMPARE(runCount(), 3);
        QVERIFY(!goneHeard);
    }

    void engineVersionWaitIsBounded()
    {
        ZelqControl::Timings t;
        t.versionWaitMs = 300;
        control->setTimings(t);
        QVERIFY(writeScript(appDir + QStringLiteral("/zelqd"), "exec sleep 30\n"));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(control->getZelqdVersion(), QStringLiteral("N/A"));
        QVERIFY(timer.elapsed() < 30000); // the script's sleep
    }

    // A query that got no version (no answer in time, no output, too few
    // words) is not kept: the next caller asks the same program file again
    // and hears the version once the engine gives it, and that one is kept.
    void engineVersionLaterAfterNoVersion_data()
    {
        QTest::addColumn<QByteArray>("failing"); // what the engine does while the flag file exists
        QTest::newRow("no answer in time") << QByteArray("exec sleep 30");
        QTest::newRow("no output") << QByteArray("exit 0");
        QTest::newRow("no version word") << QByteArray("echo zelqd version; exit 0");
    }

    void engineVersionLaterAfterNoVersion()
    {
        QFETCH(QByteArray, failing);
        const QString flag = dataHome + QStringLiteral("/engine-not-ready");
        QVERIFY(writeText(flag, ""));
        QVERIFY(writeScript(appDir + QStringLiteral("/zelqd"), "if [ -e '" + flag.toUtf8() + "' ]; then " + failing +
                                                                   "; fi\necho zelqd version 1.1.0 133_g08c40084\n"));
        ZelqControl::Timings t;
        t.versionWaitMs = 300;
        control->setTimings(t);
        QStringList heard;
        auto listen = [&heard](const QString &v) { heard << v; };
        control->zelqdVersionLater(this, listen);
        QTRY_COMPARE_WITH_TIMEOUT(heard, QStringList{QStringLiteral("N/A")}, 30000);

        QVERIFY(QFile::remove(flag));
        control->setTimings(ZelqControl::Timings());
        control->zelqdVersionLater(this, listen);
        QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 2, 60000);
        QCOMPARE(heard.last(), QStringLiteral("133_g08c40084"));
        // The version is kept: the next caller hears it at once.
        control->zelqdVersionLater(this, listen);
        QCOMPARE(heard.size(), 3);
        QCOMPARE(heard.last(), QStringLiteral("133_g08c40084"));
    }

    void keySizes_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("generated"); // 0: refused
        QTest::addColumn<bool>("weak");
        QTest::newRow("1023 rounds to 1016: refused") << 1023 << 0 << false;
        QTest::newRow("1031 rounds to 1024, weak") << 1031 << 1024 << true;
        QTest::newRow("2047 rounds to 2040, weak") << 2047 << 2040 << true;
        QTest::newRow("2048") << 2048 << 2048 << false;
        QTest::newRow("8200: refused") << 8200 << 0 << false;
        QTest::newRow("negative: refused") << -2048 << 0 << false;
    }

    void keySizes()
    {
        QFETCH(int, bits);
        QFETCH(int, generated);
        QFETCH(bool, weak);
        const QString dir = control->getZelqConfigPath();
        bool ok;
        QString err;
        {
            StderrCapture capture(dataHome + QStringLiteral("/stderr"));
            ok = control->rsa_keygen(dir.toUtf8().constData(), bits, false);
            err = capture.text();
        }
        const QString priv = dir + QStringLiteral("/rsa_key.priv");
        const QString pub = dir + QStringLiteral("/rsa_key.pub");
        QCOMPARE(ok, generated != 0);
        if (!generated) {
            QVERIFY(!QFileInfo::exists(priv));
            QVERIFY(!QFileInfo::exists(pub));
            const int rounded = bits - bits % 8;
            QCOMPARE(err, QStringLiteral("Invalid key size %1 specified! It should be between 1024 and 8192 bits.\n")
                              .arg(rounded));
            return;
        }
        QCOMPARE(err.startsWith(QStringLiteral("WARNING: generating a weak %1 bits RSA key! 2048 or more bits are "
                                               "recommended.\n")
                                    .arg(generated)),
                 weak);
        // The progress marks of both primes between the two lines.
        const QRegularExpression form(
            QStringLiteral("Generating %1 bits keys:\n[.+\\-?]* p\n[.+\\-?]* q\n.*Done\\.\n$").arg(generated),
            QRegularExpression::DotMatchesEverythingOption);
        QVERIFY2(form.match(err).hasMatch(), qPrintable(err.right(200)));
        const PkeyPtr privKey = readKey(priv, true);
        const PkeyPtr pubKey = readKey(pub, false);
        QVERIFY(privKey && pubKey);
        QCOMPARE(EVP_PKEY_get_bits(privKey.get()), generated);
        QCOMPARE(modulusHex(pubKey.get()), modulusHex(privKey.get()));
        BIGNUM *e = nullptr;
        QVERIFY(EVP_PKEY_get_bn_param(pubKey.get(), OSSL_PKEY_PARAM_RSA_E, &e) == 1);
        BnPtr owned(e);
        QCOMPARE(quint64(BN_get_word(e)), quint64(65537));
    }

    void keyFilesFormAndModes_data()
    {
        QTest::addColumn<int>("umaskValue");
        QTest::addColumn<int>("pubMode");
        QTest::newRow("umask 022") << 022 << 0644;
        QTest::newRow("umask 077") << 077 << 0600;
        QTest::newRow("umask 0") << 0 << 0666;
    }

    void keyFilesFormAndModes()
    {
        QFETCH(int, umaskValue);
        QFETCH(int, pubMode);
        const QString dir = control->getZelqConfigPath();
        const QString priv = dir + QStringLiteral("/rsa_key.priv");
        const QString pub = dir + QStringLiteral("/rsa_key.pub");
        // An older private key readable by others is closed as it is rewritten.
        QVERIFY(writeText(priv, "old"));
        QVERIFY(::chmod(QFile::encodeName(priv).constData(), 0644) == 0);
        const mode_t saved = ::umask(mode_t(umaskValue));
        bool ok;
        {
            StderrCapture quiet(dataHome + QStringLiteral("/stderr"));
            ok = control->rsa_keygen(dir.toUtf8().constData(), 1024, false);
        }
        ::umask(saved);
        QVERIFY(ok);
        QCOMPARE(modeOf(priv), 0600 & ~umaskValue);
        QCOMPARE(modeOf(pub), pubMode);

        const QByteArray privText = fileText(priv);
        const QByteArray pubText = fileText(pub);
        QVERIFY(privText.startsWith("-----BEGIN RSA PRIVATE KEY-----\n"));
        QVERIFY(privText.endsWith("-----END RSA PRIVATE KEY-----\n"));
        QVERIFY(!privText.contains("ENCRYPTED"));
        QVERIFY(pubText.startsWith("-----BEGIN RSA PUBLIC KEY-----\n"));
        QVERIFY(pubText.endsWith("-----END RSA PUBLIC KEY-----\n"));
        // PKCS#1 inside: the public key's sequence starts with the modulus, the
        // private key's with its version and then the modulus. The PKCS#8 and
        // SubjectPublicKeyInfo forms have an algorithm sequence there.
        QCOMPARE(derTagAfter(derOf(pubText), 0), 0x02);
        QCOMPARE(derTagAfter(derOf(privText), 1), 0x02);
    }

    void privateKeyLinkIsRefused()
    {
        const QString dir = control->getZelqConfigPath();
        const QString target = dataHome + QStringLiteral("/elsewhere");
        QVERIFY(writeText(target, "keep"));
        QVERIFY(QFile::link(target, dir + QStringLiteral("/rsa_key.priv")));
        StderrCapture quiet(dataHome + QStringLiteral("/stderr"));
        QVERIFY(!control->rsa_keygen(dir.toUtf8().constData(), 1024, false));
        quiet.text();
        QCOMPARE(fileText(target), QByteArray("keep"));
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/rsa_key.pub")));
    }

    void keyFolderMissing()
    {
        StderrCapture quiet(dataHome + QStringLiteral("/stderr"));
        QVERIFY(!control->rsa_keygen((dataHome + QStringLiteral("/missing")).toUtf8().constData(), 1024, false));
        QVERIFY(!control->rsa_keygen(nullptr, 2048, false));
    }

    void progressMarks_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("mark");
        QTest::newRow("candidate") << 0 << 5 << ".";
        QTest::newRow("test round") << 1 << 0 << "+";
        QTest::newRow("found") << 2 << 9 << "-";
        QTest::newRow("first prime") << 3 << 0 << " p\n";
        QTest::newRow("second prime") << 3 << 1 << " q\n";
        QTest::newRow("third count") << 3 << 2 << "?";
        QTest::newRow("other stage") << 7 << 0 << "?";
    }

    void progressMarks()
    {
        QFETCH(int, stage);
        QFETCH(int, count);
        QFETCH(QString, mark);
        StderrCapture capture(dataHome + QStringLiteral("/stderr"));
        QCOMPARE(indicator(stage, count, nullptr), 1);
        QCOMPARE(capture.text(), mark);
    }

    void keyHelpers()
    {
        rsa_free(nullptr);
        QVERIFY(!rsa_active(nullptr));
        RsaKeyPtr key;
        {
            StderrCapture quiet(dataHome + QStringLiteral("/stderr"));
            key.reset(rsa_generate(1024, 65537));
        }
        QVERIFY(rsa_active(key.get()));
        QCOMPARE(rsa_size(key.get()), size_t(128));

        // Hexadecimal numbers give the same key.
        BIGNUM *n = nullptr, *e = nullptr, *d = nullptr;
        QVERIFY(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_N, &n) == 1);
        QVERIFY(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_E, &e) == 1);
        QVERIFY(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_D, &d) == 1);
        BnPtr bn(n), be(e), bd(d);
        auto hex = [](BIGNUM *b) {
            char *h = BN_bn2hex(b);
            const QByteArray out(h);
            OPENSSL_free(h);
            return out;
        };
        const RsaKeyPtr pubOnly(rsa_set_hex_public_key(hex(n).constData(), hex(e).constData()));
        const RsaKeyPtr privOnly(rsa_set_hex_private_key(hex(n).constData(), hex(e).constData(), hex(d).constData()));
        QVERIFY(pubOnly && privOnly);
        QCOMPARE(modulusHex(pubOnly.get()), modulusHex(key.get()));
        QVERIFY(!RsaKeyPtr(rsa_set_hex_public_key("12xz", "10001")));
        QVERIFY(!RsaKeyPtr(rsa_set_hex_public_key("-1234", "10001")));
        QVERIFY(!RsaKeyPtr(rsa_set_hex_public_key("", "10001")));

        // Raw RSA round trip of one block below the modulus.
        QByteArray message(128, '\x11');
        message[0] = 0;
        QByteArray cipher(128, '\0'), back(128, '\0');
        QVERIFY(rsa_public_encrypt(pubOnly.get(), message.constData(), 128, cipher.data()));
        QVERIFY(cipher != message);
        QVERIFY(rsa_private_decrypt(privOnly.get(), cipher.constData(), 128, back.data()));
        QCOMPARE(back.toHex(), message.toHex());

        // The public reader also takes SubjectPublicKeyInfo.
        const QString spkiPath = dataHome + QStringLiteral("/spki.pem");
        FILE *f = std::fopen(QFile::encodeName(spkiPath).constData(), "w");
        QVERIFY(f);
        QVERIFY(PEM_write_PUBKEY(f, key.get()) == 1);
        std::fclose(f);
        QVERIFY(fileText(spkiPath).startsWith("-----BEGIN PUBLIC KEY-----"));
        const PkeyPtr spki = readKey(spkiPath, false);
        QVERIFY(spki);
        QCOMPARE(modulusHex(spki.get()), modulusHex(key.get()));
        // ... and neither reader takes rubbish.
        QVERIFY(writeText(spkiPath, "not a key\n"));
        QVERIFY(!readKey(spkiPath, false));
        QVERIFY(!readKey(spkiPath, true));
    }

    void ports()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const int port = server.serverPort();
        QVERIFY(control->checkLocalPortUsed(port));
        QVERIFY(control->portCheck(QStringLiteral("127.0.0.1"), port));
        server.close();
        QVERIFY(!control->checkLocalPortUsed(port));
        QVERIFY(!control->portCheck(QStringLiteral("127.0.0.1"), port));
        QVERIFY(!control->portCheck(QStringLiteral("1.2.3"), port));
        QVERIFY(control->checkLocalPortUsed(70000));
    }
};

QTEST_GUILESS_MAIN(TestEngineFiles)
#include "tst_enginefiles.moc"
