// The stand-in engine as the client meets it: a real process, raw loopback
// TCP, and the files of its configuration folder.

#include "enginesim.h"
#include "testenv.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace {

// prepare writes this address as the machine's own, and fixtureWorld lists it in groups 880001 and
// 880003. That match is how the machine gets its label and its groups.
const char ownMac[] = "mac/0badc0de";
// Comes back as the name in the handshake answer, in zelq.conf and as the file name under hosts,
// so the tests compare with it in many places.
const char ownLabel[] = "testhost";

// The tests count on this data. Group 880001 has five members, four of them online, and there are
// three relays, so its traffic answer has 1 + 3 + 4 = 8 node lines and its OnlineCount is 4. A
// change here has to be followed in those numbers.
QJsonObject fixtureWorld()
{
    auto member = [](const char *mac, const char *ip, const char *label, const QJsonObject &engine) {
        return QJsonObject{{"mac", mac}, {"ip", ip}, {"labelName", label}, {"userId", "10001"}, {"engine", engine}};
    };
    // Two relays are up, with different engine roles, and relay_west is down. After a connect the
    // first two must show up as reachable with a host-up event, while relay_west stays at
    // reachable 0 and rtt 0.
    const QJsonArray relays{QJsonObject{{"labelName", "relay_east"},
                                        {"status", 1},
                                        {"role", 3},
                                        {"ip", "10.250.0.1"},
                                        {"rtt", 18000},
                                        {"engineRole", "OVR"},
                                        {"version", "1.1.0"}},
                            QJsonObject{{"labelName", "relay_core"},
                                        {"status", 1},
                                        {"role", 3},
                                        {"ip", "10.250.0.3"},
                                        {"rtt", 9000},
                                        {"engineRole", "OVC"},
                                        {"version", "1.1.0"}},
                            QJsonObject{{"labelName", "relay_west"},
                                        {"status", 0},
                                        {"role", 3},
                                        {"ip", "10.250.0.2"},
                                        {"rtt", 0},
                                        {"engineRole", "OVR"},
                                        {"version", "1.0.9"}}};
    // The members are chosen so that deviceState gives each of its results: the own machine and
    // buildsrv 2, opslaptop 1, nasbox 0 and newcomer 3.
    const QJsonArray office{
        member(ownMac, "10.26.0.7", ownLabel, QJsonObject{{"online", true}}),
        member("mac/1a2b3c4d", "10.26.0.2", "buildsrv",
               QJsonObject{{"online", true},
                           {"link", "direct"},
                           {"rtt", 3200},
                           {"ostype", "LINUX"},
                           {"engineRole", "gateway"},
                           {"version", "1.1.0"},
                           {"in_bytes", 1048576},
                           {"out_bytes", 524288},
                           {"sub_net", "192.168.50.0/24"}}),
        // A version with a blank: no blank may reach the JSON of a control line.
        member("mac/5e6f7a8b", "10.26.0.3", "opslaptop",
               QJsonObject{{"online", true},
                           {"link", "relay"},
                           {"rtt", 41000},
                           {"ostype", "WINDOWS"},
                           {"engineRole", "client"},
                           {"version", "1.1.0 beta"}}),
        member("mac/9c0d1e2f", "10.26.0.4", "nasbox", QJsonObject{{"online", false}, {"link", "offline"}}),
        member("mac/77777777", "10.26.0.5", "newcomer", QJsonObject{{"online", true}, {"link", "connecting"}})};
    const QJsonArray groups{
        QJsonObject{{"id", "880001"}, {"groupName", "Office"}, {"subnet", "10.26.0.0/16"}, {"members", office}},
        QJsonObject{{"id", "880002"},
                    {"groupName", "Not ours"},
                    {"members", QJsonArray{member("mac/1a2b3c4d", "10.27.0.2", "buildsrv", {{"online", true}})}}},
        QJsonObject{{"id", "880003"},
                    {"groupName", "Lab"},
                    {"members", QJsonArray{member(ownMac, "10.28.0.9", ownLabel, {{"online", true}})}}}};
    return QJsonObject{{"relays", relays}, {"groups", groups}};
}

// The file is closed when the function returns, so a program started afterwards finds the text on
// disk.
bool writeJsonFile(const QString &path, const QJsonObject &object)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(object).toJson()) > 0;
}

// Enough for answers of one line. A longer answer could satisfy it at any line end, so those wait
// with trafficDone or listDone. Empty data gives false, which makes readUntil wait for the first
// bytes.
bool lineDone(const QByteArray &data)
{
    return data.endsWith('\n');
}
// Node lines begin with 18 15 as well, so the end is a line with nothing after these two numbers.
// "18 15 {}\n" is not done, "18 15 {}\n18 15\n" is, and so is the end line alone, the answer for a
// group without nodes to show.
bool trafficDone(const QByteArray &data)
{
    return data == "18 15\n" || data.endsWith("\n18 15\n");
}
bool listDone(const QByteArray &data)
{
    return data == "18 8\n" || data.endsWith("\n18 8\n");
}

// A control client with nothing of the client's logic: bytes out, every
// read kept as it arrived.
class RawClient
{
public:
    QTcpSocket socket;
    // One entry for each read since the last take. A count of 1 is how the tests tell that a whole
    // answer came in one piece, so chunks must not be joined here.
    QList<QByteArray> chunks;
    // The same bytes as chunks, put together; the done conditions look at this.
    QByteArray received;

    // Also used to show that a connection is refused, in which case it returns false without
    // waiting out the time.
    bool open(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(30000);
    }
    // No event loop runs between the steps of a test, so flush hands the bytes to the system now
    // instead of at the next wait.
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    // The condition is tested before anything is read, so old bytes in received can satisfy it at
    // once; call take first when a new answer is meant. On a timeout it returns false and keeps
    // what has come so far.
    bool readUntil(const std::function<bool(const QByteArray &)> &done, int timeoutMs = 30000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!done(received)) {
            if (deadline.hasExpired())
                return false;
            // waitForReadyRead reports new data only, so bytes already in the socket's buffer are
            // looked for first. The remaining time can reach 0 after the check above, hence the
            // minimum of 1 ms.
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(qMax<qint64>(1, deadline.remainingTime()))) {
                // Once the engine has closed the connection nothing more can come, so the
                // condition decides on what is there. stopEndsEngine uses this to read up to the
                // close.
                if (socket.state() != QAbstractSocket::ConnectedState)
                    return done(received);
                continue;
            }
            const QByteArray chunk = socket.readAll();
            chunks << chunk;
            received += chunk;
        }
        return true;
    }
    // Both fields are cleared together, otherwise the chunk count of the next answer would include
    // earlier reads.
    QByteArray take()
    {
        const QByteArray all = received;
        received.clear();
        chunks.clear();
        return all;
    }
    // The engine greets with two lines, its name and its process id, and both are awaited. A
    // subscription goes out in the same write and adds no line, so the wait is the same with and
    // without it.
    bool handshake(const QString &cookie, bool subscribe = false)
    {
        send("0 ^" + cookie.toLatin1() + " 0\n" + (subscribe ? "18 19\n" : ""));
        const bool ok = readUntil([](const QByteArray &d) { return d.count('\n') >= 2 && d.endsWith('\n'); });
        return ok;
    }
    // Clears the old bytes first so that the previous answer cannot end the wait. A timeout is not
    // reported separately: the partial answer comes back and fails the caller's comparison, where
    // its text can be seen. The answer stays in received until the next take.
    QByteArray request(const QByteArray &line, const std::function<bool(const QByteArray &)> &done = lineDone)
    {
        take();
        send(line + '\n');
        readUntil(done);
        return received;
    }
};

// Broken JSON and JSON that is no object both give an empty object, so a bad answer fails at the
// values the caller checks.
QJsonObject parseObject(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    return error.error == QJsonParseError::NoError ? doc.object() : QJsonObject();
}

// The blank at the end of the prefix keeps out the closing line, and mid(6) drops exactly "18 15
// ". A line that cannot be parsed still adds an empty object, so the list's size is the number of
// node lines.
QList<QJsonObject> trafficNodes(const QByteArray &answer)
{
    QList<QJsonObject> nodes;
    for (const QByteArray &line : answer.split('\n')) {
        if (line.startsWith("18 15 "))
            nodes << parseObject(line.mid(6));
    }
    return nodes;
}

// An unknown name gives an empty object, whose numbers read as 0 and whose texts are empty. A
// missing node therefore looks like an unreachable one, and deviceState calls it offline.
QJsonObject nodeNamed(const QList<QJsonObject> &nodes, const QString &name)
{
    for (const QJsonObject &node : nodes)
        if (node.value("name").toString() == name)
            return node;
    return QJsonObject();
}

// The device table's reading of a node: 0 offline, 1 relay, 2 direct,
// 3 connecting.
int deviceState(const QJsonObject &node, const QString &memberIp, const QString &label)
{
    const int reachable = node.value("reachable").toInt();
    if (reachable == 0)
        return 0;
    // A reachable node still counts as offline when it shows another address than the member's or
    // is not online. The order matters: no sign of a path is looked at before these two checks.
    if (node.value("ip").toString() != memberIp || node.value("online_status").toInt() != 1)
        return 0;
    // Any one of three signs means direct: reachable 2, a next hop that is the device itself, or
    // confirmed UDP. Testing this before the relay case matters, since a device that is its own
    // next hop would also pass the test below.
    if (reachable == 2 || node.value("unexthop").toString() == label || node.value("udp_confirmed").toInt() > 0)
        return 2;
    // Another next hop or a measured time shows a path that is not direct. With reachable 1,
    // online_status 1 and rtt 7000, as nodeInformation sets nasbox, the result is 1.
    if (!node.value("unexthop").toString().isEmpty() || !node.value("nexthop").toString().isEmpty() ||
        node.value("rtt").toInt() > 0)
        return 1;
    // Reachable and online but with no path yet, which is how newcomer appears.
    return 3;
}

// 0 stands for a failed stat and equals none of the modes the tests expect. The mask removes the
// file type and keeps the permission bits with setuid, setgid and sticky.
mode_t fileMode(const QString &path)
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

} // namespace

// A test usually calls prepare, starts the engine, opens one or more RawClient connections and
// compares raw bytes. Besides that connection it uses EngineSim to send control commands and read
// the engine's log of requests. The folders and the process are members, so only one engine can be
// managed at a time.
class EngineStandInTest : public QObject
{
    Q_OBJECT

private:
    // Filled once in initTestCase and used by all tests, so no test may change it; versionFromFile
    // takes a copy of its own for that reason.
    QString m_programs;
    // The user data folder given to zelqcli with -d. The engine is given m_conf, the zelq folder
    // inside it.
    QString m_data;
    QString m_conf;
    // Set by startEngine and cleared by cleanup. Tests that start a second engine wait for the
    // first to end, because replacing the object ends its hold on the old process.
    std::unique_ptr<QProcess> m_engine;

    QString program(const char *name) const { return m_programs + QLatin1Char('/') + QLatin1String(name); }

    // A fresh user data folder whose configuration folder knows the world and
    // the machine, prepared by zelqcli as the client would.
    bool prepare(const QJsonObject &knobs = QJsonObject(), bool withWorld = true)
    {
        // The folder carries the name of the running test function, so different tests do not work
        // in the same configuration.
        m_data = TestEnv::scratchDir(QStringLiteral("enginestandin-%1").arg(QTest::currentTestFunction()));
        m_conf = m_data + QStringLiteral("/zelq");
        if (!QDir().mkpath(m_conf))
            return false;
        QJsonObject sim = knobs;
        // Port 0 leaves the choice of a free port to the system; the tests read the real number
        // from the pid file. A test can still give its own port in the knobs.
        if (!sim.contains("port"))
            sim.insert("port", 0);
        // The world has to be there before zelqcli runs, because init finds the machine's label
        // and address in it.
        if (withWorld) {
            sim.insert("world", "world.json");
            if (!writeJsonFile(m_conf + "/world.json", fixtureWorld()))
                return false;
        }
        // Without these two files the init below would know neither the world nor which member
        // this machine is.
        if (!EngineSim::writeSimJson(m_conf, sim) || !EngineSim::writeUserInfo(m_conf, ownMac))
            return false;
        return runCli({"-d", m_data, "init", "client"}) == 0;
    }

    // Returns -1 for a timeout or a crash, which cannot be mistaken for an exit code, so callers
    // need just one comparison. The output is handed over only after a finished run.
    int runCli(const QStringList &args, QByteArray *out = nullptr)
    {
        QProcess cli;
        cli.start(program("zelqcli"), args);
        // The client reads C2pkh one second after starting init.
        if (!cli.waitForFinished(30000)) {
            // The wait after the kill lets the process end before the QProcess object goes out of
            // scope.
            cli.kill();
            cli.waitForFinished(1000);
            return -1;
        }
        if (out)
            *out = cli.readAllStandardOutput();
        return cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    }

    // Returns an empty PidFile when the program does not start, and the tests check ok before they
    // use port or cookie. Error output goes straight to the test's own, while standard output
    // stays with the QProcess.
    EngineSim::PidFile startEngine()
    {
        m_engine = std::make_unique<QProcess>();
        m_engine->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_engine->start(program("zelqd"), EngineSim::launchArguments(m_conf));
        if (!m_engine->waitForStarted(30000))
            return EngineSim::PidFile();
        // A crashed engine leaves its pid file behind, as stopKnobsAndFailures shows, so the id of
        // the new process is passed along to tell its file from an old one.
        return EngineSim::waitForPidFile(m_conf + "/zelq.pid", 5000, m_engine->processId());
    }

    // The greeting is taken away, so the first answer a test reads starts with empty chunks. If
    // the connection fails, no handshake is tried.
    bool openClient(RawClient &client, const EngineSim::PidFile &pid, bool subscribe = false)
    {
        const bool ok = client.open(pid.port) && client.handshake(pid.cookie, subscribe);
        client.take();
        return ok;
    }

    // Goes over the engine's control channel, apart from the port the clients use. That is why it
    // still works after the refuse command has closed the client port.
    QJsonObject command(const QJsonObject &cmd) { return EngineSim::command(m_conf, cmd); }

private slots:
    void initTestCase()
    {
        TestEnv::isolateDataHome(QStringLiteral("enginestandin"));
        m_programs = TestEnv::scratchDir(QStringLiteral("enginestandin-programs"));
        QVERIFY(TestEnv::copyProgramFolder(m_programs));
        // Checked once here, because a copy without its execute bit would otherwise show up as a
        // failed start in each of the tests.
        QVERIFY(QFileInfo(program("zelqd")).isExecutable());
        QVERIFY(QFileInfo(program("zelqcli")).isExecutable());
    }

    // Qt Test calls this after each test row, also when a check failed and the test returned
    // early, so no engine lives on into the next one.
    void cleanup()
    {
        if (m_engine && m_engine->state() != QProcess::NotRunning) {
            m_engine->kill();
            m_engine->waitForFinished(3000);
        }
        m_engine.reset();
    }

    // This runs before the test body, when prepare has not yet set m_conf, so the rows write @conf
    // where the folder belongs.
    void launchOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("output");
        const QByteArray version("zelqd version 1.1.0 133_g08c40084 (stand-in)\n");
        // The one row with an expected output, and it needs no configuration folder. The others
        // expect status 1 and leave the output empty, which means it is not compared.
        QTest::newRow("version") << QStringList{"--version"} << 0 << version;
        QTest::newRow("unknown option") << QStringList{"-c", "@conf", "-x"} << 1 << QByteArray();
        QTest::newRow("level without number") << QStringList{"-c", "@conf", "-d", "x"} << 1 << QByteArray();
        QTest::newRow("no folder") << QStringList{"-D", "-d", "2"} << 1 << QByteArray();
        QTest::newRow("missing folder") << QStringList{"-c", "@conf/none", "-D"} << 1 << QByteArray();
    }

    void launchOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QByteArray, output);
        QVERIFY(prepare());
        // Replaces inside each string, so "@conf/none" becomes a path to a folder that does not
        // exist within one that does.
        args.replaceInStrings("@conf", m_conf);
        QProcess engine;
        engine.start(program("zelqd"), args);
        QVERIFY(engine.waitForFinished(30000));
        QCOMPARE(engine.exitStatus(), QProcess::NormalExit);
        QCOMPARE(engine.exitCode(), status);
        if (!output.isEmpty()) {
            QCOMPARE(engine.readAllStandardOutput(), output);
            // The client takes the fourth word; a fifth keeps the line end out.
            QCOMPARE(QString::fromLatin1(output).split(' ').value(3), QStringLiteral("133_g08c40084"));
        }
        // Neither the version nor a refused option may get as far as writing a pid file, which a
        // client would take for a running engine.
        QVERIFY(!QFile::exists(m_conf + "/zelq.pid"));
    }

    // The text in engine-version.txt beside the program decides what --version prints. The test
    // works on its own copy of the programs, since launchOptions expects 1.1.0 from the shared
    // folder.
    void versionFromFile()
    {
        const QString folder = TestEnv::scratchDir(QStringLiteral("enginestandin-newversion"));
        QVERIFY(TestEnv::copyProgramFolder(folder));
        QFile file(folder + "/engine-version.txt");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("zelqd version 1.2.0 140_gabcdef12 (stand-in)\n");
        // Closing writes the buffered text out before the engine is started to read it.
        file.close();
        QProcess engine;
        engine.start(folder + "/zelqd", {"--version"});
        QVERIFY(engine.waitForFinished(30000));
        QCOMPARE(engine.readAllStandardOutput(), QByteArray("zelqd version 1.2.0 140_gabcdef12 (stand-in)\n"));
    }

    void pidFileAndHandshake()
    {
        QVERIFY(prepare());
        const EngineSim::PidFile pid = startEngine();
        QVERIFY2(pid.ok, pid.text.constData());
        // The file has to name the very process that was started, since this number is used to
        // check on the engine and to send it signals.
        QCOMPARE(pid.pid, m_engine->processId());
        QVERIFY(pid.text.endsWith('\n'));
        // 64 hexadecimal digits are 32 bytes. The anchors also refuse a cookie with a line end or
        // blank still attached.
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(pid.cookie).hasMatch());
        QCOMPARE(pid.words.at(2), QStringLiteral("127.0.0.1"));
        QCOMPARE(pid.words.at(3), QStringLiteral("port"));
        QVERIFY(pid.port > 0);
        // The port asked for was 0, so this compares the port the engine really got, as it reports
        // it, with the one in the file.
        QCOMPARE(command({{"cmd", "ping"}}).value("port").toInt(), int(pid.port));
        // The file contains the cookie that lets a client in, so nobody but its owner may read it.
        QCOMPARE(fileMode(m_conf + "/zelq.pid"), mode_t(0600));
        QCOMPARE(EngineSim::launchedArgv(m_conf), QStringList{program("zelqd")} + EngineSim::launchArguments(m_conf));

        RawClient client;
        QVERIFY(client.open(pid.port));
        // Sent by hand because openClient would drop the greeting, and its exact bytes and single
        // chunk are what is checked here.
        client.send("0 ^" + pid.cookie.toLatin1() + " 0\n18 19\n");
        QVERIFY(client.readUntil([](const QByteArray &d) { return d.count('\n') >= 2; }));
        // Both lines in one write: their arrival ends the subscription's wait.
        QCOMPARE(client.chunks.size(), 1);
        QCOMPARE(client.received, QStringLiteral("0 %1 17\n4 0 %2\n").arg(ownLabel).arg(pid.pid).toLatin1());
        // A subscription has no answer of its own, so the engine's state is asked again until it
        // counts one.
        QTRY_COMPARE_WITH_TIMEOUT(command({{"cmd", "state"}}).value("subscribed").toInt(), 1, 30000);
        // The log shows a placeholder for the right cookie and another for a wrong one, so tests
        // can compare lines without knowing the value.
        QCOMPARE(EngineSim::requests(m_conf), (QStringList{"0 ^<cookie> 0", "18 19"}));

        // A new start brings a new cookie.
        QVERIFY(EngineSim::isEngineProcess(pid.pid));
        QVERIFY(EngineSim::killEngine(m_conf));
        QVERIFY(m_engine->waitForFinished(30000));
        // A killed process reports CrashExit, so it had no chance to tidy up; the start below
        // therefore meets the old pid file.
        QCOMPARE(m_engine->exitStatus(), QProcess::CrashExit);
        const EngineSim::PidFile again = startEngine();
        QVERIFY(again.ok);
        QVERIFY(again.cookie != pid.cookie);
    }

    // The column logged holds the single line the request log may contain afterwards. An empty
    // wrongCookie leaves the engine's default, which is to close the connection; "silent" makes it
    // stay open and say nothing.
    void wrongHandshakeRefused_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QString>("wrongCookie");
        QTest::addColumn<QString>("logged");
        QTest::newRow("wrong cookie") << QByteArray("0 ^0123456789abcdef 0\n") << QString() << "0 ^<wrong-cookie> 0";
        QTest::newRow("empty cookie") << QByteArray("0 ^ 0\n") << QString() << "0 ^<wrong-cookie> 0";
        QTest::newRow("request first") << QByteArray("18 25 list_json\n") << QString() << "18 25 list_json";
        QTest::newRow("silent engine") << QByteArray("0 ^feed 0\n") << "silent"
                                       << "0 ^<wrong-cookie> 0";
    }

    void wrongHandshakeRefused()
    {
        QFETCH(QByteArray, first);
        QFETCH(QString, wrongCookie);
        QFETCH(QString, logged);
        QJsonObject knobs;
        if (!wrongCookie.isEmpty())
            knobs.insert("wrongCookie", wrongCookie);
        QVERIFY(prepare(knobs));
        const EngineSim::PidFile pid = startEngine();
        QVERIFY(pid.ok);

        RawClient intruder;
        QVERIFY(intruder.open(pid.port));
        // If the engine read on after the refused line, it would join group 880001 and then stop.
        // The good client at the end finds it running and not joined.
        intruder.send(first + "18 19\n18 25 connect 880001\n18 0\n");
        if (wrongCookie == "silent") {
            // Silence can be shown only by waiting, so the time is kept short. The read must end
            // by timeout with the connection still open, not by a close.
            QVERIFY(!intruder.readUntil(lineDone, 300));
            QCOMPARE(intruder.socket.state(), QAbstractSocket::ConnectedState);
        } else {
            // The close may already have been noticed, and waitForDisconnected returns false for
            // an unconnected socket, so the state is looked at first.
            QVERIFY(intruder.socket.state() == QAbstractSocket::UnconnectedState ||
                    intruder.socket.waitForDisconnected(30000));
        }
        QVERIFY(intruder.received.isEmpty());
        // Nothing after the refused line was looked at.
        QCOMPARE(EngineSim::requests(m_conf), QStringList{logged});
        QVERIFY(!EngineSim::requests(m_conf).join('\n').contains(pid.cookie));

        RawClient client;
        QVERIFY(openClient(client, pid));
        QVERIFY(client.request("18 25 list_json").endsWith(" zelqlist_json\n"));
        // A status of 1 would mean that the connect line sent after the refused handshake had been
        // carried out.
        QVERIFY(!client.request("18 25 list_json").contains("\"Status\":1"));
    }

    // The JSON parts are matched with \S+, so a single blank inside them fails the row, because
    // the client splits these lines at blanks. Node lines have 3 words and 25 more, 28 in all.
    void replyFormats_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("group list") << QByteArray("18 25 list_json") << "^18 25 \\[\\S+\\] zelqlist_json\\n$";
        // -3 is the code with which a group is really joined, as connectCodeSequence shows; a
        // connect without an id gets -1.
        QTest::newRow("connect") << QByteArray("18 25 connect 880001") << "^18 25 -3 connect\\n$";
        QTest::newRow("connect without id") << QByteArray("18 25 connect") << "^18 25 -1 connect\\n$";
        QTest::newRow("disconnect other") << QByteArray("18 25 disconnect 880003") << "^18 25 -3 disconnect\\n$";
        QTest::newRow("sync") << QByteArray("18 25 sync") << "^18 25 0 sync\\n$";
        QTest::newRow("own node") << QByteArray("18 18 myself") << "^18 3 testhost( \\S+){25}\\n$";
        QTest::newRow("own node by name") << QByteArray("18 18 testhost") << "^18 3 testhost( \\S+){25}\\n$";
        // Counted from 0, the name is word 2, eight words follow, and 32 is word 11. Seven words
        // later 18000 is word 19, and after seven more OVR is word 27. nodeInformation reads the
        // same positions.
        QTest::newRow("relay") << QByteArray("18 18 relay_east")
                               << "^18 3 relay_east( \\S+){8} 32( \\S+){7} 18000( \\S+){7} OVR\\n$";
        QTest::newRow("member") << QByteArray("18 18 buildsrv") << "^18 3 buildsrv( \\S+){25}\\n$";
        QTest::newRow("unknown node") << QByteArray("18 18 nobody") << "^18 18 -1\\n$";
        QTest::newRow("edges") << QByteArray("18 32 880001") << "^18 32 \\[\\S+\\]\\n$";
        QTest::newRow("edges of unknown group") << QByteArray("18 32 999") << "^18 32 \\[\\]\\n$";
        QTest::newRow("traffic of unknown group") << QByteArray("18 15 999") << "^18 15\\n$";
        // The machine is a member of this group but has not connected to it, so the answer is the
        // end line alone, just as for a group that does not exist.
        QTest::newRow("traffic of a group not joined") << QByteArray("18 15 880003") << "^18 15\\n$";
    }

    void replyFormats()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, pattern);
        QVERIFY(prepare());
        const EngineSim::PidFile pid = startEngine();
        QVERIFY(pid.ok);
        RawClient client;
        QVERIFY(openClient(client, pid));
        // Most rows need a joined group to have something to show. The test is for a part of the
        // text, so disconnect rows also skip this step and run with no group joined.
        if (!request.contains("connect"))
            QCOMPARE(client.request("18 25 connect 880001"), QByteArray("18 25 -3 connect\n"));
        const QByteArray answer = client.request(request);
        QVERIFY2(QRegularExpression(pattern).match(QString::fromUtf8(answer)).hasMatch(), answer.constData());
        QCOMPARE(client.chunks.size(), 1);
        // The log is written by another process, so the line is waited for and not expected at
        // once.
        QVERIFY(EngineSim::waitForRequest(m_conf, QString::fromLatin1(request)));
    }

    void unknownRequestsMatchNoPrefix_data()
    {
        QTest::addColumn<QByteArray>("request");
        // Several lines extend a known number, such as 150 for 15 or 80 for 8. An engine that
        // compared prefixes would take them for the known request. The empty line gets a label
        // because a row needs a name.
        for (const char *line : {"18 77", "18 150 880001", "18 80", "18 250", "18 320 x", "18 190", "18 3 x",
                                 "18 25 bogus", "18", "hello world", ""})
            QTest::newRow(*line ? line : "empty line") << QByteArray(line);
    }

    void unknownRequestsMatchNoPrefix()
    {
        QFETCH(QByteArray, request);
        QVERIFY(prepare());
        const EngineSim::PidFile pid = startEngine();
        QVERIFY(pid.ok);
        RawClient client;
        QVERIFY(openClient(client, pid));
        const QByteArray answer = client.request(request);
        // Even the empty line has to get one complete line back, so a client waiting for an answer
        // is not left hanging.
        QVERIFY2(answer.count('\n') == 1 && answer.endsWith('\n'), answer.constData());
        // The client's prefixes, in its order; an unknown request must not
        // look like an answer to a known one.
        for (const char *prefix : {"18 3 ", "18 15", "18 19 ", "18 8", "18 25", "18 32"})
            QVERIFY2(!answer.startsWith(prefix), answer.constData());
    }

    void trafficAnswer()
    {
        QVERIFY(prepare());
        const EngineSim::PidFile pid = startEngine();
        QVERIFY(pid.ok);
        RawClient client;
        QVERIFY(openClient(client, pid));
        // Before the connect the group has no nodes to show, though the world knows them.
        QCOMPARE(client.request("18 15 880001", trafficDone), QByteArray("18 15\n"));
        QCOMPARE(client.request("18 25 connect 880001"), QByteArray("18 25 -3 connect\n"));

        const QByteArray answer = client.request("18 15 880001", trafficDone);
        QVERIFY(trafficDone(answer));
        // All node lines and the end line in one write.
        QCOMPARE(client.chunks.size(), 1);
        QVERIFY(!answer.contains("\n\n"));
        const QList<QJsonObject> nodes = trafficNodes(answer);
        // The own machine, the three relays and the four other members. Those that are down or
        // offline are listed too.
        QCOMPARE(nodes.size(), 1 + 3 + 4);
        // The types are checked apart from the values because QJsonValue does not convert: toInt
        // on a number sent as text gives 0, and the client would silently show that.
        const QStringList textKeys{"name", "ip", "role", "unexthop", "nexthop", "ostype", "sub_net", "version"};
        const QStringList numberKeys{"reachable", "online_status", "rtt", "in_bytes", "out_bytes", "udp_confirmed"};
        for (const QJsonObject &node : nodes) {
            for (const QString &key : textKeys)
                QVERIFY2(node.value(key).isString(), qPrintable(key + " of " + node.value("name").toString()));
            for (const QString &key : numberKeys)
                QVERIFY2(node.value(key).isDouble(), qPrintable(key + " of " + node.value("name").toString()));
        }
        // The raw bytes must not contain the blank while the parsed value must, so it has to
        // travel as an escape inside the JSON string.
        QVERIFY(!answer.contains("1.1.0 beta"));
        QCOMPARE(nodeNamed(nodes, "opslaptop").value("version").toString(), QStringLiteral("1.1.0 beta"));

        const QJsonObject own = nodeNamed(nodes, ownLabel);
        QCOMPARE(own.value("reachable").toInt(), 2);
        QCOMPARE(own.value("online_status").toInt(), 1);
        QCOMPARE(own.value("ip").toString(), QStringLiteral("10.26.0.7"));

        QCOMPARE(nodeNamed(nodes, "relay_east").value("role").toString(), QStringLiteral("OVR"));
        QCOMPARE(nodeNamed(nodes, "relay_east").value("reachable").toInt(), 1);
        QCOMPARE(nodeNamed(nodes, "relay_east").value("rtt").toInt(), 18000);
        // A relay that can be reached also has to name its next hop, which is one of the signs
        // deviceState looks at.
        QVERIFY(!nodeNamed(nodes, "relay_east").value("unexthop").toString().isEmpty());
        QCOMPARE(nodeNamed(nodes, "relay_core").value("role").toString(), QStringLiteral("OVC"));
        QCOMPARE(nodeNamed(nodes, "relay_west").value("reachable").toInt(), 0);
        QCOMPARE(nodeNamed(nodes, "relay_west").value("rtt").toInt(), 0);

        // Each way a member can be seen in the device table.
        QCOMPARE(deviceState(own, "10.26.0.7", ownLabel), 2);
        QCOMPARE(deviceState(nodeNamed(nodes, "buildsrv"), "10.26.0.2", "buildsrv"), 2);
        QCOMPARE(deviceState(nodeNamed(nodes, "opslaptop"), "10.26.0.3", "opslaptop"), 1);
        QCOMPARE(deviceState(nodeNamed(nodes, "nasbox"), "10.26.0.4", "nasbox"), 0);
        QCOMPARE(deviceState(nodeNamed(nodes, "newcomer"), "10.26.0.5", "newcomer"), 3);
        QCOMPARE(nodeNamed(nodes, "buildsrv").value("sub_net").toString(), QStringLiteral("192.168.50.0/24"));

        // The own counters only grow while connected.
        QTest::qWait(50);
        // Both counters must be strictly larger after the 50 ms pause. They are read as doubles
        // since they can outgrow an int.
        const QJsonObject later = nodeNamed(trafficNodes(client.request("18 15 880001", trafficDone)), ownLabel);
        QVERIFY(later.value("in_bytes").toDouble() > own.value("in_bytes").toDouble());
        QVERIFY(later.value("out_bytes").toDouble() > own.value("out_bytes").toDouble());

        // The group list and the edges agree with the nodes, without a blank.
        const QStringList list = QString::fromUtf8(client.request("18 25 list_json")).trimmed().split(' ');
        // The words are 18, 25, the JSON and zelqlist_json. A blank within the JSON would make the
        // count larger than 4 and shift the name.
        QCOMPARE(list.size(), 4);
        QCOMPARE(list.at(3), QStringLiteral("zelqlist_json"));
        const QJsonArray groups = QJsonDocument::fromJson(list.at(2).toUtf8()).array();
        // Group 880002 is missing because the own machine is not in it. The group not joined
        // counts 0 online, although the world has its one member online.
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups.at(0).toObject(), (QJsonObject{{"Name", "880001"}, {"Status", 1}, {"OnlineCount", 4}}));
        QCOMPARE(groups.at(1).toObject(), (QJsonObject{{"Name", "880003"}, {"Status", 0}, {"OnlineCount", 0}}));

        const QStringList edgeWords = QString::fromUtf8(client.request("18 32 880001")).trimmed().split(' ');
        QCOMPARE(edgeWords.size(), 3);
        const QJsonArray edges = QJsonDocument::fromJson(edgeWords.at(2).toUtf8()).array();
        QCOMPARE(edges.size(), 4);
        // Besides the type checks, the values are compared by position, so the order of the edges
        // has to stay fixed. ostype is a number here, while traffic nodes carry it as text.
        for (const QJsonValue &value : edges) {
            const QJsonObject edge = value.toObject();
            QVERIFY(edge.value("confirmed").isBool());
            QVERIFY(edge.value("ostype").isDouble());
            QVERIFY(edge.value("subnet").isString());
            QVERIFY(edge.value("to_name").isString() && edge.value("to_ip").isString());
        }
        QCOMPARE(edges.at(0).toObject().value("reachable").toInt(), 2);
        QCOMPARE(edges.at(1).toObject().value("ostype").toInt(), 1);
        QCOMPARE(edges.at(1).toObject().value("confirmed").toBool(), true);
        QCOMPARE(edges.at(2).toObject().value("ostype").toInt(), 2);

        const QByteArray udp = client.request("18 8", listDone);
        QVERIFY(listDone(udp));
        QCOMPARE(client.chunks.size(), 1);
    }

    void nodeInformation()
    {
        QVERIFY(prepare());
        const EngineSim::PidFile pid = startEngine();
        QVERIFY(pid.ok);
        RawClient client;
        QVERIFY(openClient(client, pid));
        // Splits one answer into words so that the checks can go by position. The line end is
        // trimmed first, or it would stick to the role in the last word.
        auto fields = [&client](const QByteArray &name) {
            return QString::fromUtf8(client.request("18 18 " + name)).trimmed().split(' ');
        };
        // Before any connect the relays are out of reach.
        QStringList relay = fields("relay_east");
        QCOMPARE(relay.size(), 28);
        // Word 11 is hexadecimal, and its bit 0x20 tells whether the node can be reached: the
        // value 32 has it, since 0x32 & 0x20 is 0x20. It has to be read with base 16.
        QCOMPARE(relay.at(11).toInt(nullptr, 16) & 0x20, 0);
        QCOMPARE(relay.at(19), QStringLiteral("0"));

        QCOMPARE(client.request("18 25 connect 880001"), QByteArray("18 25 -3 connect\n"));
        relay = fields("relay_east");
        QCOMPARE(relay.at(2), QStringLiteral("relay_east"));
        QVERIFY(relay.at(11).toInt(nullptr, 16) & 0x20);
        QCOMPARE(relay.at(19), QStringLiteral("18000"));
        QCOMPARE(relay.at(27), QStringLiteral("OVR"));
        QCOMPARE(fields("relay_core").at(27), QStringLiteral("OVC"));

        const QStringList own = fields("myself");
        QCOMPARE(own.size(), 28);
        QCOMPARE(own.at(2), QString::fromLatin1(ownLabel));
        // Two blanks in a row would give an empty word and move all later ones by a position.
        for (const QString &field : own)
            QVERIFY(!field.isEmpty());
        QTest::qWait(50);
        const QStringList later = fields("myself");
        // Words 21 and 23 are running counters, so both have to be larger after the pause.
        QVERIFY(later.at(21).toULongLong() > own.at(21).toULongLong());
        QVERIFY(later.at(23).toULongLong() > own.at(23).toULongLong());

        // A test changes what a node shows while the engine runs.
        QVERIFY(command({{"cmd", "node"}, {"name", "relay_east"}, {"reachable", 0}}).value("ok").toBool());
        // The command changed reachable alone, yet the time has to read 0 as well: an unreachable
        // node shows no old measurement.
        relay = fields("relay_east");
        QCOMPARE(relay.at(11).toInt(nullptr, 16) & 0x20, 0);
        QCOMPARE(relay.at(19), QStringLiteral("0"));
        QVERIFY(command({{"cmd", "node"}, {"name", ownLabel}, {"online_status", 0}}).value("ok").toBool());
        // nasbox is offline in the world. The three values together make it a device seen through
        // a relay, which deviceState confirms below.
        QVERIFY(command({{"cmd", "node"}, {"name", "nasbox"}, {"reachable", 1}, {"online_status", 1}, {"rtt", 7000}})
                    .value("ok")
                    .toBool());
        const QList<QJsonObject> nodes = trafficNodes(client.request("18 15 880001", trafficDone));
        QCOMPARE(nodeNamed(nodes, "relay_east").value("reachable").toInt(), 0);
        QCOMPARE(nodeNamed(nodes, ownLabel).value("online_status").toInt(), 0);
        QCOMPARE(nodeNamed(nodes, "nasbox").value("rtt").toInt(), 7000);
        QCOMPARE(deviceState(nodeNamed(nodes, "nasbox"), "10.26.0.4", "nasbox"), 1);
        // Clearing removes what the commands set, and the relay goes back to what the world says
        // about it.
        QVERIFY(command({{"cmd", "node"}, {"name", "relay_east"}, {"clear", true}}).value("ok").toBool());
        QVERIFY(fields("relay_east").at(11).toInt(nullptr, 16) & 0x20);
    }

    void connectCodeSequence()
    {
        // Codes are used up one by one for each request and the last one then repeats. An entry
        // under the group's id is for that group, one under * for groups without their own.
        QVERIFY(prepare({{"connectCodes", QJsonObject{{"880001", QJsonArray{-34, -34, -3}}}},
                         {"disconnectCodes", QJsonObject{{"*", QJsonArray{-5, -3}}}}}));
        const EngineSim::PidFile pid = startEngine();
        QVERIFY(pid.ok);
        RawClient client;
        QVERIFY(openClient(client, pid));
        // Four expected answers for three codes: -34, -34 and -3, then -3 again because the list
        // has ended.
        const QByteArrayList expected{"18 25 -34 connect\n", "18 25 -34 connect\n", "18 25 -3 connect\n",
                                      "18 25 -3 connect\n"};
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(client.request("18 25 connect 880001"), expected.at(i));
            // Compared as text, so the order of the keys counts; Qt writes them sorted by name.
            // The group shows as joined only from the third request on, since -34 leaves it as it
            // was.
            QCOMPARE(client.request("18 25 list_json").contains("\"Name\":\"880001\",\"OnlineCount\":4,\"Status\":1"),
                     i >= 2);
        }
        // Another group uses the default.
        QCOMPARE(client.request("18 25 connect 880003"), QByteArray("18 25 -3 connect\n"));
        // -5 means the disconnect failed, so the group has to stay joined with its four online
        // members; the -3 that follows really leaves it.
        QCOMPARE(client.request("18 25 disconnect 880001"), QByteArray("18 25 -5 disconnect\n"));
        QVERIFY(client.request("18 25 list_json").contains("\"Name\":\"880001\",\"OnlineCount\":4,\"Status\":1"));
        QCOMPARE(client.request("18 25 disconnect 880001"), QByteArray("18 25 -3 disconnect\n"));
        QVERIFY(client.request("18 25 list_json").contains("\"Name\":\"880001\",\"OnlineCount\":0,\"Status\":0"));
        QCOMPARE(client.request("18 15 880001", trafficDone), QByteArray("18 15\n"));

        // A live change starts the sequence over.
        QVERIFY(command({{"cmd", "set"}, {"knobs", QJsonObject{{"connectCodes", QJsonObject{{"*", -1}}}}}})
                    .value("ok")
                    .toBool());
        // The list for 880001 was replaced along with the rest, so the group now falls back to *.
        // A plain number works in place of a list, and -1 joins nothing.
        QCOMPARE(client.request("18 25 connect 880001"), QByteArray("18 25 -1 connect\n"));
        QCOMPARE(client.request("18 15 880001", trafficDone), QByteArray("18 15\n"));
    }

    void eventsAfterConnect()
    {
        // The delay leaves a time after the connect in which the relays are still down, long
        // enough for the second connection to look at the nodes.
        QVERIFY(prepare({{"relayDelayMs", 300}}));
        const EngineSim::PidFile pid = startEngine();
        QVERIFY(pid.ok);
        RawClient client;
        QVERIFY(openClient(client, pid, true));
        RawClient quiet;
        QVERIFY(openClient(quiet, pid));

        // Answer and events arrive on the subscribed connection; the quiet one
        // looks at the nodes meanwhile.
        client.send("18 25 connect 880001\n");
        QVERIFY(client.readUntil([](const QByteArray &d) { return d.startsWith("18 25 -3 connect\n"); }));
        const QList<QJsonObject> early = trafficNodes(quiet.request("18 15 880001", trafficDone));
        // The group is joined and the own machine online, but the relay must not be reachable
        // before its delay has passed.
        QCOMPARE(nodeNamed(early, "relay_east").value("reachable").toInt(), 0);
        QCOMPARE(nodeNamed(early, ownLabel).value("online_status").toInt(), 1);
        // This event is the last of a connect, so waiting for it collects the host-up lines as
        // well. The answer itself cannot match, having no id after the word connect.
        QVERIFY(client.readUntil([](const QByteArray &d) { return d.contains(" connect 880001\n"); }));
        QStringList lines = QString::fromUtf8(client.take()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.takeFirst(), QStringLiteral("18 25 -3 connect"));
        // The client takes events apart by words, so each must have exactly five: two numbers, a
        // role, what happened and a name.
        for (const QString &line : lines)
            QCOMPARE(line.split(' ').size(), 5);
        // The two relays that are up and three members. nasbox and relay_west are down and must
        // not be announced.
        QCOMPARE(lines.filter(" host-up ").size(), 5);
        QVERIFY(lines.contains("18 19 OVR host-up relay_east"));
        QVERIFY(lines.contains("18 19 OVC host-up relay_core"));
        QVERIFY(lines.contains("18 19 gateway host-up buildsrv"));
        QVERIFY(lines.contains("18 19 client host-up opslaptop"));
        QVERIFY(lines.filter("nasbox").isEmpty());
        QVERIFY(lines.filter("relay_west").isEmpty());
        QCOMPARE(lines.last(), QStringLiteral("18 19 client connect 880001"));
        const QList<QJsonObject> up = trafficNodes(client.request("18 15 880001", trafficDone));
        QCOMPARE(nodeNamed(up, "relay_east").value("reachable").toInt(), 1);

        // The test's own event line goes out as it is.
        client.take();
        QVERIFY(command({{"cmd", "event"}, {"line", "18 19 OVC UDP relay_core"}}).value("ok").toBool());
        // The take before the command is needed: the traffic answer is still in received and ends
        // with a line end, which would satisfy lineDone at once.
        QVERIFY(client.readUntil(lineDone));
        QCOMPARE(client.take(), QByteArray("18 19 OVC UDP relay_core\n"));

        // Waits for the closing event instead of the answer line, so the host-down events in
        // between are part of what comes back.
        const QByteArray answer = client.request(
            "18 25 disconnect 880001", [](const QByteArray &d) { return d.contains(" disconnect 880001\n"); });
        lines = QString::fromUtf8(answer).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.first(), QStringLiteral("18 25 -3 disconnect"));
        QVERIFY(lines.contains("18 19 OVR host-down relay_east"));
        QVERIFY(lines.contains("18 19 gateway host-down buildsrv"));
        QCOMPARE(lines.last(), QStringLiteral("18 19 client disconnect 880001"));

        // Without the subscription no event reaches a connection.
        QVERIFY(!quiet.take().contains("18 19 "));
        // Nothing more may come within the time. The check before it covers the bytes this
        // connection had already read.
        QVERIFY(!quiet.readUntil(lineDone, 200));
    }

    // kind names the answer to be cut, split the place: inside a line or after a line end. The
    // handshake row has no request because the greeting itself is cut.
    void splitWrites_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("split");
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("traffic mid-line") << "traffic"
                                          << "mid" << QByteArray("18 15 880001");
        QTest::newRow("traffic at a line end") << "traffic"
                                               << "line" << QByteArray("18 15 880001");
        QTest::newRow("group answer mid-line") << "connect"
                                               << "mid" << QByteArray("18 25 connect 880003");
        QTest::newRow("handshake at a line end") << "handshake"
                                                 << "line" << QByteArray();
    }

    void splitWrites()
    {
        QFETCH(QString, kind);
        QFETCH(QString, split);
        QFETCH(QByteArray, request);
        QVERIFY(prepare({{"answers", QJsonObject{{kind, QJsonObject{{"split", split}, {"splitDelayMs", 200}}}}}}));
        const EngineSim::PidFile pid = startEngine();
        QVERIFY(pid.ok);
        RawClient client;
        QVERIFY(client.open(pid.port));
        // The greeting is left unread because the handshake row checks its two halves.
        client.send("0 ^" + pid.cookie.toLatin1() + " 0\n18 19\n");
        // The other rows need a joined group and an empty buffer first. In the connect row this
        // first connect is cut too, so the wait is for its closing event and not for a single
        // read.
        if (!request.isEmpty()) {
            QVERIFY(client.readUntil([](const QByteArray &d) { return d.count('\n') == 2; }));
            client.take();
            client.send("18 25 connect 880001\n");
            QVERIFY(client.readUntil([](const QByteArray &d) { return d.contains(" connect 880001\n"); }));
            QVERIFY(client.take().startsWith("18 25 -3 connect\n"));
            client.send(request + '\n');
        }
        // The first half alone, then an event while the answer is half out.
        QVERIFY(client.readUntil([](const QByteArray &d) { return !d.isEmpty(); }));
        const QByteArray first = client.received;
        // Shows where the cut fell: after a full line for "line", within one for "mid".
        QCOMPARE(first.endsWith('\n'), split == "line");
        // (Before the handshake is out the subscription is not read yet.)
        const QByteArray event = request.isEmpty() ? QByteArray() : QByteArray("18 19 OVC TCP relay_core\n");
        // Sent during the 200 ms between the halves. The engine has to hold it back until the
        // answer is complete, as a client would otherwise read the event as part of a line.
        if (!event.isEmpty())
            QVERIFY(command({{"cmd", "event"}, {"line", QString::fromLatin1(event)}}).value("ok").toBool());
        const QByteArray end = request.isEmpty() ? QByteArray("4 0 ") : event;
        QVERIFY(client.readUntil([&end](const QByteArray &d) { return d.contains(end) && d.endsWith('\n'); }));
        QVERIFY(client.chunks.size() >= 2);
        // What stands before the event must be the whole answer. Had the event come between the
        // halves, this part would be cut short and fail below.
        const QByteArray answer =
            event.isEmpty() ? client.received : client.received.left(client.received.indexOf(event));
        QVERIFY(answer.size() > first.size());
        if (kind == "traffic") {
            QVERIFY(trafficDone(answer));
            // One own node, three relays and four members, the same as without a cut, so no line
            // was lost or broken.
            QCOMPARE(trafficNodes(answer).size(), 8);
        } else if (kind == "connect") {
            QCOMPARE(answer, QByteArray("18 25 -3 connect\n"));
        } else {
            QCOMPARE(answer, QStringLiteral("0 %1 17\n4 0 %2\n").arg(ownLabel).arg(pid.pid).toLatin1());
            // The first half is exactly the first line, so a client that acts on it must still
            // wait for the process id.
            QCOMPARE(first, QStringLiteral("0 %1 17\n").arg(ownLabel).toLatin1());
        }
    }

    void answerDelayAndSilence()
    {
        // One kind of answer is late and another never comes, and the requests after each of them
        // show how the engine goes on.
        QVERIFY(prepare({{"answers", QJsonObject{{"traffic", QJsonObject{{"delayMs", 300}}},
                                                 {"nodeinfo", QJsonObject{{"noAnswer", true}}}}}}));
        const EngineSim::PidFile pid = startEngine();
        QVERIFY(pid.ok);
        RawClient client;
        QVERIFY(openClient(client, pid));
        QCOMPARE(client.request("18 25 connect 880001"), QByteArray("18 25 -3 connect\n"));

        // Answers keep the order of the requests behind a delayed one.
        QElapsedTimer clock;
        clock.start();
        client.take();
        // Both requests go out in one write. sync has no delay of its own, so it would arrive
        // first if each answer were sent as soon as it was ready.
        client.send("18 15 880001\n18 25 sync\n");
        QVERIFY(client.readUntil([](const QByteArray &d) { return d.endsWith(" sync\n"); }));
        QVERIFY(clock.elapsed() >= 285); // a 300 ms timer may fire up to 5% early
        QVERIFY(client.received.indexOf("\n18 15\n") < client.received.indexOf("18 25 0 sync"));

        // A silent request does not hold back the next one.
        client.take();
        client.send("18 18 relay_east\n18 25 list_json\n");
        QVERIFY(client.readUntil([](const QByteArray &d) { return d.endsWith(" zelqlist_json\n"); }));
        QVERIFY(client.received.startsWith("18 25 "));
        // The request is in the log, so it was read and left unanswered on purpose, not lost.
        QVERIFY(EngineSim::requests(m_conf).contains("18 18 relay_east"));
    }

    void stopEndsEngine_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("answered");
        QTest::newRow("stop request") << "request" << true;
        QTest::newRow("stop request closed without answer") << "silent" << false;
        QTest::newRow("SIGTERM") << "term" << false;
        QTest::newRow("SIGINT") << "int" << false;
    }

    // All four ways must end alike: connection closed, exit code 0 and both files gone. They
    // differ only in whether the stop request is answered before the close.
    void stopEndsEngine()
    {
        QFETCH(QString, how);
        QFETCH(bool, answered);
        QJsonObject knobs;
        if (how == "silent")
            knobs.insert("answers", QJsonObject{{"stop", QJsonObject{{"noAnswer", true}}}});
        QVERIFY(prepare(knobs));
        const EngineSim::PidFile pid = startEngine();
        QVERIFY(pid.ok);
        RawClient client;
        QVERIFY(openClient(client, pid, true));
        // The silent row sends the same line as the request row; the knob set above makes the
        // difference. The other two rows send a signal to the process named in the pid file.
        if (how == "request" || how == "silent")
            client.send("18 0\n");
        else
            ::kill(static_cast<pid_t>(pid.pid), how == "term" ? SIGTERM : SIGINT);
        // The condition is never true, so the read goes on until the engine closes the connection
        // and all its bytes are collected. The result is false even when all is well and is
        // therefore not checked.
        client.readUntil([](const QByteArray &) { return false; }, 30000);
        QCOMPARE(client.received, answered ? QByteArray("18 0 0\n") : QByteArray());
        QCOMPARE(client.socket.state(), QAbstractSocket::UnconnectedState);
        // The client checks after 1.5 s and kills an engine that is still there.
        QVERIFY(m_engine->waitForFinished(30000));
        // A signal that is not handled would give CrashExit, so this shows that the engine catches
        // both and shuts down in order.
        QCOMPARE(m_engine->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_engine->exitCode(), 0);
        QVERIFY(!QFile::exists(m_conf + "/zelq.pid"));
        QVERIFY(!QFile::exists(m_conf + "/sim-ctl.port"));
    }

    void stopKnobsAndFailures()
    {
        QVERIFY(prepare({{"ignoreStop", true}}));
        EngineSim::PidFile pid = startEngine();
        QVERIFY(pid.ok);
        {
            // The block ends this connection before the next part, which looks at how open
            // connections are closed.
            RawClient client;
            QVERIFY(openClient(client, pid));
            // The engine answers the stop as if it obeyed, so a client has to look at the process
            // itself to learn that it still runs.
            QCOMPARE(client.request("18 0"), QByteArray("18 0 0\n"));
            QVERIFY(!m_engine->waitForFinished(300));
            QVERIFY(client.request("18 25 list_json").endsWith(" zelqlist_json\n"));
        }

        // Refusing: open connections close, new ones fail, the process stays.
        RawClient client;
        QVERIFY(openClient(client, pid));
        QVERIFY(command({{"cmd", "refuse"}}).value("ok").toBool());
        QVERIFY(client.socket.state() == QAbstractSocket::UnconnectedState || client.socket.waitForDisconnected(30000));
        RawClient refused;
        // The port is the one that worked a moment ago, so a failure here means the engine no
        // longer listens.
        QVERIFY(!refused.open(pid.port));
        QCOMPARE(m_engine->state(), QProcess::Running);
        QVERIFY(command({{"cmd", "listen"}}).value("ok").toBool());
        RawClient back;
        // The old port and cookie still work, since the process never ended and its pid file still
        // holds.
        QVERIFY(openClient(back, pid));
        QVERIFY(back.request("18 25 list_json").endsWith(" zelqlist_json\n"));

        // A crash leaves the pid file behind.
        QVERIFY(command({{"cmd", "crash"}}).value("ok").toBool());
        QVERIFY(m_engine->waitForFinished(30000));
        QCOMPARE(m_engine->exitStatus(), QProcess::CrashExit);
        QVERIFY(QFile::exists(m_conf + "/zelq.pid"));

        // The next start takes the stale pid file over and ends by itself.
        QVERIFY(EngineSim::writeSimJson(m_conf, {{"port", 0}, {"exitAfterMs", 500}}));
        const EngineSim::PidFile next = startEngine();
        QVERIFY(next.ok);
        // Another process id proves that the file was written anew and that the one left by the
        // crash was not taken for it.
        QVERIFY(next.pid != pid.pid);
        QVERIFY(m_engine->waitForFinished(30000));
        QCOMPARE(m_engine->exitCode(), 0);
        // An engine that ends by its own timer removes its pid file, unlike one that crashed.
        QVERIFY(!QFile::exists(m_conf + "/zelq.pid"));
    }

    // The ids in zelq.connect are joined at the start without a client asking. The file is written
    // after prepare, because init creates it, and before the engine starts and reads it.
    void reconnectsAtStart()
    {
        QVERIFY(prepare());
        QFile connectFile(m_conf + "/zelq.connect");
        QVERIFY(connectFile.open(QIODevice::WriteOnly));
        connectFile.write("880003\n");
        connectFile.close();
        const EngineSim::PidFile pid = startEngine();
        QVERIFY(pid.ok);
        RawClient client;
        QVERIFY(openClient(client, pid));
        QVERIFY(client.request("18 25 list_json").contains("{\"Name\":\"880003\",\"OnlineCount\":1,\"Status\":1}"));
        const QList<QJsonObject> nodes = trafficNodes(client.request("18 15 880003", trafficDone));
        QCOMPARE(nodeNamed(nodes, ownLabel).value("ip").toString(), QStringLiteral("10.28.0.9"));
        // The log holds what clients sent, so a group joined from the file leaves no connect line
        // there.
        QVERIFY(EngineSim::requests(m_conf).filter("connect").isEmpty());
        // The engine never rewrites the list it reads.
        QVERIFY(connectFile.open(QIODevice::ReadOnly));
        QCOMPARE(connectFile.readAll(), QByteArray("880003\n"));
    }

    // With no world the engine still has to work with any group id: it accepts the connect and
    // shows the own machine as the group's only node.
    void withoutWorld()
    {
        QVERIFY(prepare(QJsonObject(), false));
        const EngineSim::PidFile pid = startEngine();
        QVERIFY(pid.ok);
        RawClient client;
        QVERIFY(openClient(client, pid, true));
        QCOMPARE(client.request("18 25 list_json"), QByteArray("18 25 [] zelqlist_json\n"));
        // With no relays or other members there are no host-up lines, so the closing event follows
        // the answer directly and the whole text can be compared.
        QCOMPARE(client.request("18 25 connect 4711", [](const QByteArray &d) { return d.contains("connect 4711\n"); }),
                 QByteArray("18 25 -3 connect\n18 19 client connect 4711\n"));
        const QList<QJsonObject> nodes = trafficNodes(client.request("18 15 4711", trafficDone));
        QCOMPARE(nodes.size(), 1);
        QCOMPARE(nodes.first().value("reachable").toInt(), 2);
        QCOMPARE(nodes.first().value("online_status").toInt(), 1);
        QCOMPARE(client.request("18 25 list_json"),
                 QByteArray("18 25 [{\"Name\":\"4711\",\"OnlineCount\":1,\"Status\":1}] zelqlist_json\n"));
        QCOMPARE(client.request("18 18 relay_east"), QByteArray("18 18 -1\n"));
    }

    void initClient()
    {
        QVERIFY(prepare());
        // A file that cannot be opened gives an empty text, and the check of the first line then
        // fails.
        const QString confText = QString::fromUtf8([this] {
            QFile f(m_conf + "/zelq.conf");
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }());
        QStringList lines = confText.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0), QStringLiteral("Name = %1").arg(ownLabel));
        // 40 hexadecimal digits are the 20 bytes of a SHA-1; initIdempotent shows that they are
        // taken from rsa_key.pub.
        QVERIFY(QRegularExpression("^C2pkh = [0-9a-f]{40}$").match(lines.value(1)).hasMatch());
        for (const QString &line : lines)
            QCOMPARE(line.count('='), 1);
        QFile host(m_conf + "/hosts/" + ownLabel);
        QVERIFY(host.open(QIODevice::ReadOnly));
        // The own machine is in two groups with different addresses; the file must hold the one
        // from 880001, which comes first in the world.
        QCOMPARE(host.readAll(), QByteArray("Subnet = 10.26.0.7\n"));
        QCOMPARE(fileMode(m_conf + "/zelq-up"), mode_t(0755));
        QCOMPARE(QFileInfo(m_conf + "/zelq.connect").size(), 0);

        // The up script leaves a trace each time it runs.
        QCOMPARE(QProcess::execute(m_conf + "/zelq-up", {}), 0);
        QCOMPARE(QProcess::execute(m_conf + "/zelq-up", {}), 0);
        QFile ran(m_conf + "/zelq-up.ran");
        QVERIFY(ran.open(QIODevice::ReadOnly));
        // One line for each of the two runs, so the script has to add to the file and not
        // overwrite it.
        QCOMPARE(ran.readAll().count('\n'), 2);
    }

    void initIdempotent()
    {
        // A machine the world does not know yet gets a name of its own.
        m_data = TestEnv::scratchDir(QStringLiteral("enginestandin-initIdempotent"));
        m_conf = m_data + "/zelq";
        // Called without prepare, so there is no world and no user information, and init has to
        // create the configuration folder too.
        QCOMPARE(runCli({"-d", m_data, "init", "client"}), 0);
        auto read = [this](const QString &name) {
            QFile f(m_conf + '/' + name);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray conf = read("zelq.conf");
        // Takes the first line and then what follows the equals sign, so "Name = abc" gives abc.
        // The rest of the test needs it to find the file under hosts.
        const QString name = QString::fromUtf8(conf).section('\n', 0, 0).section(" = ", 1);
        QVERIFY(QRegularExpression("^[a-z0-9_]+$").match(name).hasMatch());
        const QByteArray subnet = read("hosts/" + name);
        QVERIFY(QRegularExpression("^Subnet = \\d+\\.\\d+\\.\\d+\\.\\d+\\n$")
                    .match(QString::fromLatin1(subnet))
                    .hasMatch());

        QFile connectFile(m_conf + "/zelq.connect");
        QVERIFY(connectFile.open(QIODevice::WriteOnly));
        // A second init must keep what has been written here, as it is the list of groups to join
        // at the next start.
        connectFile.write("880001\n");
        connectFile.close();
        QCOMPARE(runCli({"-d", m_data, "init", "client"}), 0);
        QCOMPARE(read("zelq.conf"), conf);
        QCOMPARE(read("hosts/" + name), subnet);
        QCOMPARE(read("zelq.connect"), QByteArray("880001\n"));

        // New keys give a new key address under the same name.
        QFile pub(m_conf + "/rsa_key.pub");
        QVERIFY(pub.open(QIODevice::WriteOnly));
        // Only a change of the file's bytes matters here, since the expected value below is a hash
        // of the text as it stands, with its header and footer lines.
        pub.write("-----BEGIN RSA PUBLIC KEY-----\nMIIBCgKCAQEA\n-----END RSA PUBLIC KEY-----\n");
        pub.close();
        QCOMPARE(runCli({"-d", m_data, "init", "client"}), 0);
        const QStringList lines = QString::fromUtf8(read("zelq.conf")).split('\n', Qt::SkipEmptyParts);
        // The name must not depend on the key: the file under hosts carries it and would no longer
        // be found after a change.
        QCOMPARE(lines.value(0), QStringLiteral("Name = %1").arg(name));
        QCOMPARE(lines.value(1),
                 QStringLiteral("C2pkh = %1")
                     .arg(QString::fromLatin1(
                         QCryptographicHash::hash(read("rsa_key.pub"), QCryptographicHash::Sha1).toHex())));

        // Other uses only print the usage.
        QByteArray out;
        QCOMPARE(runCli({"-d", m_data}, &out), 0);
        QVERIFY(out.contains("usage"));
        // A command that needs the network also ends with 0, so a caller that checks just the exit
        // code is not stopped by it.
        QCOMPARE(runCli({"-d", m_data, "traceroute", "10.26.0.2"}, &out), 0);
    }
};

QTEST_GUILESS_MAIN(EngineStandInTest)
#include "tst_enginestandin.moc"
