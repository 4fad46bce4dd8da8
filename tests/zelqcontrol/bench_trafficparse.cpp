// Reading traffic answers through the engine controller: the bytes of an
// answer of N nodes go into its control socket and the time runs until its
// "getTraffic_online" reply is out, beside parsing the same node objects with
// QJsonDocument::fromJson alone. Prints the time per node of both, their ratio
// and how the per-node cost changes from 1,000 to 10,000 nodes.

#include "core/clientconfig.h"
#include "controlfixture.h"
#include "core/qutils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <algorithm>
#include <cstdio>

namespace {

// Builds the same n node texts on every run. Values cycle with the index so the fields vary: node
// 7 is a client with reachable 0, online_status 1, rtt 1007 and WINDOWS, while every tenth node is
// a relay with an empty unexthop.
QList<QByteArray> nodeObjects(int n)
{
    QList<QByteArray> nodes;
    nodes.reserve(n);
    static const char *const os[] = {"LINUX", "MACOS", "WINDOWS", "ANDROID", "IOS"};
    for (int i = 0; i < n; ++i) {
        const bool relay = i % 10 == 0;
        QJsonObject o;
        o.insert(QStringLiteral("name"), QStringLiteral("node%1").arg(i));
        // The index is spread over three address bytes: node 1000 gives 1000 >> 8 = 3 and 1000 &
        // 255 = 232, so 10.0.3.232.
        o.insert(QStringLiteral("ip"), QStringLiteral("10.%1.%2.%3").arg(i >> 16 & 255).arg(i >> 8 & 255).arg(i & 255));
        o.insert(QStringLiteral("role"), relay ? QStringLiteral("OVR") : QStringLiteral("client"));
        o.insert(QStringLiteral("reachable"), i % 7 == 0 ? 0 : (i == 1 ? 2 : 1));
        o.insert(QStringLiteral("online_status"), i % 5 == 0 ? 0 : 1);
        o.insert(QStringLiteral("rtt"), 1000 + i % 90000);
        // Computed as double because the product leaves the 32-bit int range from node 2048 on.
        o.insert(QStringLiteral("in_bytes"), double(i) * 1048576.0);
        o.insert(QStringLiteral("out_bytes"), double(i) * 524288.0);
        o.insert(QStringLiteral("unexthop"), relay ? QString() : QStringLiteral("node%1").arg(i));
        o.insert(QStringLiteral("nexthop"), QStringLiteral("node0"));
        o.insert(QStringLiteral("udp_confirmed"), i % 3);
        o.insert(QStringLiteral("ostype"), QLatin1String(os[i % 5]));
        o.insert(QStringLiteral("sub_net"), QStringLiteral("10.%1.0.0/16").arg(i & 255));
        o.insert(QStringLiteral("version"), QStringLiteral("1.1.0 build %1").arg(i % 40));
        // Compact output has no line breaks, so a node fits on one line of the control protocol.
        nodes.append(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
    return nodes;
}

// Both costs are medians over the rounds, in microseconds, divided by the node count.
struct Figures {
    int nodes = 0;
    double readerUsPerNode = 0;
    double parseUsPerNode = 0;
};

// Sorts its own copy. The list must not be empty; with an odd count such as 11, index 5 has five
// samples on each side.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace

// Returns 2 when the setup fails, 1 when a reply is missing, incomplete or the cost grows too
// fast, and 0 otherwise.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The harness must come before the engine, whose constructor moves the program folder from the
    // harness's app folder to its own.
    ControlHarness h(QStringLiteral("bench-traffic"));
    FakeEngineProcess engine(h.dataHome + QStringLiteral("/engine"), h.processView);
    ScriptedEngine server;
    if (!engine.start() || !server.listen()) {
        std::fprintf(stderr, "cannot set up the fake engine\n");
        return 2;
    }
    h.writePidFile(server.port());
    server.setAnswer(QStringLiteral("18 25 sync"), QByteArray("18 25 0 sync\n"));
    h.request(QStringLiteral("sync_zelq"));
    // The sync reply shows that the control connection is up. Without one, push() would send
    // nothing.
    if (!h.recorder.waitFor(QStringLiteral("sync"))) {
        std::fprintf(stderr, "no control connection\n");
        return 2;
    }

    QList<Figures> results;
    for (const int n : {1000, 10000}) {
        const QList<QByteArray> nodes = nodeObjects(n);
        QByteArray answer;
        for (const QByteArray &node : nodes)
            answer += "18 15 " + node + '\n';
        // A bare "18 15" without an object closes the answer.
        answer += "18 15\n";
        const int rounds = n <= 1000 ? 41 : 11;

        QList<double> reader, parse;
        for (int r = 0; r < rounds; ++r) {
            // Waiting for one reply more than already counted keeps an earlier one from ending the
            // round.
            const int before = h.recorder.count(QStringLiteral("getTraffic_online"));
            QElapsedTimer t;
            t.start();
            server.push(answer);
            if (!h.recorder.waitFor(QStringLiteral("getTraffic_online"), before + 1, 60000)) {
                std::fprintf(stderr, "no traffic reply for %d nodes\n", n);
                return 1;
            }
            reader.append(double(t.nsecsElapsed()) / 1000.0);
            const QJsonArray all = h.recorder.of(QStringLiteral("getTraffic")).last().data.toJsonArray();
            if (all.size() != n) {
                std::fprintf(stderr, "reply has %d of %d nodes\n", int(all.size()), n);
                return 1;
            }
            // Drops the node arrays of this round, so they do not pile up and later searches stay
            // short.
            h.recorder.replies.clear();

            t.restart();
            // Counting the objects checks that each text really parsed. The "18 15 " prefix is not
            // part of this baseline.
            int objects = 0;
            for (const QByteArray &node : nodes)
                objects += QJsonDocument::fromJson(node).isObject() ? 1 : 0;
            parse.append(double(t.nsecsElapsed()) / 1000.0);
            if (objects != n)
                return 1;
        }
        Figures f;
        f.nodes = n;
        f.readerUsPerNode = median(reader) / n;
        f.parseUsPerNode = median(parse) / n;
        results.append(f);
    }

    std::printf("%8s  %16s  %18s  %6s\n", "nodes", "reader us/node", "fromJson us/node", "ratio");
    for (const Figures &f : results)
        std::printf("%8d  %16.3f  %18.3f  %6.2f\n", f.nodes, f.readerUsPerNode, f.parseUsPerNode,
                    f.readerUsPerNode / f.parseUsPerNode);
    // Index 0 holds 1,000 nodes and index 1 holds 10,000, following the loop above. Going from 2
    // to 3 us per node gives 1.50 and passes; from 2 to 5 gives 2.50 and fails.
    const double growth = results.at(1).readerUsPerNode / results.at(0).readerUsPerNode;
    std::printf("per-node cost of the reader, 10,000 against 1,000 nodes: %.2f (1.00 is linear)\n", growth);
    // Quadratic work would make the per-node cost ten times larger.
    if (growth > 2.0) {
        std::printf("NOT LINEAR\n");
        return 1;
    }
    return 0;
}
