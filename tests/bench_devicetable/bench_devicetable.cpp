// bench_devicetable: what one traffic tick costs the device table, beside what
// parsing the engine's traffic answer for the same group costs.
//
// For each group size it builds a cloud group answer with that many members
// and the engine's traffic answer with one node line per member (plus the own
// node and two relays, in another order than the members), then measures, as
// the median of several runs:
//   parse  the answer's lines read as the engine controller reads them (one
//          JSON object per "18 15" line, collected into the node array);
//   build  the rows made from the members and the nodes;
//   load   the model loaded with the rows through the proxy, keeping the
//          selected row;
//   paint  the table's viewport repainted (offscreen, 700 x 300 pixels);
//   tick   build + load + paint.
// It prints the figures, tick / parse, and how the tick grows from the first
// size to the last. With "--literal" it also times the rows built by walking
// the node list for every member, for comparison.

#include "benchtiming.h"
#include "ui/tables/customtableviewmodel.h"
#include "ui/road/devicerowbuilder.h"
#include "ui/tables/devicetableview.h"
#include "ui/tables/mysortfilterproxymodel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {
const QString kClientId = QStringLiteral("mac/0badc0de");

QString ipOf(int i)
{
    return QStringLiteral("10.%1.%2.%3").arg((i >> 16) & 255).arg((i >> 8) & 255).arg(i & 255);
}

QJsonObject makeGroup(int members)
{
    QJsonArray list;
    for (int i = 0; i < members; ++i) {
        list.append(QJsonObject{{"ip", ipOf(i + 2)},
                                {"userId", QStringLiteral("user%1@example.org").arg(i % 97)},
                                {"labelName", QStringLiteral("user%1_device%2").arg(i % 97).arg(i)},
                                {"alias", QStringLiteral("Device %1").arg(i)},
                                {"type", 1 + i % 6},
                                {"role", i % 50 == 0 ? 1 : 0},
                                {"mac", i == 0 ? kClientId : QStringLiteral("mac/%1").arg(i, 8, 16, QLatin1Char('0'))},
                                {"joinDateTime", "2026-01-02 03:04:05"},
                                {"online", i % 3 != 0}});
    }
    return QJsonObject{{"id", "g1"}, {"groupName", "Big"}, {"userCountOfGroup", members}, {"members", list}};
}

QJsonObject makeNode(int i)
{
    const bool own = i == 0;
    const int kind = i % 5;
    return QJsonObject{{"name", QStringLiteral("user%1_device%2").arg(i % 97).arg(i)},
                       {"ip", ipOf(i + 2)},
                       {"role", "client"},
                       {"reachable", own ? 2 : (kind == 4 ? 0 : 1)},
                       {"online_status", kind == 3 ? 0 : 1},
                       {"rtt", 1000 + (i * 37) % 90000},
                       {"in_bytes", double(i) * 12345.0},
                       {"out_bytes", double(i) * 23456.0},
                       {"unexthop", kind == 1 ? QStringLiteral("ovr_1") : QString()},
                       {"nexthop", kind == 2 ? QStringLiteral("ovr_1") : QString()},
                       {"udp_confirmed", kind == 0 ? 1 : 0},
                       {"ostype", "LINUX"},
                       {"sub_net", ""},
                       {"version", "1.1.0"}};
}

// The engine's traffic answer: one node line each, then the end line. The
// nodes come in a shuffled order, as the engine lists them by its own tables.
QList<QByteArray> makeTrafficAnswer(int members)
{
    std::vector<QJsonObject> nodes;
    for (int i = 0; i < members; ++i)
        nodes.push_back(makeNode(i));
    for (int r = 0; r < 2; ++r)
        nodes.push_back(QJsonObject{{"name", QStringLiteral("ovr_%1").arg(r)},
                                    {"ip", ""},
                                    {"role", "OVR"},
                                    {"reachable", 1},
                                    {"rtt", 20000 + r}});
    QRandomGenerator rng(12345);
    std::shuffle(nodes.begin(), nodes.end(), rng);
    QList<QByteArray> lines;
    for (const QJsonObject &n : nodes)
        lines << QByteArray("18 15 ") + QJsonDocument(n).toJson(QJsonDocument::Compact);
    lines << QByteArray("18 15");
    return lines;
}

// As the engine controller reads a traffic answer.
QJsonArray parseTrafficAnswer(const QList<QByteArray> &lines)
{
    QJsonArray nodes;
    for (const QByteArray &line : lines) {
        if (line.size() <= 6)
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line.mid(6), &error);
        if (error.error == QJsonParseError::NoError && doc.isObject())
            nodes.append(doc.object());
    }
    return nodes;
}

// The rows as a literal walk of the node list for every member would build
// them (state effects left out): the cost the hash look-up avoids.
int literalScan(const QJsonObject &group, const QJsonArray &nodes)
{
    int matched = 0;
    for (const QJsonValue &mv : group.value("members").toArray()) {
        const QString label = mv.toObject().value("labelName").toString();
        for (const QJsonValue &nv : nodes) {
            const QJsonObject n = nv.toObject();
            if (n.value("reachable").toInt() == 2)
                ++matched;
            if (n.value("name").toString() == label) {
                ++matched;
                break;
            }
        }
    }
    return matched;
}

struct Figures {
    int members = 0;
    double parse = 0, build = 0, load = 0, paint = 0, tick = 0, literal = -1;
};

Figures measure(int members, int runs, bool literal)
{
    Figures f;
    f.members = members;
    const QJsonObject group = makeGroup(members);
    const QList<QByteArray> answer = makeTrafficAnswer(members);
    const QJsonArray nodes = parseTrafficAnswer(answer);

    QTableView view;
    auto *model = new CustomTableViewModel(&view);
    auto *proxy = new MySortFilterProxyModel(&view);
    DeviceTableView::setUp(&view, model, proxy);
    model->setHeadData({"vIP", "User", "Device ID", "Alias", "Latency(ms)", "Status"});
    model->setMyVip(ipOf(2));
    view.resize(700, 300);
    view.show();
    QApplication::processEvents();

    DeviceRowBuilder::State state;
    state.connectionState = 1;
    state.disconnectFlag = false;
    state.viewMode = 1;
    state.myVip = ipOf(2);

    // A first load, and a selection to keep, as a person looking at the table.
    DeviceTableView::load(&view, model, DeviceRowBuilder::build(group, nodes, kClientId, state).onlineDevices);
    view.selectRow(3);

    f.parse = medianMs(runs, [&] { (void)parseTrafficAnswer(answer); });
    DeviceRowBuilder::Result rows;
    f.build = medianMs(runs, [&] { rows = DeviceRowBuilder::build(group, nodes, kClientId, state); });
    f.load = medianMs(runs, [&] { DeviceTableView::load(&view, model, rows.onlineDevices); });
    f.paint = medianMs(runs, [&] { view.viewport()->repaint(); });
    f.tick = medianMs(runs, [&] {
        const DeviceRowBuilder::Result r = DeviceRowBuilder::build(group, nodes, kClientId, state);
        DeviceTableView::load(&view, model, r.onlineDevices);
        view.viewport()->repaint();
    });
    if (literal)
        f.literal = medianMs(qMax(3, runs / 4), [&] { (void)literalScan(group, nodes); });
    return f;
}
} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool literal = app.arguments().contains(QStringLiteral("--literal"));
    const int runs = 21;

    std::printf("bench_devicetable: one traffic tick of the device table against parsing its traffic answer\n");
    std::printf("(median of %d runs, milliseconds; QT_QPA_PLATFORM=%s)\n\n", runs,
                qgetenv("QT_QPA_PLATFORM").constData());
    std::printf("%8s %9s %9s %9s %9s %9s %12s%s\n", "members", "parse", "build", "load", "paint", "tick", "tick/parse",
                literal ? "   literal-scan" : "");
    std::vector<Figures> all;
    for (int members : {1000, 5000}) {
        const Figures f = measure(members, runs, literal);
        all.push_back(f);
        std::printf("%8d %9.3f %9.3f %9.3f %9.3f %9.3f %12.2f", f.members, f.parse, f.build, f.load, f.paint, f.tick,
                    f.tick / f.parse);
        if (literal)
            std::printf("   %12.3f", f.literal);
        std::printf("\n");
    }
    const Figures &a = all.front();
    const Figures &b = all.back();
    std::printf("\ngrowth %d -> %d members (x%.1f): tick x%.2f, parse x%.2f\n", a.members, b.members,
                double(b.members) / a.members, b.tick / a.tick, b.parse / a.parse);
    std::printf("aim: tick under 16 ms at 1000 members: %s\n", a.tick < 16.0 ? "met" : "NOT met");
    return 0;
}
