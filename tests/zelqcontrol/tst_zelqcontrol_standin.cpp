// The engine controller with the stand-in engine over real loopback TCP. The
// test runs the controller's daemon lines the way ZelqDaemon does (split into
// words, no shell, detached), so the launch line, the pid-file access lines
// and the kill lines are the ones the daemon would get.

#include "controlfixture.h"
#include "core/qutils.h"
#include "engine/zelqcontrol.h"
#include "enginesim.h"
#include "logcapture.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kOwnMac[] = "mac/1a2b3c4d"; // buildsrv01 of the demo world, member of group 880001

// Owner given to the pid file when the test runs as root. Handing a file to another user needs
// that privilege, so in any other run the owner is left as it is.
const uint kNobody = 65534;

// Uses lstat, so a symbolic link would report its own mode and not its target's. A failed call
// gives 0xffffffff, which no value masked with 07777 can equal, so a check that polls while the
// file is missing just goes on failing.
uint modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? uint(st.st_mode & 07777) : 0xffffffffu;
}

// The failure value is the user id -1, which chown reads as "leave unchanged", so it cannot be
// mistaken for a real owner.
uint ownerOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? uint(st.st_uid) : 0xffffffffu;
}

// Default for prepare(). A test that needs other values changes a copy and passes that, as
// killedEngineIsStartedAgainAtOnce() does.
ZelqControl::Timings timings()
{
    ZelqControl::Timings t = ControlHarness::fastTimings();
    t.startSettleMs = 500;
    t.stopCheckMs = 1000;
    return t;
}

// The write command's parts for any bytes: one hex part per run of equal
// bytes, so that a line of megabytes stays a short command.
QJsonArray partsOf(const QByteArray &bytes)
{
    QJsonArray parts;
    // The header has no increment because i jumps to j, the first byte that differs. A byte equals
    // itself, so j is at least i + 1 and the loop ends. The bytes "xx\n" give two parts: hex 78
    // times 2 and hex 0a times 1. Empty input gives an empty array.
    for (int i = 0; i < bytes.size();) {
        int j = i;
        while (j < bytes.size() && bytes.at(j) == bytes.at(i))
            ++j;
        parts.append(QJsonObject{{"hex", QString::fromLatin1(bytes.mid(i, 1).toHex())}, {"times", j - i}});
        i = j;
    }
    return parts;
}

// Texts of more than 200 characters are shown by their size when abbreviated.
QString textOf(const QVariant &data, bool abbreviate = true)
{
    // A JSON array becomes compact JSON and a string list is joined with '|'. Anything else goes
    // through QVariant::toString(), so a number and its text look alike in the comparisons.
    QString text = data.userType() == QMetaType::QJsonArray
                       ? QString::fromUtf8(QJsonDocument(data.toJsonArray()).toJson(QJsonDocument::Compact))
                   : data.userType() == QMetaType::QStringList ? data.toStringList().join(QLatin1Char('|'))
                                                               : data.toString();
    // The size is that of the converted text in UTF-16 units. It equals the number of bytes only
    // for ASCII, which the long runs of 'x' in the tests are.
    if (abbreviate && text.size() > 200)
        text = QStringLiteral("<%1 bytes>").arg(text.size());
    return text;
}

// An entry without a name still adds an empty string, so a filled list shows that there were
// nodes, not that they had names.
QStringList namesOf(const QVariant &nodes)
{
    QStringList names;
    for (const QJsonValue &node : nodes.toJsonArray())
        names << node.toObject().value(QLatin1String("name")).toString();
    return names;
}

} // namespace

// Each test calls prepare(), which builds a fresh harness in h, and then startEngine(). Qt Test
// runs all functions and data rows on one object, so state of a single test belongs in the
// harness, which cleanup() destroys. The helpers count the recorded answers of a kind before they
// send and then wait for one more, so no other request of that kind may be open at the time.
class TestZelqControlStandIn : public QObject
{
    Q_OBJECT

    std::unique_ptr<ControlHarness> h;

    QString pidFile() const { return h->engineDir + QStringLiteral("/zelq.pid"); }

    // Reports failure by its result because QVERIFY returns without a value and so fits only void
    // functions. Callers wrap the call in QVERIFY. The engine is not started here.
    bool prepare(const ZelqControl::Timings &t = timings())
    {
        h = std::make_unique<ControlHarness>(QString::fromLatin1(QTest::currentTestFunction()), t);
        if (!TestEnv::copyProgramFolder(h->appDir))
            return false;
        // The world for the engine tool the client runs (in the client's
        // folder) and for the engine (in the engine folder).
        for (const QString &dir : {h->confDir, h->engineDir}) {
            // QFile::copy() does not overwrite, so a world.json already there has to go first. The
            // result of the removal does not matter, since there may be nothing to remove.
            QFile::remove(dir + QStringLiteral("/world.json"));
            if (!QFile::copy(TestEnv::sourceDir() + QStringLiteral("/tools/world/demo-world.json"),
                             dir + QStringLiteral("/world.json")))
                return false;
        }
        // The stand-in ends by itself should this test die and leave it behind.
        // The engine leaves its pid file readable for all and, where this
        // test may, owned by another user: the client's access lines must
        // bring back both.
        QJsonObject sim{{"port", 0}, {"world", "world.json"}, {"exitAfterMs", 60000}, {"pidFileMode", 0644}};
        if (::geteuid() == 0)
            sim.insert(QStringLiteral("pidFileOwner"), int(kNobody));
        if (!EngineSim::writeSimJson(h->confDir, sim) || !EngineSim::writeSimJson(h->engineDir, sim) ||
            !EngineSim::writeUserInfo(h->confDir, QString::fromLatin1(kOwnMac)))
            return false;
        // A kill by name would reach every engine of the machine; this test's
        // own engine is the one its pid file names.
        h->recorder.onDaemon = [this](const QString &line) {
            // Lines that stop engines by name are replaced by a kill of this test's engine; any
            // other line is really run. The handler looks at h when it is called, not when it is
            // set, so it must be detached before h is destroyed.
            if (line.startsWith(QLatin1String("zelq-stop ")))
                EngineSim::killEngine(h->engineDir);
            else
                showProcess(h->processView, runLikeTheDaemon(line));
        };
        return true;
    }

    bool startEngine()
    {
        // Counting first lets this work for a later start too: with one start on record it waits
        // for the second. The answer alone is not enough, because the tests go on to read the pid
        // and the cookie from the pid file.
        const int starts = h->recorder.count(QStringLiteral("start"));
        h->request(QStringLiteral("start"));
        if (!h->recorder.waitFor(QStringLiteral("start"), starts + 1, 30000))
            return false;
        return EngineSim::waitForPidFile(pidFile(), 30000).ok;
    }

    QString reply(const QString &fun, const QString &request, const QVariant &param = QVariant())
    {
        // Has to be read before the request goes out. An answer recorded while request() runs
        // would otherwise be counted as an old one, and the wait would be for a second answer.
        const int before = h->recorder.count(fun);
        h->request(request, param);
        if (!h->recorder.waitFor(fun, before + 1, 30000))
            return QStringLiteral("<none>");
        const QVariant data = h->recorder.of(fun).last().data;
        if (data.userType() == QMetaType::QJsonArray)
            return QString::fromUtf8(QJsonDocument(data.toJsonArray()).toJson(QJsonDocument::Compact));
        return data.toString();
    }

    // The engine writes bytes that no request asked for.
    bool engineWrites(const QByteArray &bytes)
    {
        // Both the ok flag and the full byte count are required, so a short write fails here and
        // not later as a puzzling missing answer.
        const QJsonObject answer =
            EngineSim::command(h->engineDir, QJsonObject{{"cmd", "write"}, {"parts", partsOf(bytes)}}, 10000);
        return answer.value(QLatin1String("ok")).toBool() &&
               answer.value(QLatin1String("bytes")).toInt() == bytes.size();
    }

    // Has the engine write a marker line and waits until the controller
    // dispatched it: whatever the engine wrote before it is read by then.
    bool marker(const QString &word)
    {
        // For the word "after-stray" the engine writes "18 32 after-stray", which is recorded as a
        // dump_udges_json answer holding just the word. TCP keeps the order of bytes, so
        // everything written earlier on the connection has arrived before it. Comparing the word
        // makes sure that the newest answer is this marker.
        const int before = h->recorder.count(QStringLiteral("dump_udges_json"));
        return engineWrites(QStringLiteral("18 32 %1\n").arg(word).toUtf8()) &&
               h->recorder.waitFor(QStringLiteral("dump_udges_json"), before + 1, 30000) &&
               h->recorder.of(QStringLiteral("dump_udges_json")).last().data.toString() == word;
    }

    // Recognises a launch by the options at the end of the line. It counts the launches that were
    // asked for, not the engines that are running.
    int launchLines() const
    {
        int n = 0;
        for (const QString &line : h->recorder.daemonLines)
            n += line.endsWith(QLatin1String(".pid\" -D -d 2")) ? 1 : 0;
        return n;
    }

private slots:
    // Qt Test calls this after each test function and data row, even when a check has failed, so a
    // test may return early and leave its engine running.
    void cleanup()
    {
        if (h) {
            // Detached first, so that a daemon line issued during the teardown is no longer run.
            // The engine is then killed while the harness, and with it the engine folder's path,
            // still exists.
            h->recorder.onDaemon = nullptr;
            if (QFileInfo::exists(pidFile()))
                EngineSim::killEngine(h->engineDir);
        }
        h.reset();
    }

    // Follows one client from its keys to the end of its engine. The steps build on each other,
    // and the list of seen requests checked below depends on their order: another request before
    // getZelqList could change the first three entries.
    void fromConfigurationToStop()
    {
        QVERIFY(prepare());
        ZelqControl *c = h->control;
        QCOMPARE(c->getZelqConfigPath(), h->confDir);
        QVERIFY(c->rsa_keygen(h->confDir.toUtf8().constData(), 2048, false));
        c->initZelqConf();
        // Polled, because the value need not be there when initZelqConf() returns. The name,
        // address and version are read only after it has appeared.
        QTRY_VERIFY_WITH_TIMEOUT(!c->getConfValue(QStringLiteral("C2pkh")).isEmpty(), 30000);
        const QString name = c->getConfValue(QStringLiteral("Name"));
        QVERIFY(!name.isEmpty());
        QCOMPARE(c->getMySelf(), name);
        QVERIFY(!c->getMyVip().isEmpty());
        QVERIFY(c->getZelqdVersion() != QLatin1String("N/A"));

        QVERIFY(startEngine());
        // The first argument is the program itself, so only what follows it is compared.
        QCOMPARE(EngineSim::launchedArgv(h->engineDir).mid(1), EngineSim::launchArguments(h->engineDir));
        // The access lines follow the pid file: owner-only, the client's user
        // (the file itself tells, not the count of lines).
        QTRY_COMPARE_WITH_TIMEOUT(modeOf(pidFile()), 0600u, 30000);
        // This proves a change only in a run as root, where the engine's settings give the file to
        // another user. The mode check above does so in each run, since the settings ask for 0644.
        QTRY_COMPARE_WITH_TIMEOUT(ownerOf(pidFile()), uint(::getuid()), 30000);

        const QJsonDocument list = QJsonDocument::fromJson(reply("zelqlist_json", "getZelqList").toUtf8());
        QVERIFY(list.isArray());
        QCOMPARE(reply("connect", "connect_zelq", "880001"), QStringLiteral("-3"));
        // Polled because the controller's own list of connected groups may be updated later than
        // the connect answer is recorded.
        QTRY_COMPARE_WITH_TIMEOUT(c->getLocalZelqConnect(), QStringList{"880001"}, 30000);

        const QJsonArray traffic =
            QJsonDocument::fromJson(reply("getTraffic", "getTraffic2", "880001").toUtf8()).array();
        QVERIFY(!traffic.isEmpty());
        bool ownNode = false;
        for (const QJsonValue &node : traffic)
            ownNode = ownNode || node.toObject().value(QLatin1String("name")).toString() == name;
        QVERIFY(ownNode);
        QVERIFY(reply("getNodeInfo", "getNodeInfo", "myself").startsWith(QStringLiteral("18 3 %1 ").arg(name)));
        QVERIFY(QJsonDocument::fromJson(reply("dump_udges_json", "dump_udges_json", "880001").toUtf8()).isArray());

        const QStringList seen = EngineSim::requests(h->engineDir);
        // The handshake must come first, and nothing but "18 19" may lie between it and the list
        // request. The log shows "<cookie>" in place of the value, so the test need not know the
        // real one.
        QCOMPARE(seen.mid(0, 3), (QStringList{"0 ^<cookie> 0", "18 19", "18 25 list_json"}));
        // These are looked for anywhere in the log, because other requests may lie between them.
        for (const char *line : {"18 25 connect 880001", "18 15 880001", "18 18 myself", "18 32 880001"})
            QVERIFY2(seen.contains(QLatin1String(line)), line);

        h->request(QStringLiteral("stop"));
        // Sent right behind the stop without waiting, so the answer checked below shows that the
        // controller counts as disconnected as soon as a stop has been asked for.
        h->request(QStringLiteral("is_connected"));
        QVERIFY(h->recorder.waitFor(QStringLiteral("stop"), 2, 30000));
        // A stop is answered twice: first 0, then a second value once the stop is over. Waiting
        // for the second is what allows the check below that no engine process is left.
        const QList<RecordedReply> stops = h->recorder.of(QStringLiteral("stop"));
        QCOMPARE(stops.at(0).data, QVariant(0));
        QCOMPARE(stops.at(1).data.toString(), QStringLiteral("1")); // ended by the stop request, no kill
        QCOMPARE(h->recorder.of(QStringLiteral("is_connected")).value(0).data, QVariant(false));
        QVERIFY(!QUtils::checkProcessByName("zelqd"));
        QVERIFY(EngineSim::requests(h->engineDir).contains(QStringLiteral("18 0")));
    }

    void strayLinesStayOutOfTheNextAnswer_data()
    {
        // The engine writes stray without being asked. Then request is sent, and its answer is
        // recorded under the name in fun.
        QTest::addColumn<QByteArray>("stray");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("fun");
        QTest::newRow("traffic node line")
            << QByteArray("18 15 {\"name\":\"stray\",\"role\":\"client\",\"reachable\":1,\"online_status\":1}\n")
            << "getTraffic2"
            << "getTraffic";
        QTest::newRow("list line") << QByteArray("18 8 stray:10.9.9.9\n") << "getUdpds"
                                   << "getUdpds";
    }

    void strayLinesStayOutOfTheNextAnswer()
    {
        QFETCH(QByteArray, stray);
        QFETCH(QString, request);
        QFETCH(QString, fun);
        QVERIFY(prepare());
        QVERIFY(startEngine());
        QCOMPARE(reply("connect", "connect_zelq", "880001"), QStringLiteral("-3"));

        // A line of no answer, read and dispatched before the request goes out.
        QVERIFY(engineWrites(stray));
        QVERIFY(marker(QStringLiteral("after-stray")));
        // Counted after the marker, so an answer that the stray line itself had caused would not
        // be taken for the requested one.
        const int before = h->recorder.count(fun);
        const int onlineBefore = h->recorder.count(QStringLiteral("getTraffic_online"));
        h->request(request, QStringLiteral("880001"));
        QVERIFY(h->recorder.waitFor(fun, before + 1, 30000));
        const QVariant answer = h->recorder.of(fun).last().data;
        // Not abbreviated: a long answer would be reduced to its size, and a stray name inside it
        // would go unseen.
        const QString text = textOf(answer, false);
        QVERIFY2(!text.contains(QLatin1String("stray")), qPrintable(text));
        // One traffic request gives two answers, getTraffic and getTraffic_online, and the stray
        // node must be in neither.
        if (fun == QLatin1String("getTraffic")) {
            QVERIFY(!namesOf(answer).isEmpty());
            QVERIFY(h->recorder.waitFor(QStringLiteral("getTraffic_online"), onlineBefore + 1));
            QVERIFY(!textOf(h->recorder.of(QStringLiteral("getTraffic_online")).last().data, false).contains("stray"));
        } else {
            QVERIFY(!answer.toStringList().isEmpty());
        }
    }

    void unreadableLinesLeaveTheConnectionWorking_data()
    {
        // The replies are written as name=value in the form textOf() gives, in the order in which
        // they must arrive.
        QTest::addColumn<QByteArrayList>("writes"); // each written on its own, 100 ms apart
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<int>("dropped"); // ERROR lines

        // The limit counts the line without its line feed. The prefix "18 32 " takes 6 bytes, so
        // max + 1 - 6 times 'x' makes a line of 4194305 bytes, which is dropped. With max - 6 the
        // line has exactly 4194304 bytes and is delivered, its text being 4194298 characters long.
        const int max = 4 * 1024 * 1024;
        QTest::newRow("line of 4 MiB and one byte")
            << QByteArrayList{"18 32 " + QByteArray(max + 1 - 6, 'x') + '\n'} << QStringList{} << 1;
        QTest::newRow("line of 4 MiB") << QByteArrayList{"18 32 " + QByteArray(max - 6, 'x') + '\n'}
                                       << QStringList{QStringLiteral("dump_udges_json=<%1 bytes>").arg(max - 6)} << 0;
        // The late "tail" still belongs to the line that was too long. Both count as one dropped
        // line, and reading resumes after the line feed.
        QTest::newRow("endless line, its line feed much later")
            << QByteArrayList{"18 32 " + QByteArray(5 * 1024 * 1024, 'x'), "tail\n18 32 after\n"}
            << QStringList{"dump_udges_json=after"} << 1;
        // The NUL is appended as a single character, since inside the literal it would end the
        // string that QByteArray copies.
        QTest::newRow("line cut at a NUL byte") << QByteArrayList{QByteArray("18 25 0") + '\0' + " sync\n18 32 after\n"}
                                                << QStringList{"dump_udges_json=after"} << 1;
        QTest::newRow("NUL byte, its line feed in a later read")
            << QByteArrayList{QByteArray("18 25 0") + '\0' + " sy", "nc\n18 32 after\n"}
            << QStringList{"dump_udges_json=after"} << 1;
        QTest::newRow("list prefix inside a number") << QByteArrayList{"18 80 a\n18 8\n"} << QStringList{} << 0;
        // The bare "18 15" closes a traffic answer. Both replies are empty arrays, which shows
        // that the glued line was not collected as a node.
        QTest::newRow("traffic prefix glued to a word") << QByteArrayList{"18 15x{\"name\":\"a\"}\n18 15\n"}
                                                        << QStringList{"getTraffic=[]", "getTraffic_online=[]"} << 0;
        QTest::newRow("group prefix inside a number") << QByteArrayList{"18 250 x connect\n"} << QStringList{} << 0;
        QTest::newRow("group answer of no request") << QByteArrayList{"18 25 x stop\n"} << QStringList{} << 0;
        QTest::newRow("edges prefix inside a number") << QByteArrayList{"18 320 [1]\n"} << QStringList{} << 0;
        QTest::newRow("group answer") << QByteArrayList{"18 25 -3 connect\n"} << QStringList{"connect=-3"} << 0;
    }

    void unreadableLinesLeaveTheConnectionWorking()
    {
        QFETCH(QByteArrayList, writes);
        QFETCH(QStringList, replies);
        QFETCH(int, dropped);
        // Created before the harness, so the count at the end covers the controller's whole life.
        LogCapture log(false);
        QVERIFY(prepare());
        QVERIFY(startEngine());
        QCOMPARE(reply("sync", "sync_zelq"), QStringLiteral("0"));

        // The sync above has already set up the connection, so only answers to what the engine
        // writes from here on are compared.
        const int from = h->recorder.replies.size();
        for (const QByteArray &bytes : writes) {
            QVERIFY(engineWrites(bytes));
            // Gives the controller time to read each write by itself. The rows whose line feed
            // comes in a later read depend on this gap.
            QTest::qWait(100);
        }
        // The next answer arrives whole.
        QCOMPARE(reply("sync", "sync_zelq"), QStringLiteral("0"));
        QStringList got;
        for (int i = from; i < h->recorder.replies.size(); ++i)
            got << h->recorder.replies.at(i).fun + QLatin1Char('=') + textOf(h->recorder.replies.at(i).data);
        // The whole list is compared, so an unexpected extra reply fails the test as surely as a
        // missing or misplaced one.
        QCOMPARE(got, replies + QStringList{"sync=0"});
        QCOMPARE(log.text().count(QLatin1String("engine line dropped")), dropped);
    }

    void killedEngineIsStartedAgainAtOnce()
    {
        ZelqControl::Timings t = timings();
        t.checkIntervalMs = 500;
        // Longer than the 8000 ms by which the traffic answer is held back below, so that the
        // request is still waiting when the engine is killed.
        t.answerWaitMs = 10000;
        QVERIFY(prepare(t));
        QVERIFY(startEngine());
        QCOMPARE(reply("sync", "sync_zelq"), QStringLiteral("0"));
        const qint64 firstPid = EngineSim::readPidFile(pidFile()).pid;
        QCOMPARE(launchLines(), 1);

        // The request waits for its answer when the engine is killed. Its
        // connection ends a while before its process is gone.
        QVERIFY(EngineSim::command(
                    h->engineDir,
                    QJsonObject{
                        {"cmd", "set"},
                        {"knobs", QJsonObject{{"answers", QJsonObject{{"traffic", QJsonObject{{"delayMs", 8000}}}}}}}})
                    .value(QLatin1String("ok"))
                    .toBool());
        h->request(QStringLiteral("getTraffic2"), QStringLiteral("880001"));
        // Without this wait the crash could come before the engine has the request, and the case
        // of an open request would not be tested.
        QVERIFY(EngineSim::waitForRequest(h->engineDir, QStringLiteral("18 15 880001")));
        QVERIFY(EngineSim::command(h->engineDir, QJsonObject{{"cmd", "crash"}, {"lingerMs", 250}})
                    .value(QLatin1String("ok"))
                    .toBool());

        // Started again with no further request.
        QTRY_COMPARE_WITH_TIMEOUT(launchLines(), 2, 30000);
        // The old pid file may still be there for a while, so a different pid is required. The ok
        // flag is needed as well, so that an unreadable file does not pass for a new engine.
        QTRY_VERIFY_WITH_TIMEOUT(
            EngineSim::readPidFile(pidFile()).ok && EngineSim::readPidFile(pidFile()).pid != firstPid, 30000);
        QCOMPARE(reply("sync", "sync_zelq"), QStringLiteral("0"));
    }

    void restartBringsUpAFreshEngine()
    {
        QVERIFY(prepare());
        QVERIFY(startEngine());
        QCOMPARE(reply("sync", "sync_zelq"), QStringLiteral("0"));
        const EngineSim::PidFile first = EngineSim::readPidFile(pidFile());

        const int from = h->recorder.replies.size();
        h->request(QStringLiteral("restart"));
        // The second start on record is the restart's own, as startEngine() accounts for the
        // first.
        QVERIFY(h->recorder.waitFor(QStringLiteral("start"), 2, 30000));
        QStringList funs;
        for (int i = from; i < h->recorder.replies.size(); ++i)
            funs << h->recorder.replies.at(i).fun + QLatin1Char('=') + h->recorder.replies.at(i).data.toString();
        // A restart is the same pair of stop answers as in a plain stop, followed by a start.
        // Comparing the list in order shows that the start comes only after the stop is over.
        QCOMPARE(funs, (QStringList{"stop=0", "stop=1", "start=0"}));

        const EngineSim::PidFile second = EngineSim::waitForPidFile(pidFile(), 30000);
        QVERIFY(second.ok);
        QVERIFY(second.pid != first.pid);
        QVERIFY(second.cookie != first.cookie);
        // The next request shakes hands with the new engine's cookie.
        QCOMPARE(reply("sync", "sync_zelq"), QStringLiteral("0"));
        // The log in the engine folder covers both engines: one handshake for each makes two, and
        // the old cookie must never have been tried on the new engine.
        const QStringList seen = EngineSim::requests(h->engineDir);
        QVERIFY(!seen.contains(QStringLiteral("0 ^<wrong-cookie> 0")));
        QCOMPARE(seen.count(QStringLiteral("0 ^<cookie> 0")), 2);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestZelqControlStandIn)
#include "tst_zelqcontrol_standin.moc"
