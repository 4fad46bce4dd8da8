// The engine controller on its own thread against a scripted control server:
// handshake and request bytes, line reassembly, the readers of every answer,
// event throttles, connection failures, and the start, stop and restart
// timelines with the helper daemon's lines.

#include "machineskip.h"
#include "core/clientconfig.h"
#include "controlfixture.h"
#include "core/qutils.h"
#include "core/simpleqtlogger.h"
#include "testenv.h"
#include "engine/zelqcontrol.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns a reply's payload into text that can be compared. Qt keeps the keys of a JSON object
// sorted, so a parsed array prints them in alphabetical order whatever order the wire had: the
// traffic row sends reachable before online_status and expects the reverse. A payload passed on as
// plain text comes back byte for byte, blanks included.
QString textOf(const QVariant &v)
{
    if (v.userType() == QMetaType::QJsonArray)
        return QString::fromUtf8(QJsonDocument(v.toJsonArray()).toJson(QJsonDocument::Compact));
    // Joined here because QVariant::toString() gives an empty string for a list of several
    // entries. The entries "one" and "two" become "one|two".
    if (v.userType() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char('|'));
    return v.toString();
}

// Keeps the order and the number of the nodes: one without a name, or one that is no object,
// contributes an empty string. A lost or foreign node therefore shows in the comparison.
QStringList namesOf(const QVariant &v)
{
    QStringList names;
    for (const QJsonValue &node : v.toJsonArray())
        names.append(node.toObject().value(QLatin1String("name")).toString());
    return names;
}

QStringList namesOf(const QJsonArray &a)
{
    return namesOf(QVariant(a));
}

// Replies after the first `from`, as "fun=data".
QStringList repliesFrom(const Recorder &r, int from)
{
    QStringList out;
    // A `from` equal to the size gives an empty list, so a test can take replies.size() before a
    // step and later see just what that step brought.
    for (int i = from; i < r.replies.size(); ++i)
        out.append(r.replies.at(i).fun + QLatin1Char('=') + textOf(r.replies.at(i).data));
    return out;
}

// The client's configuration proposed from its folder, then the engine
// started in the engine folder the daemon keeps.
QStringList launchLines(const QString &program, const ControlHarness &h)
{
    // The two-argument arg() fills both places in one pass, so a percent sign inside the program
    // path is not taken for a marker. The first line names the client's own folder, the second the
    // engine folder, which appears twice: as the configuration folder and in the pid file's path.
    return {QStringLiteral("zelq-config \"%1\"").arg(h.confDir),
            QStringLiteral("\"%1\" -c \"%2\" --pidfile=\"%2/zelq.pid\" -D -d 2").arg(program, h.engineDir)};
}

// What the controller asks of the daemon for the pid file, spelt out here so
// a change of the lines shows.
QStringList accessLines(const QString &pidFile)
{
    // Takes the real user id of the test process, so the expected line fits whichever account runs
    // the tests.
    return {QStringLiteral("zelq-own %1 600 \"%2\"").arg(::getuid()).arg(pidFile)};
}

// The expected line that removes one network interface, in the platform's own command. The tests
// look for it twice after "zelq-stop engine", for feth0 and then for feth5000.
QString ifDown(const char *name)
{
#ifdef Q_OS_MACOS
    return QStringLiteral("/sbin/ifconfig %1 destroy").arg(QLatin1String(name));
#else
    return QStringLiteral("ip link delete %1").arg(QLatin1String(name));
#endif
}

} // namespace

// Each test builds its own world with setUp, drives the controller through queued requests or
// pushed server lines, and compares what the recorder and the scripted server have gathered. The
// helpers return bool instead of checking themselves: a failed QVERIFY leaves just the function it
// stands in, so the test has to do the checking. They stand outside the slots section, or Qt Test
// would run them as tests.
class TestZelqControl : public QObject
{
    Q_OBJECT

    std::unique_ptr<ControlHarness> h;
    // Lives in the test's thread and needs its event loop, so answers go out while a test waits in
    // the recorder's waitFor or in a QTRY macro.
    std::unique_ptr<ScriptedEngine> server;
    // The object exists also in tests that start without an engine: its program path goes into the
    // configuration, and the played daemon starts it when the launch line comes.
    std::unique_ptr<FakeEngineProcess> engine;
    // Milliseconds of the replaced clock. Atomic because the test's thread advances it while the
    // controller reads it on its own thread.
    std::atomic<qint64> fakeNow{1000000};

    // The controller, a running fake engine and a scripted server that the
    // pid file names.
    bool setUp(const ZelqControl::Timings &timings = ControlHarness::fastTimings(), bool withClock = false,
               bool engineRunning = true)
    {
        // The test object lives for the whole run, so the time a former row added has to be taken
        // back.
        fakeNow = 1000000;
        ZelqControl::Clock clock;
        // Without the flag an empty clock is handed over. Tests that compare seconds since a start
        // or an earlier event need the flag, as they step fakeNow instead of waiting.
        if (withClock)
            clock = [this] { return fakeNow.load(); };
        // Comes first because the engine needs the harness's data folder and process table, and
        // the pid file its engine folder.
        h = std::make_unique<ControlHarness>(QString::fromLatin1(QTest::currentTestFunction()), timings, clock);
        engine = std::make_unique<FakeEngineProcess>(h->dataHome + QStringLiteral("/engine"), h->processView);
        if (engineRunning && !engine->start())
            return false;
        // Listening on port 0 lets the system choose a free port, so the number is known just
        // after listen() and the pid file has to be written later than that.
        server = std::make_unique<ScriptedEngine>();
        if (!server->listen())
            return false;
        h->writePidFile(server->port());
        h->config->setConfig(QStringLiteral("engine_path"), engine->program());
        return true;
    }

    // Opens the control connection through a first request.
    bool connectOnce()
    {
        // Returns as soon as one sync reply is on record, so it suits the first connection of a
        // test and would return at once if called again. Its reply stays in the recorder: tests
        // that list all replies begin with "sync", and those that send a further sync wait for the
        // second.
        server->setAnswer(QStringLiteral("18 25 sync"), QByteArray("18 25 0 sync\n"));
        h->request(QStringLiteral("sync_zelq"));
        return h->recorder.waitFor(QStringLiteral("sync"));
    }

    // Pushes a marker line and waits until the controller has dispatched it:
    // everything the server wrote before it has been read by then.
    bool marker(const QString &word)
    {
        // Counted beforehand since earlier markers of the same test are still on record. The word
        // travels as the payload of an edges line, which is passed on as text, so the reply can be
        // compared with it directly. Each marker leaves one dump_udges_json reply behind that
        // callers have to allow for.
        const int before = h->recorder.count(QStringLiteral("dump_udges_json"));
        server->push(QStringLiteral("18 32 %1\n").arg(word).toUtf8());
        return h->recorder.waitFor(QStringLiteral("dump_udges_json"), before + 1) &&
               textOf(h->recorder.of(QStringLiteral("dump_udges_json")).last().data) == word;
    }

private slots:
    // One logger for the whole run: the controller's thread may log at any
    // time, so it is never replaced under it.
    void initTestCase() { simpleqtlogger::SimpleQtLogger::createInstance(nullptr); }

    // Qt Test calls this after each data row, also after a failed or skipped one. The harness goes
    // first, because its controller talks to the server and playDaemon was given a plain pointer
    // to the engine. Resetting an empty pointer does nothing, so a setUp that stopped halfway is
    // fine too.
    void cleanup()
    {
        h.reset();
        server.reset();
        engine.reset();
    }

    // Each row gives a request, the line the server must see, the bytes it answers and the reply
    // the window gets. The names of request and reply can differ: getTraffic2 is answered as
    // getTraffic, getZelqList as zelqlist_json.
    void requestLinesAndReplies_data()
    {
        QTest::addColumn<QString>("fun");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("replyFun");
        QTest::addColumn<QString>("replyData");

        // Traffic comes as one "18 15" line per node and ends with a bare "18 15"; that last line
        // triggers the reply.
        QTest::newRow("traffic") << "getTraffic2"
                                 << "g1"
                                 << "18 15 g1"
                                 << QByteArray("18 15 {\"name\":\"me\",\"reachable\":2,\"online_status\":1}\n18 15\n")
                                 << "getTraffic"
                                 << "[{\"name\":\"me\",\"online_status\":1,\"reachable\":2}]";
        // Request and answer carry different codes, 18 18 and 18 3, and the reply is the complete
        // answer line with its prefix.
        QTest::newRow("node information")
            << "getNodeInfo"
            << "relay1"
            << "18 18 relay1" << QByteArray("18 3 relay1 7 10.1.0.1 port 655 x\n") << "getNodeInfo"
            << "18 3 relay1 7 10.1.0.1 port 655 x";
        // In a group answer the third word is the value and the fourth names the reply. A negative
        // code is a normal value here and is handed on as it came.
        QTest::newRow("connect") << "connect_zelq"
                                 << "g1"
                                 << "18 25 connect g1" << QByteArray("18 25 -3 connect\n") << "connect"
                                 << "-3";
        QTest::newRow("disconnect") << "disconnect_zelq"
                                    << "g1"
                                    << "18 25 disconnect g1" << QByteArray("18 25 -34 disconnect\n") << "disconnect"
                                    << "-34";
        QTest::newRow("sync") << "sync_zelq"
                              << ""
                              << "18 25 sync" << QByteArray("18 25 0 sync\n") << "sync"
                              << "0";
        // The array is a single word without blanks and is passed on as text: Status stays in
        // front of OnlineCount, which a parsed and reprinted object would turn round.
        QTest::newRow("group list") << "getZelqList"
                                    << ""
                                    << "18 25 list_json"
                                    << QByteArray(
                                           "18 25 [{\"Name\":\"g1\",\"Status\":1,\"OnlineCount\":2}] zelqlist_json\n")
                                    << "zelqlist_json"
                                    << "[{\"Name\":\"g1\",\"Status\":1,\"OnlineCount\":2}]";
        // Here the whole rest of the line is the payload. The blanks inside the JSON must survive,
        // so an edges line cannot be read word by word as a group answer is.
        QTest::newRow("edges") << "dump_udges_json"
                               << "g1"
                               << "18 32 g1" << QByteArray("18 32 [{\"to_name\": \"a b\", \"confirmed\": true}]\n")
                               << "dump_udges_json"
                               << "[{\"to_name\": \"a b\", \"confirmed\": true}]";
        // The entries are gathered until the bare "18 8" arrives and are then replied as one
        // string list.
        QTest::newRow("list") << "getUdpds"
                              << ""
                              << "18 8" << QByteArray("18 8 one\n18 8 two\n18 8\n") << "getUdpds"
                              << "one|two";
        // The argument itself contains "%1". If the request line were filled by chained arg()
        // calls, a later call could replace that marker; the server must see the argument
        // unchanged.
        QTest::newRow("argument holding a marker") << "getNodeInfo"
                                                   << "%1x"
                                                   << "18 18 %1x" << QByteArray("18 3 %1x\n") << "getNodeInfo"
                                                   << "18 3 %1x";
    }

    // No connectOnce here: the request has to open the connection by itself, and the byte
    // comparison covers all that was sent since then, without a stray sync line.
    void requestLinesAndReplies()
    {
        QFETCH(QString, fun);
        QFETCH(QString, param);
        QFETCH(QString, line);
        QFETCH(QByteArray, answer);
        QFETCH(QString, replyFun);
        QFETCH(QString, replyData);
        QVERIFY(setUp());
        // Registered before the request goes out, since a line without a registered answer is left
        // to onLine, which is not set here.
        server->setAnswer(line, answer);

        h->request(fun, param);
        QVERIFY(h->recorder.waitFor(replyFun));
        // Handshake with the pid file's cookie, the subscription, the request.
        QCOMPARE(server->rawBytes(), QStringLiteral("0 ^c00kie 0\n18 19\n%1\n").arg(line).toUtf8());
        // A second reply to the same answer would be an error, so one occurrence is not enough to
        // look for.
        QCOMPARE(h->recorder.count(replyFun), 1);
        QCOMPARE(textOf(h->recorder.of(replyFun).first().data), replyData);
    }

    // The %1 stands for the scripted server's port, which is not known until the test has set it
    // up. The second word is the cookie that must turn up in the handshake.
    void pidFileForms_data()
    {
        QTest::addColumn<QString>("pidText");
        QTest::addColumn<QString>("cookie");
        QTest::newRow("five words") << "4242 abc 127.0.0.1 port %1\n"
                                    << "abc";
        QTest::newRow("five words, no line feed") << "4242 abc 127.0.0.1 port %1"
                                                  << "abc";
        // A word after the port must not disturb the reading, and the cookie does not depend on
        // the process id in front of it.
        QTest::newRow("six words") << "1 c0ffee 127.0.0.1 port %1 extra\n"
                                   << "c0ffee";
    }

    // Replaces the pid file that setUp wrote. No connection has been opened at that point, so the
    // first request works with the new text.
    void pidFileForms()
    {
        QFETCH(QString, pidText);
        QFETCH(QString, cookie);
        QVERIFY(setUp());
        h->writeRawPidFile(pidText.arg(server->port()).toUtf8());
        QVERIFY(connectOnce());
        // value(0) gives an empty string when no line has arrived, so the comparison fails cleanly
        // instead of reading past the end of the list.
        QCOMPARE(server->lines().value(0), QStringLiteral("0 ^%1 0").arg(cookie));
    }

    // A pid file too short to hold a port leads to port 50069 with an empty cookie: the handshake
    // reads "0 ^ 0" although the file's second word is "abc".
    void pidFileOfFourWordsUsesTheDefaultPort()
    {
        QVERIFY(setUp());
        ScriptedEngine defaultPort;
        // This port is fixed, unlike the free one setUp gets, so another program may hold it. That
        // says nothing about the controller and skips the test.
        if (!defaultPort.listen(50069))
            ZELQ_SKIP_MACHINE("port 50069 is in use on this machine");
        // Takes away the server setUp made, so that an answer can come just from the one on the
        // default port.
        server.reset();
        h->writeRawPidFile("4242 abc 127.0.0.1 port\n");
        defaultPort.setAnswer(QStringLiteral("18 25 sync"), QByteArray("18 25 0 sync\n"));
        h->request(QStringLiteral("sync_zelq"));
        QVERIFY(h->recorder.waitFor(QStringLiteral("sync")));
        QCOMPARE(defaultPort.rawBytes(), QByteArray("0 ^ 0\n18 19\n18 25 sync\n"));
        h.reset(); // before the server on this stack frame goes
    }

    // Each head begins with the complete line "18 32 m1" and ends inside a group answer. The rest
    // is a list because each entry is sent apart in time and so reaches the controller in a read
    // of its own.
    void partialLineWaitsForItsEnd_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QList<QByteArray>>("rest");
        QTest::newRow("inside a word") << QByteArray("18 32 m1\n18 25 -3 con") << QList<QByteArray>{"nect\n"};
        QTest::newRow("before the line feed") << QByteArray("18 32 m1\n18 25 -3 connect") << QList<QByteArray>{"\n"};
        QTest::newRow("three reads") << QByteArray("18 32 m1\n18 2") << QList<QByteArray>{"5 -3 co", "nnect\n"};
        // The bytes C3 and A9 form one UTF-8 character and arrive in different reads. The line has
        // to be put together as bytes and decoded afterwards; decoding each read by itself would
        // spoil both halves.
        QTest::newRow("multi-byte character split")
            << QByteArray("18 32 m1\n18 25 \xc3") << QList<QByteArray>{"\xa9 connect\n"};
    }

    void partialLineWaitsForItsEnd()
    {
        QFETCH(QByteArray, head);
        QFETCH(QList<QByteArray>, rest);
        QVERIFY(setUp());
        QVERIFY(connectOnce());

        server->push(head);
        // The reply to m1 proves that the read holding the fragment has been handled. Without it,
        // the zero count in the next line could just mean that nothing has arrived yet.
        QVERIFY(h->recorder.waitFor(QStringLiteral("dump_udges_json")));
        QCOMPARE(h->recorder.count(QStringLiteral("connect")), 0);
        server->push(rest);
        QVERIFY(h->recorder.waitFor(QStringLiteral("connect")));
        // A further marker gives a second, wrong dispatch of the joined line time to show before
        // the replies are counted.
        QVERIFY(marker(QStringLiteral("m2")));
        QCOMPARE(h->recorder.count(QStringLiteral("connect")), 1);
        const QString value = textOf(h->recorder.of(QStringLiteral("connect")).first().data);
        // The expected value depends on the row: the one with the split character has it as the
        // third word, the others have -3.
        QCOMPARE(value, head.contains('\xc3') ? QString::fromUtf8("\xc3\xa9") : QStringLiteral("-3"));
    }

    // Sending a request must not clear the bytes already buffered. The fragment "18 25 -3 con"
    // waits while getZelqList goes out, and the answer begins with "nect", which completes it.
    // Clearing the buffer would lose the connect reply.
    void newRequestKeepsAPartialLine()
    {
        QVERIFY(setUp());
        QVERIFY(connectOnce());
        server->push(QByteArray("18 32 m1\n18 25 -3 con"));
        QVERIFY(h->recorder.waitFor(QStringLiteral("dump_udges_json")));

        server->setAnswer(QStringLiteral("18 25 list_json"), QByteArray("nect\n18 25 [] zelqlist_json\n"));
        const int from = h->recorder.replies.size();
        h->request(QStringLiteral("getZelqList"));
        QVERIFY(h->recorder.waitFor(QStringLiteral("zelqlist_json")));
        // The order matters as well: the completed line was first on the wire and is replied
        // before the list.
        QCOMPARE(repliesFrom(h->recorder, from), (QStringList{"connect=-3", "zelqlist_json=[]"}));
    }

    // Counterpart to newRequestKeepsAPartialLine: buffered bytes outlive a request but not their
    // connection.
    void halfLineIsNotKeptAcrossConnections()
    {
        ZelqControl::Timings t = ControlHarness::fastTimings();
        // Shortened because the test has to sit through one complete wait for an answer that does
        // not come.
        t.answerWaitMs = 400;
        QVERIFY(setUp(t));
        QVERIFY(connectOnce());
        server->push(QByteArray("18 32 m1\n18 25 -3 con"));
        QVERIFY(h->recorder.waitFor(QStringLiteral("dump_udges_json")));

        // A request without an answer makes the controller drop the
        // connection in the middle of that line. The new connection begins
        // with what would complete it.
        server->setHandshakeAnswer("nect\n0 standin 17\n4 0 4242\n");
        const int from = h->recorder.replies.size();
        // No answer is registered for this group, so the wait runs out. The sync queued behind it
        // is then what opens the second connection.
        h->request(QStringLiteral("getTraffic2"), QStringLiteral("silent"));
        h->request(QStringLiteral("sync_zelq"));
        // Waits for the second sync, as the first belongs to connectOnce.
        QVERIFY(h->recorder.waitFor(QStringLiteral("sync"), 2));
        QVERIFY(marker(QStringLiteral("m2")));
        QCOMPARE(server->connectionCount(), 2);
        // Had the fragment been kept, "18 25 -3 con" and "nect" would have joined into a
        // connect=-3 reply in front of the sync.
        QCOMPARE(repliesFrom(h->recorder, from), (QStringList{"sync=0", "dump_udges_json=m2"}));
    }

    void requestBehindASplitAnswerKeepsItsNodes()
    {
        // The next request goes out while the traffic answer is still on its
        // way: its nodes are no stray lines. The engine sends the rest of the
        // traffic answer only behind its answer to that request.
        QVERIFY(setUp());
        QVERIFY(connectOnce());
        // Called for lines without a registered answer. The first request gets one node and no end
        // line; the second gets its own answer, then node b, then the bare line that ends the
        // traffic.
        server->onLine = [](QTcpSocket *socket, const QString &line) {
            if (line == QLatin1String("18 15 g1"))
                socket->write("18 15 {\"name\":\"a\"}\n");
            else if (line == QLatin1String("18 25 list_json"))
                socket->write("18 25 [] zelqlist_json\n18 15 {\"name\":\"b\"}\n18 15\n");
            socket->flush();
        };
        h->request(QStringLiteral("getTraffic2"), QStringLiteral("g1"));
        h->request(QStringLiteral("getZelqList"));
        QVERIFY(h->recorder.waitFor(QStringLiteral("getTraffic")));
        // Index 0 is the sync of connectOnce, so the group list has to be the first reply after it
        // and the traffic reply has to come later.
        QCOMPARE(h->recorder.funs().indexOf(QStringLiteral("zelqlist_json")), 1);
        // Node a was gathered before the second request went out. Its presence shows that sending
        // a request does not empty the list of gathered nodes.
        QCOMPARE(namesOf(h->recorder.of(QStringLiteral("getTraffic")).first().data), (QStringList{"a", "b"}));
    }

    // Each row is pushed without a request, so the replies depend on the form of the lines alone.
    // An empty expectation means the lines must pass without any reply.
    void lineForms_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QStringList>("replies");
        QTest::newRow("group answer") << QByteArray("18 25 -3 connect\n") << QStringList{"connect=-3"};
        // Without a fourth word there is no name to reply under, so the line is dropped.
        QTest::newRow("group answer of three words") << QByteArray("18 25 -3\n") << QStringList{};
        QTest::newRow("group answer of no request") << QByteArray("18 25 7 anything\n") << QStringList{};
        // "stop" is a reply the controller makes itself to report the state of the engine. A
        // server line must not be able to produce it by carrying that name.
        QTest::newRow("group answer named like a window reply") << QByteArray("18 25 x stop\n") << QStringList{};
        QTest::newRow("group answer with a word more")
            << QByteArray("18 25 -3 connect extra\n") << QStringList{"connect=-3"};
        // "18 250" begins with the same characters as "18 25", so the prefix has to end at a word
        // boundary.
        QTest::newRow("group prefix inside a number") << QByteArray("18 250 x connect\n") << QStringList{};
        // The first line is no list entry and the second ends a list that has none. Here that
        // gives no reply, unlike the end of an empty traffic answer.
        QTest::newRow("list prefix inside a number") << QByteArray("18 80 a\n18 8\n") << QStringList{};
        QTest::newRow("edges prefix inside a number") << QByteArray("18 320 [1]\n") << QStringList{};
        // The node line is ignored, as the prefix is not followed by a blank, but the bare end
        // line still counts. Both the full list and the online list are then replied empty.
        QTest::newRow("traffic prefix glued to a word")
            << QByteArray("18 15x{\"name\":\"a\"}\n18 15\n") << QStringList{"getTraffic=[]", "getTraffic_online=[]"};
        QTest::newRow("edges of two words") << QByteArray("18 32\n") << QStringList{};
        QTest::newRow("node line needs its blank") << QByteArray("18 3x y\n") << QStringList{};
        // Handshake answers in the middle of a running connection are read over without a reply.
        QTest::newRow("handshake answers") << QByteArray("0 standin 17\n4 0 99\n") << QStringList{};
        QTest::newRow("empty traffic answer")
            << QByteArray("18 15\n") << QStringList{"getTraffic=[]", "getTraffic_online=[]"};
        QTest::newRow("traffic without its blank")
            << QByteArray("18 15{\"name\":\"a\"}\n18 15\n") << QStringList{"getTraffic=[]", "getTraffic_online=[]"};
        QTest::newRow("unknown control answer") << QByteArray("18 18 -1\n18 0 0\n") << QStringList{};
    }

    // The replies are counted from after connectOnce, so its sync does not appear in the
    // comparison.
    void lineForms()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QStringList, replies);
        QVERIFY(setUp());
        QVERIFY(connectOnce());
        const int from = h->recorder.replies.size();
        server->push(lines);
        // The marker is the last line on the wire, so its reply is the last one on record, and the
        // rows that expect nothing can be checked without a fixed wait.
        QVERIFY(marker(QStringLiteral("end")));
        QStringList got = repliesFrom(h->recorder, from);
        got.removeLast(); // the marker
        QCOMPARE(got, replies);
    }

    // The ids g12 and g1 share their beginning on purpose. A search for "g1" as mere text would
    // find it inside "g12" and leave it out, so the file of connected groups has to be compared by
    // whole lines.
    void connectAnswerRecordsTheGroup()
    {
        QVERIFY(setUp());
        server->setAnswer(QStringLiteral("18 25 connect g12"), QByteArray("18 25 -3 connect\n"));
        server->setAnswer(QStringLiteral("18 25 connect g1"), QByteArray("18 25 -5 connect\n"));
        server->setAnswer(QStringLiteral("18 25 disconnect g12"), QByteArray("18 25 -3 disconnect\n"));
        h->request(QStringLiteral("connect_zelq"), QStringLiteral("g12"));
        h->request(QStringLiteral("connect_zelq"), QStringLiteral("g1"));
        QVERIFY(h->recorder.waitFor(QStringLiteral("connect"), 2));
        // Any answer counts as sent, also a failure code.
        QTRY_COMPARE_WITH_TIMEOUT(h->readConnectFile(), QStringLiteral("g12\ng1\n"), 30000);
        // Its answer carries -3, and the group must leave the file nonetheless.
        h->request(QStringLiteral("disconnect_zelq"), QStringLiteral("g12"));
        QVERIFY(h->recorder.waitFor(QStringLiteral("disconnect")));
        // Polled, because the reply can reach this thread before the controller has rewritten the
        // file.
        QTRY_COMPARE_WITH_TIMEOUT(h->readConnectFile(), QStringLiteral("g1\n"), 30000);
    }

    // Each row sets the current group, the listed servers and the time since the start, pushes one
    // event, and names the replies and the request lines it must cause. Rows come in pairs around
    // a limit: a member's host-up does nothing at 3000 ms and asks for the traffic at 4000 ms.
    void eventReactions_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("advanceMs");
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<QStringList>("requests");

        const QString node = QStringLiteral("getNodeInfo=18 3 relay1 info");
        QTest::newRow("relay host-up after 2 s")
            << "" << QStringList{} << true << 2000 << QByteArray("18 19 OVC host-up relay1")
            << QStringList{"statusNotify=relay1", node} << QStringList{"18 18 relay1"};
        // A relay going down refreshes its node information as one coming up does, but without the
        // statusNotify.
        QTest::newRow("relay host-down after 2 s")
            << "" << QStringList{} << true << 2000 << QByteArray("18 19 OVC host-down relay1") << QStringList{node}
            << QStringList{"18 18 relay1"};
        // Too early after the start: one second has passed, and the event is dropped without any
        // request.
        QTest::newRow("relay UDP after 1 s") << "g1" << QStringList{} << true << 1000
                                             << QByteArray("18 19 OVC UDP relay1") << QStringList{} << QStringList{};
        // The online list stays empty because the node in the answer has a name and nothing that
        // marks it as online.
        QTest::newRow("member host-up after 4 s, group set")
            << "g1" << QStringList{} << true << 4000 << QByteArray("18 19 client host-up peer")
            << QStringList{"getTraffic=[{\"name\":\"peer\"}]", "getTraffic_online=[]"} << QStringList{"18 15 g1"};
        // With a group set, a role other than OVC takes the members' way: the group's traffic is
        // asked for, not the node's information.
        QTest::newRow("relay role OVR is no OVC")
            << "g1" << QStringList{} << true << 4000 << QByteArray("18 19 OVR TCP relay1")
            << QStringList{"getTraffic=[{\"name\":\"peer\"}]", "getTraffic_online=[]"} << QStringList{"18 15 g1"};
        QTest::newRow("member host-up after 3 s, group set")
            << "g1" << QStringList{} << true << 3000 << QByteArray("18 19 client host-up peer") << QStringList{}
            << QStringList{};
        // The traffic request needs a group id to ask for, so without one the event has no effect,
        // however much time has passed.
        QTest::newRow("member host-up, no group")
            << "" << QStringList{} << true << 10000 << QByteArray("18 19 client host-up peer") << QStringList{}
            << QStringList{};
        // The name counts as well as the role: relay1 is in the list given to setVPNServer, so the
        // event is handled as a relay's although its role says client.
        QTest::newRow("listed server of any role")
            << "" << QStringList{"relay1"} << true << 2000 << QByteArray("18 19 client udp_confirmed relay1")
            << QStringList{node} << QStringList{"18 18 relay1"};
        QTest::newRow("connect event after 3 s")
            << "" << QStringList{} << true << 3000 << QByteArray("18 19 client connect nodeA")
            << QStringList{"statusNotify=nodeA"} << QStringList{};
        QTest::newRow("disconnect event after 2 s")
            << "" << QStringList{} << true << 2000 << QByteArray("18 19 client disconnect nodeA") << QStringList{}
            << QStringList{};
        // A minute on the clock does not help here: the stamps that the limits are measured from
        // are set by a start, and this row makes none.
        QTest::newRow("no stamps before the first start")
            << "g1" << QStringList{} << false << 60000 << QByteArray("18 19 OVC host-up relay1") << QStringList{}
            << QStringList{};
        // An event needs five words; here the node name is missing.
        QTest::newRow("four words") << "" << QStringList{} << true << 5000 << QByteArray("18 19 OVC host-up")
                                    << QStringList{} << QStringList{};
        QTest::newRow("unknown event") << "g1" << QStringList{} << true << 5000 << QByteArray("18 19 OVC weird relay1")
                                       << QStringList{} << QStringList{};
        // 40 seconds are beyond the limit that bogusDataOfAListedServer measures, so the missing
        // reply is due to the node not being listed.
        QTest::newRow("bogus data of an unlisted node")
            << "" << QStringList{} << true << 40000 << QByteArray("18 19 OVR bogus-data relay1") << QStringList{}
            << QStringList{};
    }

    void eventReactions()
    {
        QFETCH(QString, group);
        QFETCH(QStringList, servers);
        QFETCH(bool, started);
        QFETCH(int, advanceMs);
        QFETCH(QByteArray, event);
        QFETCH(QStringList, replies);
        QFETCH(QStringList, requests);
        QVERIFY(setUp(ControlHarness::fastTimings(), true));
        server->setAnswer(QStringLiteral("18 18 relay1"), QByteArray("18 3 relay1 info\n"));
        server->setAnswer(QStringLiteral("18 15 g1"), QByteArray("18 15 {\"name\":\"peer\"}\n18 15\n"));
        // The engine already runs, so this start launches nothing and serves to set the stamps.
        if (started) {
            h->request(QStringLiteral("start")); // the engine runs: nothing launched, stamps set
            QVERIFY(h->recorder.waitFor(QStringLiteral("start")));
            QVERIFY(h->recorder.daemonLines.isEmpty());
        }
        // Connecting before the clock moves keeps the connection's own statusNotify out of the
        // replies, as that needs three seconds since the start. The sync also queues behind the
        // start, which has finished its stamps by the time the sync is answered.
        QVERIFY(connectOnce());
        h->control->setCurrentGroupId(group);
        h->control->setVPNServer(servers);
        fakeNow += advanceMs;

        const int from = h->recorder.replies.size();
        // Taken after the handshake and the sync, so what follows is what the event itself made
        // the controller send.
        const int linesFrom = server->lines().size();
        server->push(event + '\n');
        // The answer of a request sent from the reader arrives with no data
        // after it: it must be read all the same.
        if (!replies.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(repliesFrom(h->recorder, from).size(), replies.size(), 30000);
        QVERIFY(marker(QStringLiteral("m1")));
        QStringList got = repliesFrom(h->recorder, from);
        // Removed by value, not by position: the answer to a request that the event caused may
        // arrive before or after the marker.
        got.removeAll(QStringLiteral("dump_udges_json=m1"));
        QCOMPARE(got, replies);
        // Also catches a request that is sent but not answered, which the list of replies would
        // not show.
        QCOMPARE(server->lines().mid(linesFrom), requests);
    }

    // Traces the limit in whole seconds. Counted from the start, a comes at 3000 ms and is
    // notified, b at 5999 and c at 6000. From a to b 2999 ms have passed, which count as two
    // seconds, so b is dropped.
    void connectEventsWithinThreeSecondsNotifyOnce()
    {
        QVERIFY(setUp(ControlHarness::fastTimings(), true));
        h->request(QStringLiteral("start"));
        QVERIFY(h->recorder.waitFor(QStringLiteral("start")));
        QVERIFY(connectOnce());
        fakeNow += 3000;
        server->push(QByteArray("18 19 client connect a\n"));
        QVERIFY(marker(QStringLiteral("m1")));
        fakeNow += 2999; // two whole seconds after the first
        server->push(QByteArray("18 19 client disconnect b\n"));
        QVERIFY(marker(QStringLiteral("m2")));
        QCOMPARE(h->recorder.count(QStringLiteral("statusNotify")), 1);
        QCOMPARE(textOf(h->recorder.of(QStringLiteral("statusNotify")).value(0).data), QStringLiteral("a"));
        fakeNow += 1; // three
        server->push(QByteArray("18 19 client disconnect c\n"));
        QVERIFY(marker(QStringLiteral("m3")));
        // The notification for c also shows that b left the stamp alone: measured from b just 1 ms
        // has passed, measured from a the full three seconds.
        QCOMPARE(h->recorder.count(QStringLiteral("statusNotify")), 2);
        QCOMPARE(textOf(h->recorder.of(QStringLiteral("statusNotify")).value(1).data), QStringLiteral("c"));
    }

    // Starts without a running engine, since a launch is what sets the bogus-data stamp here.
    // After 30 seconds the event is still ignored; after 31 it is reported.
    void bogusDataOfAListedServer()
    {
        QVERIFY(setUp(ControlHarness::fastTimings(), true, false));
        h->playDaemon(engine.get(), server->port());
        h->request(QStringLiteral("start")); // launches: the bogus-data stamp is set
        QVERIFY(h->recorder.waitFor(QStringLiteral("start")));
        QVERIFY(connectOnce());
        QStringList servers{QStringLiteral("relay9")};
        h->control->setVPNServer(servers);
        fakeNow += 30000;
        server->push(QByteArray("18 19 OVR bogus-data relay9\n"));
        QVERIFY(marker(QStringLiteral("m1")));
        QCOMPARE(h->recorder.count(QStringLiteral("pubsub")), 0);
        fakeNow += 1000;
        // Two events in one write: the first is reported and renews the stamp, so the second finds
        // no time passed and stays silent.
        server->push(QByteArray("18 19 OVR bogus-data relay9\n18 19 OVR bogus-data relay9\n"));
        QVERIFY(marker(QStringLiteral("m2")));
        QCOMPARE(h->recorder.count(QStringLiteral("pubsub")), 1);
        QCOMPARE(textOf(h->recorder.of(QStringLiteral("pubsub")).first().data), QStringLiteral("bogus-data"));
    }

    // A new connection reports the current group if three whole seconds have passed since the
    // start, so 2999 ms are not enough. While a stop is under way it reports nothing, whatever the
    // time.
    void connectionNotifiesTheCurrentGroup_data()
    {
        QTest::addColumn<int>("advanceMs");
        QTest::addColumn<bool>("stopFirst");
        QTest::addColumn<bool>("notified");
        QTest::newRow("3 s after the start") << 3000 << false << true;
        QTest::newRow("2 s after the start") << 2999 << false << false;
        QTest::newRow("while stopping") << 5000 << true << false;
    }

    void connectionNotifiesTheCurrentGroup()
    {
        QFETCH(int, advanceMs);
        QFETCH(bool, stopFirst);
        QFETCH(bool, notified);
        ZelqControl::Timings t = ControlHarness::fastTimings();
        // Long enough for the stop to be still waiting for its check when the connection is made.
        t.stopCheckMs = 5000;
        QVERIFY(setUp(t, true));
        h->request(QStringLiteral("start"));
        QVERIFY(h->recorder.waitFor(QStringLiteral("start")));
        // The start stamps its times after its answer: let it finish before
        // the clock moves.
        h->request(QStringLiteral("is_connected"));
        QVERIFY(h->recorder.waitFor(QStringLiteral("is_connected")));
        h->control->setCurrentGroupId(QStringLiteral("g5"));
        fakeNow += advanceMs;
        if (stopFirst)
            h->request(QStringLiteral("stop")); // no socket yet: nothing sent
        // The clock has moved before this call, so the connection itself is what meets or misses
        // the limit.
        QVERIFY(connectOnce());
        QCOMPARE(h->recorder.count(QStringLiteral("statusNotify")), notified ? 1 : 0);
        if (notified)
            QCOMPARE(textOf(h->recorder.of(QStringLiteral("statusNotify")).first().data), QStringLiteral("g5"));
    }

    // Each entry is a request name with an optional argument after a colon. In the first row
    // connect_zelq and four getTraffic2 make five failed connections, while is_connected needs
    // none and does not count. A stop tries to connect as well: it is the fifth failure in the
    // second row and the first in the third.
    void connectionFailures_data()
    {
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<bool>("restarts");
        QTest::newRow("restart on the fifth") << QStringList{"connect_zelq:g7", "getTraffic2:g1", "getTraffic2:g1",
                                                             "getTraffic2:g1",  "is_connected",   "getTraffic2:g1"}
                                              << true;
        QTest::newRow("stop request as the fifth") << QStringList{"getTraffic2:g1", "getTraffic2:g1", "connect_zelq:g7",
                                                                  "getTraffic2:g1", "is_connected",   "stop"}
                                                   << false;
        // The failures are stop, getTraffic2, connect_zelq, getTraffic2 and getNodeInfo. The fifth
        // falls into the stop's wait and must not turn the stop into a restart.
        QTest::newRow("fifth while a stop is under way")
            << QStringList{"stop", "getTraffic2:g1", "connect_zelq:g7", "getTraffic2:g1", "getNodeInfo:x"} << false;
    }

    void connectionFailures()
    {
        QFETCH(QStringList, requests);
        QFETCH(bool, restarts);
        ZelqControl::Timings t = ControlHarness::fastTimings();
        t.answerWaitMs = 400;
        t.stopCheckMs = 800; // the requests of a row run inside the stop's wait
        QVERIFY(setUp(t));
        h->playDaemon(engine.get(), server->port());
        QVERIFY(connectOnce());
        // The engine runs but takes no new connection; a request without an
        // answer makes the controller drop the one it has.
        server->stopListening();
        h->request(QStringLiteral("getTraffic2"), QStringLiteral("silent"));
        // Waits until the silent request is on the wire, so that the byte count taken next is
        // final for this connection.
        QTRY_VERIFY_WITH_TIMEOUT(server->lines().contains(QStringLiteral("18 15 silent")), 30000);
        const int bytesBefore = server->rawBytes().size();

        for (const QString &r : requests) {
            // An entry without a colon gets an empty argument, because value(1) does not fail on a
            // list of one word.
            const QStringList parts = r.split(QLatin1Char(':'));
            h->request(parts.at(0), parts.value(1));
            if (parts.at(0) == QLatin1String("is_connected")) {
                // The first four failures pass silently, reported as sent.
                QVERIFY(h->recorder.waitFor(QStringLiteral("is_connected")));
                QVERIFY(h->recorder.daemonLines.isEmpty());
                QCOMPARE(h->recorder.count(QStringLiteral("stop")), 0);
                // The group is recorded although connect_zelq found no connection to send it over.
                QCOMPARE(h->readConnectFile(), QStringLiteral("g7\n"));
            }
        }

        // What the daemon is asked for when a running engine has to be ended: the stop of the
        // engine first, then the removal of both interfaces.
        const QStringList kill{"zelq-stop engine", ifDown("feth0"), ifDown("feth5000")};
        // A restart after failures gives one stop reply with the final state. A requested stop
        // gives two: 0 at once and the final state after the check.
        QVERIFY(h->recorder.waitFor(QStringLiteral("stop"), restarts ? 1 : 2, 30000));
        if (restarts) {
            QVERIFY(h->recorder.waitFor(QStringLiteral("start")));
            QCOMPARE(h->recorder.funs(), (QStringList{"sync", "is_connected", "stop", "start"}));
            QCOMPARE(textOf(h->recorder.of(QStringLiteral("stop")).first().data), QStringLiteral("2"));
            // Compares the three stop lines and the two launch lines and no more, since the line
            // for the pid file follows later and may or may not be there yet.
            QCOMPARE(h->recorder.daemonLines.mid(0, 5), kill + launchLines(engine->program(), *h));
        } else {
            const QList<RecordedReply> stops = h->recorder.of(QStringLiteral("stop"));
            QCOMPARE(stops.at(0).data, QVariant(0));
            QCOMPARE(textOf(stops.at(1).data), QStringLiteral("2"));
            QCOMPARE(h->recorder.daemonLines, kill);
            // Nothing starts the engine again.
            QVERIFY(!h->recorder.waitFor(QStringLiteral("start"), 1, t.restartDelayMs + t.startSettleMs + 500));
            QCOMPARE(h->recorder.daemonLines, kill);
            QVERIFY(!engine->running());
        }
        // Not one byte went to the server after the silent request, so all the later requests
        // failed to connect and none slipped through on the old connection.
        QCOMPARE(server->rawBytes().size(), bytesBefore);
    }

    // The two rows differ in the final stop value and in the daemon's work: 1 if the engine has
    // ended by itself, 2 if it had to be stopped through the daemon.
    void restartTimeline_data()
    {
        QTest::addColumn<bool>("engineEndsOnStop");
        QTest::newRow("engine ends on the stop request") << true;
        QTest::newRow("engine keeps running") << false;
    }

    void restartTimeline()
    {
        QFETCH(bool, engineEndsOnStop);
        const ZelqControl::Timings t = ControlHarness::fastTimings();
        QVERIFY(setUp(t));
        h->playDaemon(engine.get(), server->port(), 200);
        QVERIFY(connectOnce());
        // Answers the stop request "18 0" in both rows. In the first the engine then ends and the
        // connection closes; in the second it keeps running, so the check after the wait has to
        // find it.
        server->onLine = [this, engineEndsOnStop](QTcpSocket *socket, const QString &line) {
            if (line != QLatin1String("18 0"))
                return;
            socket->write("18 0 0\n");
            socket->flush();
            if (engineEndsOnStop) {
                engine->kill();
                socket->disconnectFromHost();
            }
        };
        // Leaves out the sync of connectOnce, so exactly three replies remain: stop with 0, stop
        // with the final state, and start.
        const int from = h->recorder.replies.size();
        h->request(QStringLiteral("restart"));
        QVERIFY(h->recorder.waitFor(QStringLiteral("start")));
        // and the pid-file access line, once the new engine's pid file is there
        QVERIFY(h->recorder.waitForDaemonLines(engineEndsOnStop ? 3 : 6));

        QVERIFY(server->lines().contains(QStringLiteral("18 0")));
        const QList<RecordedReply> r = h->recorder.replies.mid(from);
        QCOMPARE(r.size(), 3);
        QCOMPARE(r.at(0).fun, QStringLiteral("stop"));
        QCOMPARE(r.at(0).data, QVariant(0));
        QCOMPARE(r.at(1).fun, QStringLiteral("stop"));
        QCOMPARE(textOf(r.at(1).data), engineEndsOnStop ? QStringLiteral("1") : QStringLiteral("2"));
        QCOMPARE(r.at(2).fun, QStringLiteral("start"));
        QCOMPARE(r.at(2).data, QVariant(0));
        // The waits come in their order. The times are taken where the
        // replies arrive, queued into this thread, so a busy machine can
        // deliver the first one late: leave room for that.
        const qint64 slackMs = 150;
        QVERIFY2(r.at(1).atMs - r.at(0).atMs >= t.stopCheckMs - slackMs,
                 qPrintable(QString::number(r.at(1).atMs - r.at(0).atMs)));
        // Two waits lie between the final stop and the start reply: the delay before the launch
        // and the time the engine gets to settle.
        QVERIFY2(r.at(2).atMs - r.at(1).atMs >= t.restartDelayMs + t.startSettleMs - slackMs,
                 qPrintable(QString::number(r.at(2).atMs - r.at(1).atMs)));

        // The launch lines come after the stop lines, or the daemon would end the engine it has
        // just started.
        QStringList expected;
        if (!engineEndsOnStop)
            expected << "zelq-stop engine" << ifDown("feth0") << ifDown("feth5000");
        expected << launchLines(engine->program(), *h) << accessLines(h->pidFile());
        QCOMPARE(h->recorder.daemonLines, expected);
        // The access lines waited for the launched engine's pid file.
        QCOMPARE(h->accessLinesFoundPidFile, QList<bool>{true});
    }

    // The final value tells how the stop ended: 1 when no engine is found at the check, 2 when one
    // still runs and the daemon is asked to end it. The last row has a process of that name
    // running and still expects 1.
    void stopTimeline_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("engineRuns");
        QTest::addColumn<QString>("final");
        QTest::addColumn<bool>("versionCheck");
        QTest::newRow("before any request, engine runs") << false << true << "2" << false;
        QTest::newRow("before any request, no engine") << false << false << "1" << false;
        QTest::newRow("connected, engine ignores the stop") << true << true << "2" << false;
        // The engine stopped; what runs under its name when the check comes
        // is an update's "zelqd --version", which ends a moment later.
        QTest::newRow("an update's version check runs") << true << true << "1" << true;
    }

    void stopTimeline()
    {
        QFETCH(bool, connected);
        QFETCH(bool, engineRuns);
        QFETCH(QString, final);
        QFETCH(bool, versionCheck);
        const ZelqControl::Timings t = ControlHarness::fastTimings();
        QVERIFY(setUp(t, false, engineRuns));
        // The fake engine plays the version check here. It ends 300 ms after the stop's check is
        // due, so the controller has to wait for it instead of sending the stop lines.
        if (versionCheck) {
            h->control->setEngineVersionCheck(true);
            QTimer::singleShot(t.stopCheckMs + 300, this, [this] {
                engine->kill();
                h->control->setEngineVersionCheck(false);
            });
        }
        h->playDaemon(engine.get(), server->port());
        server->setAnswer(QStringLiteral("18 0"), QByteArray("18 0 0\n"));
        if (connected)
            QVERIFY(connectOnce());
        const int linesBefore = server->lines().size();

        h->request(QStringLiteral("stop"));
        // Queued directly behind the stop, so it is answered during the stop's wait, while the
        // process may still be there.
        h->request(QStringLiteral("is_connected"));
        QVERIFY(h->recorder.waitFor(QStringLiteral("stop"), 2));
        const QList<RecordedReply> stops = h->recorder.of(QStringLiteral("stop"));
        QCOMPARE(stops.at(0).data, QVariant(0));
        QCOMPARE(textOf(stops.at(1).data), final);
        // Arrival times: the first reply may be delivered late on a busy machine.
        QVERIFY2(stops.at(1).atMs - stops.at(0).atMs >= t.stopCheckMs - 150,
                 qPrintable(QString::number(stops.at(1).atMs - stops.at(0).atMs)));
        // Right after the stop the engine counts as gone, running or not.
        QCOMPARE(h->recorder.of(QStringLiteral("is_connected")).value(0).data, QVariant(false));
        // Without a connection the stop request is not sent, and none is opened for it: the server
        // sees no new line at all.
        QCOMPARE(server->lines().mid(linesBefore), connected ? QStringList{"18 0"} : QStringList{});
        if (engineRuns && !versionCheck)
            QCOMPARE(h->recorder.daemonLines, (QStringList{"zelq-stop engine", ifDown("feth0"), ifDown("feth5000")}));
        else
            QVERIFY(h->recorder.daemonLines.isEmpty());
        // A plain stop must not end in a launch, which would tell it apart from a restart too
        // late.
        QCOMPARE(h->recorder.count(QStringLiteral("start")), 0);
    }

    // The last three columns say when the engine writes its pid file, if at all, and what lies in
    // its place beforehand.
    void startAndRestartWithoutEngine_data()
    {
        QTest::addColumn<QString>("fun");
        QTest::addColumn<int>("pidDelayMs"); // -1: the engine writes none
        QTest::addColumn<bool>("stalePidFile");
        QTest::addColumn<bool>("linkedPidFile");
        QTest::newRow("start") << "start" << 300 << false << false;
        QTest::newRow("restart") << "restart" << 300 << false << false;
        QTest::newRow("start over an old pid file") << "start" << 300 << true << false;
        QTest::newRow("start, no pid file comes") << "start" << -1 << false << false;
        QTest::newRow("start, a link in the pid file's place") << "start" << 300 << false << true;
    }

    void startAndRestartWithoutEngine()
    {
        QFETCH(QString, fun);
        QFETCH(int, pidDelayMs);
        QFETCH(bool, stalePidFile);
        QFETCH(bool, linkedPidFile);
        ZelqControl::Timings t = ControlHarness::fastTimings();
        // Sets the length of the wait for the pid file, because the rows without a usable file
        // have to sit it out. It must stay above the 300 ms after which the other rows write
        // theirs.
        t.pidFileWaitMs = 700;
        QVERIFY(setUp(t, false, false));
        // setUp has written a pid file for its server. Here no engine runs yet, so the file has to
        // go before a row puts its own state in place.
        QFile::remove(h->pidFile());
        const QString target = h->dataHome + QStringLiteral("/not-the-pid-file");
        if (stalePidFile) {
            // left behind by an engine that was killed a minute ago
            QFile pid(h->pidFile());
            // Opening creates an empty file, whose time is then set back by a minute. The
            // controller must not take it for the file of the engine it launches.
            QVERIFY(pid.open(QIODevice::ReadWrite));
            QVERIFY(pid.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
            pid.close();
            h->keepStalePidFile = true;
        } else if (linkedPidFile) {
            // The engine's pid text goes through the link into a file that
            // is not the client's to change.
            QFile::remove(target);
            QFile own(target);
            QVERIFY(own.open(QIODevice::WriteOnly));
            own.close();
            QVERIFY(QFile::setPermissions(target,
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
            QVERIFY(QFile::link(target, h->pidFile()));
            h->keepStalePidFile = true;
        }
        h->playDaemon(engine.get(), server->port(), pidDelayMs);
        // Arrival times count from the request, so the settle time can be checked directly.
        h->recorder.clock.restart();
        h->request(fun);
        QVERIFY(h->recorder.waitFor(QStringLiteral("start")));
        QVERIFY(h->recorder.of(QStringLiteral("start")).first().atMs >= t.startSettleMs - 50);
        // A restart without a running engine skips the stop part: it gives no stop reply and ends
        // like a start.
        QCOMPARE(h->recorder.funs(), QStringList{"start"});
        const QStringList launch = launchLines(engine->program(), *h);
        if (pidDelayMs < 0 || linkedPidFile) {
            // Nothing of the engine's to hand over: no access line goes out,
            // not even once the wait for the file has ended.
            QVERIFY(h->recorder.waitForDaemonLines(2));
            // Longer than the whole wait for the pid file plus two checks, so a line that was
            // merely late would be on record by now.
            QTest::qWait(t.pidFileWaitMs + 2 * t.checkIntervalMs + 300);
            QCOMPARE(h->recorder.daemonLines, launch);
            // The link must still be a link: the controller may neither follow it nor replace it.
            QVERIFY(QFileInfo(h->pidFile()).isSymLink() == linkedPidFile);
            QFile::remove(h->pidFile());
            return;
        }
        QVERIFY(h->recorder.waitForDaemonLines(3));
        QCOMPARE(h->recorder.daemonLines, launch + accessLines(h->pidFile()));
        // The access lines wait for the new engine's pid file, not only for its
        // process.
        QCOMPARE(h->accessLinesFoundPidFile, QList<bool>{true});
        const qint64 after = h->recorder.daemonAt.at(2) - h->recorder.daemonAt.at(1);
        QVERIFY2(after >= pidDelayMs - 50, qPrintable(QString::number(after)));
    }

    // A start beside a running engine still takes the settle time and replies 0, but sends nothing
    // to the daemon and logs one warning.
    void startWhileTheEngineRuns()
    {
        const ZelqControl::Timings t = ControlHarness::fastTimings();
        QVERIFY(setUp(t));
        using namespace simpleqtlogger;
        // Set up before the request, so no record of the start is missed. The records are picked
        // apart by position: 2 is the message and 3 the level.
        QSignalSpy records(SimpleQtLogger::getInstance(), &SimpleQtLogger::signalLog);
        h->recorder.clock.restart();
        h->request(QStringLiteral("start"));
        QVERIFY(h->recorder.waitFor(QStringLiteral("start")));
        QCOMPARE(h->recorder.of(QStringLiteral("start")).first().data, QVariant(0));
        // The warning names the engine that runs, by its real id.
        QStringList warnings;
        for (const QList<QVariant> &r : qAsConst(records))
            if (r.at(3).value<LogLevel>() == LogLevel_WARNING)
                warnings << r.at(2).toString();
        QCOMPARE(warnings, QStringList{QStringLiteral("A zelqd is already running with pid %1.\n").arg(engine->pid())});
        QVERIFY(h->recorder.of(QStringLiteral("start")).first().atMs >= t.startSettleMs - 50);
        h->request(QStringLiteral("is_connected"));
        QVERIFY(h->recorder.waitFor(QStringLiteral("is_connected")));
        QCOMPARE(h->recorder.of(QStringLiteral("is_connected")).first().data, QVariant(true));
        QVERIFY(h->recorder.daemonLines.isEmpty());
    }

    // Rows that expect no launch place a zelqd wherever the refused path would find it, unless the
    // missing file is the point. The refusal is then due to the path and not to an absent program.
    void launchNeedsASafeProgramPath_data()
    {
        QTest::addColumn<QString>("setting");  // engine_path; relative to the test's folder
        QTest::addColumn<QString>("appSub");   // application folder below the test's folder
        QTest::addColumn<QString>("zelqdIn");  // where a zelqd file is placed
        QTest::addColumn<QString>("launched"); // expected program, empty: nothing sent
        QTest::addColumn<QString>("loosen");   // what else may change the zelqd folder

        QTest::newRow("engine_path names the file") << "bin1/zelqd"
                                                    << "app"
                                                    << "bin1"
                                                    << "bin1/zelqd"
                                                    << "";
        QTest::newRow("engine_path names its folder") << "bin1/"
                                                      << "app"
                                                      << "bin1"
                                                      << "bin1/zelqd"
                                                      << "";
        QTest::newRow("no setting, application folder") << ""
                                                        << "app"
                                                        << "app"
                                                        << "app/zelqd"
                                                        << "";
        QTest::newRow("folder without zelqd") << "bin1"
                                              << "app"
                                              << ""
                                              << ""
                                              << "";
        // A setting that leads nowhere is not the end: the zelqd in the application folder is used
        // instead.
        QTest::newRow("missing file falls back") << "bin2/zelqd"
                                                 << "app"
                                                 << "app"
                                                 << "app/zelqd"
                                                 << "";
        QTest::newRow("missing everywhere") << "bin2/zelqd"
                                            << "app"
                                            << ""
                                            << ""
                                            << "";
        // The launch line puts the program between double quotes, and a quote inside the path
        // would end it early. The setting is dropped, the application folder has no zelqd, and so
        // nothing is launched.
        QTest::newRow("quote in the setting counts as empty") << "bin\"1/zelqd"
                                                              << "app"
                                                              << "bin\"1"
                                                              << ""
                                                              << "";
        // A daemon request is one line of text, which a line break in the path would cut in two.
        QTest::newRow("line break in the setting counts as empty") << "bin\n1/zelqd"
                                                                   << "app"
                                                                   << "bin\n1"
                                                                   << ""
                                                                   << "";
        QTest::newRow("quote in the application folder") << ""
                                                         << "ap\"p"
                                                         << "ap\"p"
                                                         << ""
                                                         << "";
        // The path does resolve, because the test moves its working folder there. It is refused
        // for being relative.
        QTest::newRow("relative setting") << "@rel"
                                          << "app"
                                          << "bin1"
                                          << ""
                                          << "";
        // Root runs the engine: a program anyone but root could change or
        // replace is refused, and nothing goes to the daemon.
        QTest::newRow("engine_path in a folder writable by all") << "bin1/zelqd"
                                                                 << "app"
                                                                 << "bin1"
                                                                 << ""
                                                                 << "0777";
        QTest::newRow("engine_path in a folder of another user") << "bin1/zelqd"
                                                                 << "app"
                                                                 << "bin1"
                                                                 << ""
                                                                 << "nobody";
        // The folder named in the setting is in order; the one the link leads to can be written by
        // all. The check therefore has to look at where the file really lies.
        QTest::newRow("engine_path through a link into such a folder") << "bin1/zelqd"
                                                                       << "app"
                                                                       << "bin1"
                                                                       << ""
                                                                       << "link";
    }

    void launchNeedsASafeProgramPath()
    {
        QFETCH(QString, setting);
        QFETCH(QString, appSub);
        QFETCH(QString, zelqdIn);
        QFETCH(QString, launched);
        QFETCH(QString, loosen);
        if (loosen == QLatin1String("nobody") && ::geteuid() != 0)
            QSKIP("handing a folder to another user needs root");
        QVERIFY(setUp(ControlHarness::fastTimings(), false, false));
        const QString base = h->dataHome + QStringLiteral("/t");
        // Made for each row, since the steps that loosen the rights work on this folder.
        QDir().mkpath(base + QStringLiteral("/bin1"));
        if (!zelqdIn.isEmpty()) {
            QDir().mkpath(base + QLatin1Char('/') + zelqdIn);
            QVERIFY(QFile::copy(engine->program(), base + QLatin1Char('/') + zelqdIn + QStringLiteral("/zelqd")));
        }
        const QByteArray bin1 = QFile::encodeName(base + QStringLiteral("/bin1"));
        if (loosen == QLatin1String("0777"))
            QCOMPARE(::chmod(bin1.constData(), 0777), 0);
        // A group of -1 leaves the group as it is, so the owner is the one thing that differs.
        if (loosen == QLatin1String("nobody"))
            QCOMPARE(::chown(bin1.constData(), 65534, gid_t(-1)), 0);
        if (loosen == QLatin1String("link")) {
            const QString open = base + QStringLiteral("/open");
            QVERIFY(QDir().mkpath(open));
            // Set with chmod after the folder is made, because the process's umask would take bits
            // away from a mode given at creation.
            QCOMPARE(::chmod(QFile::encodeName(open).constData(), 0777), 0);
            // The real file moves to the open folder and a link takes its old place, so the
            // configured path stays the same.
            QVERIFY(QFile::rename(base + QStringLiteral("/bin1/zelqd"), open + QStringLiteral("/zelqd")));
            QVERIFY(QFile::link(open + QStringLiteral("/zelqd"), base + QStringLiteral("/bin1/zelqd")));
        }
        h->control->setApplicationDir(base + QLatin1Char('/') + appSub);
        QString value = setting.isEmpty() ? QString() : base + QLatin1Char('/') + setting;
        if (setting == QLatin1String("@rel")) {
            // relative to the test's working folder, where it resolves
            QDir::setCurrent(base);
            value = QStringLiteral("bin1/zelqd");
        }
        h->config->setConfig(QStringLiteral("engine_path"), value);

        h->request(QStringLiteral("start"));
        QVERIFY(h->recorder.waitFor(QStringLiteral("start")));
        // Set back once the start is answered, as the relative path had to resolve until then, and
        // before the checks below, which may leave the function early.
        QDir::setCurrent(TestEnv::buildDir());
        if (launched.isEmpty()) {
            // The start reply comes even when the program is refused, so the missing launch shows
            // in the daemon's lines alone.
            QVERIFY(h->recorder.daemonLines.isEmpty());
        } else {
            QVERIFY(h->recorder.waitForDaemonLines(2));
            QCOMPARE(h->recorder.daemonLines.mid(0, 2), launchLines(base + QLatin1Char('/') + launched, *h));
        }
    }

    // A name in another case or with a trailing blank must be ignored without a reply.
    void requestNamesAreCaseSensitive()
    {
        QVERIFY(setUp());
        for (const char *name : {"Start", "STOP", "getnodeinfo", "Is_connected", "restart "})
            h->request(QString::fromLatin1(name), QStringLiteral("x"));
        // Requests are handled in order, so once this one is answered the five before it are done,
        // and a reply to any of them would be in the list.
        h->request(QStringLiteral("is_connected"));
        QVERIFY(h->recorder.waitFor(QStringLiteral("is_connected")));
        QCOMPARE(h->recorder.funs(), QStringList{"is_connected"});
        QVERIFY(h->recorder.daemonLines.isEmpty());
        // is_connected opens no connection either, so any connection here would come from a name
        // that was wrongly accepted.
        QCOMPARE(server->connectionCount(), 0);
    }

    // Requests are lines of words, so white space in an argument would change their meaning.
    void argumentsWithWhiteSpaceAreRefused_data()
    {
        QTest::addColumn<QString>("fun");
        QTest::addColumn<QString>("param");
        QTest::newRow("node name with a blank") << "getNodeInfo"
                                                << "relay 1";
        QTest::newRow("group id with a tab") << "getTraffic2"
                                             << "g\t1";
        QTest::newRow("connect with a blank") << "connect_zelq"
                                              << "g 1";
        // Sent as it is, this argument would become two lines, and the second, "18 0", is the
        // request that stops the engine.
        QTest::newRow("disconnect with a line break") << "disconnect_zelq"
                                                      << "g\n18 0";
        QTest::newRow("edges with a blank") << "dump_udges_json"
                                            << "a b";
    }

    void argumentsWithWhiteSpaceAreRefused()
    {
        QFETCH(QString, fun);
        QFETCH(QString, param);
        QVERIFY(setUp());
        QVERIFY(connectOnce());
        // Removed so that its absence at the end proves that a refused connect or disconnect does
        // not write it.
        QFile::remove(h->engineDir + QStringLiteral("/zelq.connect"));
        const int linesFrom = server->lines().size();
        h->request(fun, param);
        server->setAnswer(QStringLiteral("18 25 list_json"), QByteArray("18 25 [] zelqlist_json\n"));
        // A valid request behind the refused one. Its reply shows that the refused one has been
        // dealt with, and its line must be the sole new one at the server.
        h->request(QStringLiteral("getZelqList"));
        QVERIFY(h->recorder.waitFor(QStringLiteral("zelqlist_json")));
        QCOMPARE(server->lines().mid(linesFrom), QStringList{"18 25 list_json"});
        QVERIFY(!QFile::exists(h->engineDir + QStringLiteral("/zelq.connect")));
    }

    // The first request gets no answer within the wait. What follows depends on whether the
    // engine's process is still there: a new connection or a launch.
    void unansweredRequest_data()
    {
        QTest::addColumn<bool>("engineGone");
        QTest::newRow("engine still runs: reconnect") << false;
        QTest::newRow("engine gone: start it") << true;
    }

    void unansweredRequest()
    {
        QFETCH(bool, engineGone);
        ZelqControl::Timings t = ControlHarness::fastTimings();
        t.answerWaitMs = 500;
        QVERIFY(setUp(t));
        h->playDaemon(engine.get(), server->port());
        QVERIFY(connectOnce());
        // Gives no answer in either row. In one of them it also ends the engine just when the
        // request arrives, so the controller finds it gone after its wait.
        server->onLine = [this, engineGone](QTcpSocket *, const QString &line) {
            if (line == QLatin1String("18 15 silent") && engineGone)
                engine->kill();
        };
        h->request(QStringLiteral("getTraffic2"), QStringLiteral("silent"));
        h->request(QStringLiteral("sync_zelq"));
        // With the engine gone the start reply comes first; otherwise the sync queued behind the
        // silent request is the next sign, the second after that of connectOnce.
        QVERIFY(h->recorder.waitFor(engineGone ? QStringLiteral("start") : QStringLiteral("sync"), engineGone ? 1 : 2));
        if (engineGone) {
            QCOMPARE(h->recorder.daemonLines.mid(0, 2), launchLines(engine->program(), *h));
            // The request queued before the engine was lost is not dropped: it is answered once
            // the new engine has started.
            QVERIFY(h->recorder.waitFor(QStringLiteral("sync"), 2));
        }
        // The silent connection was dropped; the next request shook hands again.
        QCOMPARE(server->connectionCount(), 2);
        QCOMPARE(server->lines().mid(server->lines().size() - 3), (QStringList{"0 ^c00kie 0", "18 19", "18 25 sync"}));
    }

    // With an empty handshake answer the server says nothing until the sync arrives. Unlike an
    // unanswered request, this must not cost the connection: the sync goes out over the same one,
    // and no launch follows.
    void silentSubscriptionIsNoFailure()
    {
        ZelqControl::Timings t = ControlHarness::fastTimings();
        t.answerWaitMs = 400;
        QVERIFY(setUp(t));
        server->setHandshakeAnswer(QByteArray());
        QVERIFY(connectOnce());
        QCOMPARE(server->connectionCount(), 1);
        QCOMPARE(server->lines(), (QStringList{"0 ^c00kie 0", "18 19", "18 25 sync"}));
        QVERIFY(h->recorder.daemonLines.isEmpty());
    }

    void nestedRequestsKeepTheOrderOfLines()
    {
        // An event inside a traffic answer sends a node request while the rest
        // of the answer is still to be dispatched; the node lines that follow
        // the event still belong to that answer.
        QVERIFY(setUp(ControlHarness::fastTimings(), true));
        h->request(QStringLiteral("start"));
        QVERIFY(h->recorder.waitFor(QStringLiteral("start")));
        // The start stamps its times after its answer: let it finish before
        // the clock moves, or the event comes too soon after the stamp.
        h->request(QStringLiteral("is_connected"));
        QVERIFY(h->recorder.waitFor(QStringLiteral("is_connected")));
        // Two seconds since the start are what a relay's host-up needs to be acted on. The
        // connection is opened by the next request and stays below its own limit of three seconds.
        fakeNow += 2000;
        server->setAnswer(QStringLiteral("18 18 relay1"), QByteArray("18 3 relay1 info\n"));
        // The event sits between nodes a and b of the first chunk, and c follows with the end line
        // in a second one. The node request thus goes out while b is read but not yet dispatched,
        // and c is still to come.
        server->setAnswer(
            QStringLiteral("18 15 g1"),
            QList<QByteArray>{"18 15 {\"name\":\"a\"}\n18 19 OVC host-up relay1\n18 15 {\"name\":\"b\"}\n",
                              "18 15 {\"name\":\"c\"}\n18 15\n"});
        h->request(QStringLiteral("getTraffic2"), QStringLiteral("g1"));
        QVERIFY(h->recorder.waitFor(QStringLiteral("getTraffic")));
        QVERIFY(h->recorder.waitFor(QStringLiteral("getNodeInfo")));
        // A nested read that dispatched c or the end line ahead of b, or that began a new list,
        // would change this order or lose a node.
        QCOMPARE(namesOf(h->recorder.of(QStringLiteral("getTraffic")).first().data), (QStringList{"a", "b", "c"}));
        QCOMPARE(h->recorder.count(QStringLiteral("getNodeInfo")), 1);
    }
};

ZELQ_TEST_GUILESS_MAIN(TestZelqControl)
#include "tst_zelqcontrol.moc"
