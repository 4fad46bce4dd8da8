// The figures of the connection bar and the group details, by table.

#include "ui/road/connectionfigures.h"

#include <QJsonObject>
#include <QtTest>

using namespace ConnectionFigures;

namespace {
// A node-information line of the engine with the given fields set; every
// other field holds a placeholder.
QString infoLine(int fields, const QString &name, const QString &flags, const QString &rtt,
                 const QString &first = QStringLiteral("0"), const QString &second = QStringLiteral("0"),
                 const QString &role = QStringLiteral("client"))
{
    QStringList f;
    for (int i = 0; i < fields; ++i)
        f << QStringLiteral("x%1").arg(i);
    f[0] = QStringLiteral("18");
    f[1] = QStringLiteral("3");
    f[2] = name;
    if (fields > 11)
        f[11] = flags;
    if (fields > 19)
        f[19] = rtt;
    if (fields > 21)
        f[21] = first;
    if (fields > 23)
        f[23] = second;
    if (fields > 27)
        f[27] = role;
    return f.join(QLatin1Char(' '));
}

QJsonObject trafficNode(const QString &name, const QString &role, int reachable, int rtt)
{
    return QJsonObject{{"name", name}, {"role", role}, {"reachable", reachable}, {"rtt", rtt}};
}
} // namespace

class TestConnectionFigures : public QObject
{
    Q_OBJECT

private slots:
    void latency_data()
    {
        QTest::addColumn<qint64>("rtt");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("999") << qint64(999) << qint64(1);
        QTest::newRow("1000") << qint64(1000) << qint64(1);
        QTest::newRow("1999") << qint64(1999) << qint64(1);
        QTest::newRow("2000") << qint64(2000) << qint64(2);
        QTest::newRow("1") << qint64(1) << qint64(1);
        QTest::newRow("0 stays 0") << qint64(0) << qint64(0);
        QTest::newRow("negative stays") << qint64(-7) << qint64(-7);
        QTest::newRow("large") << qint64(3000000000LL) << qint64(3000000);
    }
    void latency()
    {
        QFETCH(qint64, rtt);
        QFETCH(qint64, ms);
        QCOMPARE(latencyMs(rtt), ms);
    }

    void duration_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "00:00:00";
        QTest::newRow("9") << qint64(9) << "00:00:09";
        QTest::newRow("59") << qint64(59) << "00:00:59";
        QTest::newRow("60") << qint64(60) << "00:01:00";
        QTest::newRow("3599") << qint64(3599) << "00:59:59";
        QTest::newRow("3661") << qint64(3661) << "01:01:01";
        QTest::newRow("36000") << qint64(36000) << "10:00:00";
        QTest::newRow("360000") << qint64(360000) << "100:00:00";
        QTest::newRow("clock set back") << qint64(-5) << "00:00:00";
    }
    void duration()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(durationText(seconds), text);
    }

    void totals_data()
    {
        QTest::addColumn<quint64>("first");
        QTest::addColumn<quint64>("second");
        QTest::addColumn<QString>("unit");
        // The first counter is the received total (as it is the chart's
        // received rate), the second the sent one.
        QTest::addColumn<QString>("receive");
        QTest::addColumn<QString>("send");
        QTest::newRow("10485 and 0: KB") << quint64(10485) << quint64(0) << "(KB)"
                                         << "10.24"
                                         << "0.00";
        QTest::newRow("10486: MB") << quint64(10486) << quint64(0) << "(MB)"
                                   << "0.01"
                                   << "0.00";
        QTest::newRow("second counter decides too") << quint64(0) << quint64(10486) << "(MB)"
                                                    << "0.00"
                                                    << "0.01";
        QTest::newRow("2^30: GB") << quint64(1073741824) << quint64(0) << "(GB)"
                                  << "1.00"
                                  << "0.00";
        QTest::newRow("just below 2^30: MB") << quint64(1073741823) << quint64(5242880) << "(MB)"
                                             << "1024.00"
                                             << "5.00";
        QTest::newRow("both in GB") << quint64(3221225472ULL) << quint64(536870912) << "(GB)"
                                    << "3.00"
                                    << "0.50";
        QTest::newRow("zero") << quint64(0) << quint64(0) << "(KB)"
                              << "0.00"
                              << "0.00";
        QTest::newRow("above 4 GiB") << quint64(1ULL << 33) << quint64(0) << "(GB)"
                                     << "8.00"
                                     << "0.00";
    }
    void totals()
    {
        QFETCH(quint64, first);
        QFETCH(quint64, second);
        QFETCH(QString, unit);
        QFETCH(QString, receive);
        QFETCH(QString, send);
        const Totals t = trafficTotals(first, second);
        QCOMPARE(t.unit, unit);
        QCOMPARE(t.receiveText, receive);
        QCOMPARE(t.sendText, send);
    }

    void rates()
    {
        RateSampler sampler;
        RateSampler::Rates r = sampler.sample(5000, 7000, 100000);
        QCOMPARE(r.first, 0.0);
        QCOMPARE(r.second, 0.0);
        // 2000 ms later: the first counter grew by exactly as many bytes as
        // milliseconds passed, the second by four times as many.
        r = sampler.sample(7000, 15000, 102000);
        QCOMPARE(int(r.first), 1);
        QCOMPARE(int(r.second), 4);
        // Counters that did not grow, or fell (engine restarted), give 0.
        r = sampler.sample(7000, 100, 103000);
        QCOMPARE(r.first, 0.0);
        QCOMPARE(r.second, 0.0);
        // A sample in the same second as the one before gives 0, and so does
        // one from a clock set back.
        r = sampler.sample(9000, 9000, 103000);
        QCOMPARE(r.first, 0.0);
        r = sampler.sample(99000, 99000, 90000);
        QCOMPARE(r.first, 0.0);
        QCOMPARE(sampler.previousMs(), quint64(90000));
        // Truncation is the window's: the rate itself keeps its fraction.
        r = sampler.sample(99000 + 1500, 99000, 91000);
        QCOMPARE(r.first, 1.5);
        sampler.reset();
        QCOMPARE(sampler.previousMs(), quint64(0));
        r = sampler.sample(200000, 200000, 92000);
        QCOMPARE(r.first, 0.0);
    }

    void sampleClockIsWholeSeconds()
    {
        const quint64 ms = RateSampler::sampleClockMs();
        QCOMPARE(ms % 1000, quint64(0));
        QVERIFY(ms > 1600000000000ULL);
    }

    void nodeInfoLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("counters");
        QTest::addColumn<quint64>("first");
        QTest::addColumn<bool>("relayRole");
        QTest::newRow("19 fields: ignored")
            << infoLine(19, "ovr_a", "20", "5000") << false << "" << false << false << quint64(0) << false;
        QTest::newRow("20 fields, flag 0x20")
            << infoLine(20, "ovr_a", "0020", "0") << true << "ovr_a" << true << false << quint64(0) << false;
        QTest::newRow("rtt alone") << infoLine(20, "ovr_a", "0010", "1500") << true << "ovr_a" << true << false
                                   << quint64(0) << false;
        QTest::newRow("neither") << infoLine(24, "ovr_a", "001f", "0", "77", "88") << true << "ovr_a" << false << true
                                 << quint64(77) << false;
        QTest::newRow("hex flags with letters")
            << infoLine(20, "n", "a2", "0") << true << "n" << true << false << quint64(0) << false;
        QTest::newRow("28 fields, OVR") << infoLine(28, "ovr_a", "0", "3000", "1", "2", "OVR") << true << "ovr_a"
                                        << true << true << quint64(1) << true;
        QTest::newRow("28 fields, OVC") << infoLine(28, "ovc", "0", "3000", "1", "2", "OVC") << true << "ovc" << true
                                        << true << quint64(1) << true;
        QTest::newRow("role OVRX is not a relay role") << infoLine(28, "ovr_a", "0", "3000", "1", "2", "OVRX") << true
                                                       << "ovr_a" << true << true << quint64(1) << false;
        QTest::newRow("junk counters read 0")
            << infoLine(24, "me", "0", "0", "abc", "-5") << true << "me" << false << true << quint64(0) << false;
        // An empty field keeps its place, so the flags stay field 11.
        QTest::newRow("double blank keeps an empty field")
            << QString(infoLine(21, "x", "20", "0")).replace(QLatin1String(" x3 "), QLatin1String("  ")) << true << "x"
            << true << false << quint64(0) << false;
    }
    void nodeInfoLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, valid);
        QFETCH(QString, name);
        QFETCH(bool, reachable);
        QFETCH(bool, counters);
        QFETCH(quint64, first);
        QFETCH(bool, relayRole);
        const NodeInfo info = parseNodeInfo(line);
        QCOMPARE(info.valid, valid);
        if (!valid)
            return;
        QCOMPARE(info.name, name);
        QCOMPARE(info.reachable(), reachable);
        QCOMPARE(info.hasCounters, counters);
        QCOMPARE(info.firstCounter, first);
        QCOMPARE(info.isRelayRole(), relayRole);
    }

    void nodeInfoCounters()
    {
        const NodeInfo info = parseNodeInfo(infoLine(28, "me", "0", "0", "18446744073709551615", "1073741824"));
        QCOMPARE(info.firstCounter, quint64(18446744073709551615ULL));
        QCOMPARE(info.secondCounter, quint64(1073741824));
    }

    void relayScan_data()
    {
        QTest::addColumn<QJsonArray>("nodes");
        QTest::addColumn<bool>("linkUp");
        QTest::addColumn<QString>("best");
        QTest::addColumn<qint64>("bestRtt");
        QTest::newRow("no relays") << QJsonArray{trafficNode("pc", "client", 1, 3000)} << false << "" << qint64(0);
        QTest::newRow("reachable relay, no rtt")
            << QJsonArray{trafficNode("ovr_a", "OVR", 1, 0)} << true << "" << qint64(0);
        QTest::newRow("smallest positive rtt")
            << QJsonArray{trafficNode("ovr_a", "OVR", 1, 9000), trafficNode("ovc_b", "OVC_x", 1, 4000),
                          trafficNode("ovr_c", "OVRELAY", 0, 6000)}
            << true << "ovc_b" << qint64(4000);
        QTest::newRow("unreachable relays still rank")
            << QJsonArray{trafficNode("ovr_a", "OVR", 0, 5000), trafficNode("ovr_b", "OVR", 0, 0)} << false << "ovr_a"
            << qint64(5000);
        QTest::newRow("tie keeps the first")
            << QJsonArray{trafficNode("ovr_a", "OVR", 1, 4000), trafficNode("ovr_b", "OVR", 1, 4000)} << true << "ovr_a"
            << qint64(4000);
        QTest::newRow("non-relay with a better rtt")
            << QJsonArray{trafficNode("pc", "client", 1, 10), trafficNode("ovr_a", "OVR", 2, 4000)} << true << "ovr_a"
            << qint64(4000);
        QTest::newRow("role is case-sensitive")
            << QJsonArray{trafficNode("x", "ovr", 1, 4000)} << false << "" << qint64(0);
        QTest::newRow("junk elements") << QJsonArray{1, "OVR", QJsonValue::Null} << false << "" << qint64(0);
    }
    void relayScan()
    {
        QFETCH(QJsonArray, nodes);
        QFETCH(bool, linkUp);
        QFETCH(QString, best);
        QFETCH(qint64, bestRtt);
        const RelayScan scan = scanRelays(nodes);
        QCOMPARE(scan.linkUp, linkUp);
        QCOMPARE(scan.bestRelay, best);
        QCOMPARE(scan.bestRtt, bestRtt);
    }

    void relayRotation()
    {
        const QStringList relays{"A", "B"};
        int index = 0;
        QString current;
        // Both unreachable: A is probed, the state stays, the index moves on.
        current = ConnectionFigures::relayToProbe(current, relays, index);
        QCOMPARE(current, QStringLiteral("A"));
        RelayMiss miss = relayUnreachable(index, relays.size(), 1);
        QVERIFY(!miss.declareDown);
        QCOMPARE(miss.nextIndex, 1);
        index = miss.nextIndex;
        current.clear(); // an unreachable relay is forgotten
        current = ConnectionFigures::relayToProbe(current, relays, index);
        QCOMPARE(current, QStringLiteral("B"));
        // B is the last: the link is declared down and the index wraps.
        miss = relayUnreachable(index, relays.size(), 1);
        QVERIFY(miss.declareDown);
        QCOMPARE(miss.nextIndex, 0);
    }

    void relayMissWhileConnecting_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("down");
        QTest::addColumn<int>("next");
        QTest::newRow("last, connected") << 1 << 2 << 1 << true << 0;
        QTest::newRow("last, connecting: kept") << 1 << 2 << 2 << false << 0;
        QTest::newRow("last, disconnected") << 1 << 2 << 0 << true << 0;
        QTest::newRow("last, disconnecting") << 1 << 2 << 3 << true << 0;
        QTest::newRow("only relay") << 0 << 1 << 1 << true << 0;
        QTest::newRow("first of three") << 0 << 3 << 1 << false << 1;
        QTest::newRow("no relays: nothing") << 0 << 0 << 1 << false << 0;
    }
    void relayMissWhileConnecting()
    {
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(int, state);
        QFETCH(bool, down);
        QFETCH(int, next);
        const RelayMiss miss = relayUnreachable(index, count, state);
        QCOMPARE(miss.declareDown, down);
        QCOMPARE(miss.nextIndex, next);
    }

    void probedRelay_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("relays");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("probe");
        QTest::addColumn<int>("indexAfter");
        QTest::newRow("best relay kept") << "ovr_best" << QStringList{"A", "B"} << 1 << "ovr_best" << 1;
        QTest::newRow("from the index") << "" << QStringList{"A", "B"} << 1 << "B" << 1;
        QTest::newRow("index out of range") << "" << QStringList{"A", "B"} << 2 << "A" << 0;
        QTest::newRow("negative index") << "" << QStringList{"A"} << -3 << "A" << 0;
        // The cloud reports no relay online: nothing to probe, no index taken.
        QTest::newRow("empty list") << "" << QStringList{} << 0 << "" << 0;
        QTest::newRow("empty list, stale index") << "" << QStringList{} << 4 << "" << 4;
        QTest::newRow("empty list, a best relay") << "ovr_best" << QStringList{} << 0 << "" << 0;
    }
    void probedRelay()
    {
        QFETCH(QString, current);
        QFETCH(QStringList, relays);
        QFETCH(int, index);
        QFETCH(QString, probe);
        QFETCH(int, indexAfter);
        QCOMPARE(ConnectionFigures::relayToProbe(current, relays, index), probe);
        QCOMPARE(index, indexAfter);
    }

    void isConnectedCounting()
    {
        // false, false, false send nothing; the fourth and fifth send "start".
        int misses = 0;
        QList<bool> starts;
        for (int i = 0; i < 5; ++i) {
            const IsConnectedStep step = isConnectedAnswer(false, false, misses);
            QVERIFY(step.clearLinkUp);
            QVERIFY(!step.linked);
            misses = step.misses;
            starts << step.sendStart;
        }
        QCOMPARE(starts, (QList<bool>{false, false, false, true, true}));
        QCOMPARE(misses, 5);
        // true with the link down is counted but sends nothing.
        IsConnectedStep step = isConnectedAnswer(true, false, misses);
        QVERIFY(!step.sendStart);
        QVERIFY(!step.clearLinkUp);
        QCOMPARE(step.misses, 6);
        // true with the link up resets.
        step = isConnectedAnswer(true, true, step.misses);
        QVERIFY(step.linked);
        QCOMPARE(step.misses, 0);
        // false with the link up clears it and counts.
        step = isConnectedAnswer(false, true, 0);
        QVERIFY(step.clearLinkUp);
        QVERIFY(!step.sendStart);
        QCOMPARE(step.misses, 1);
    }

    void connectTimeout()
    {
        // 60 checks without link pass; the 61st gives up.
        int tries = 0;
        int checks = 0;
        for (;;) {
            ++checks;
            if (connectCheckTimedOut(tries))
                break;
            ++tries;
        }
        QCOMPARE(checks, 61);
    }

    // The link states the window saw, one letter each: U up, D down, L up
    // while signing out or quitting; and the states after which the up
    // script's lines went out.
    void upScriptLinesOncePerLink_data()
    {
        QTest::addColumn<QString>("seen");
        QTest::addColumn<QString>("sent");
        QTest::newRow("one link, seen by every answer") << "UUUU"
                                                        << "x...";
        QTest::newRow("down before it came up") << "DDU"
                                                << "..x";
        QTest::newRow("down and up again") << "UDU"
                                           << "x.x";
        QTest::newRow("up again after an engine restart") << "UUDDUU"
                                                          << "x...x.";
        QTest::newRow("up while leaving") << "LU"
                                          << ".x";
        QTest::newRow("leaving keeps the link's lines sent") << "UL"
                                                             << "x.";
    }
    void upScriptLinesOncePerLink()
    {
        QFETCH(QString, seen);
        QFETCH(QString, sent);
        LinkUpLines lines;
        QString out;
        for (const QChar c : seen)
            out += lines.due(c != QLatin1Char('D'), c == QLatin1Char('L')) ? QLatin1Char('x') : QLatin1Char('.');
        QCOMPARE(out, sent);
    }

    void latencyShown_data()
    {
        QTest::addColumn<qint64>("latency");
        QTest::addColumn<bool>("linkUp");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<bool>("spinner");
        QTest::newRow("a latency") << qint64(12) << true << "30" << qint64(12) << false;
        QTest::newRow("0, link down") << qint64(0) << false << "30" << qint64(0) << false;
        QTest::newRow("0, link up: shown kept") << qint64(0) << true << "30" << qint64(30) << false;
        QTest::newRow("0, link up, shown 0: spinner") << qint64(0) << true << "0" << qint64(0) << true;
        QTest::newRow("0, link up, nothing shown") << qint64(0) << true << "" << qint64(0) << true;
    }
    void latencyShown()
    {
        QFETCH(qint64, latency);
        QFETCH(bool, linkUp);
        QFETCH(QString, shown);
        QFETCH(qint64, value);
        QFETCH(bool, spinner);
        const ShownLatency s = shownLatency(latency, linkUp, shown);
        QCOMPARE(s.value, value);
        QCOMPARE(s.spinnerRunning, spinner);
    }

    // Leaving a group clears the figures while the relay link may still be
    // up (the leave can be cancelled); once the group is left the link is
    // down and no latency is shown beside "Disconnected".
    void figuresAfterDisconnect_data()
    {
        QTest::addColumn<bool>("linkUp");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("latency");
        QTest::newRow("leaving, link up: latency kept") << true << QString("18") << QString("18");
        QTest::newRow("leaving, link up, nothing shown") << true << QString() << QString("0");
        QTest::newRow("left: link down") << false << QString("18") << QString("0");
        QTest::newRow("left, 0 shown") << false << QString("0") << QString("0");
    }
    void figuresAfterDisconnect()
    {
        QFETCH(bool, linkUp);
        QFETCH(QString, shown);
        QFETCH(QString, latency);
        const ClearedFigures f = clearedFigures(linkUp, shown);
        QCOMPARE(f.latency, latency);
        QCOMPARE(f.duration, QStringLiteral("00:00:00"));
        QCOMPARE(f.receiveText, QStringLiteral("0.00"));
        QCOMPARE(f.sendText, QStringLiteral("0.00"));
    }

    void trafficTicks()
    {
        int ticks = 0;
        QList<int> relayAt, ownAt;
        for (int second = 0; second < 110; ++second) {
            const TrafficTick t = trafficTick(ticks);
            if (t.probeRelay)
                relayAt << second;
            if (t.probeOwnNode)
                ownAt << second;
            ticks = t.nextTicks;
        }
        // The count starts again at each own-node probe, so the relay is
        // probed at the first tick and then 25 ticks into every 35.
        QCOMPARE(ownAt, (QList<int>{0, 35, 70, 105}));
        QCOMPARE(relayAt, (QList<int>{0, 25, 60, 95}));
    }
};

QTEST_MAIN(TestConnectionFigures)
#include "tst_connectionfigures.moc"
