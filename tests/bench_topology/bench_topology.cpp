// bench_topology: what the network map costs per animation frame and per data
// refresh, for groups of 100 to 5,000 devices.
//
// Two forms of the map are measured, offscreen at the page's size (627 x 407):
//   page  the topology page fed as the engine feeds it: the online-node list
//         (the group's nodes and two relays) and the edge answer of the whole
//         group. The page keeps every record but hands the scene one page of
//         seven devices plus the own node.
//   ring  the scene handed every device of the group at once, so all of them
//         stand on the ring: the scene's own cost as the ring grows.
// For each it takes the median of many runs, in milliseconds:
//   frame    one animation frame while every node bounces: the scene's
//            animation tick (scale, place, edge geometry of each node), then
//            the event loop until the view has painted (the scene's dirty
//            items taken in, the viewport painted into the backing store);
//   tick     the animation tick alone; paint a repaint of the viewport alone;
//   refresh  one data refresh with the nodes already on the map: for the page
//            the edge answer handled (records built, sorted, paged, handed to
//            the scene), for the ring the device list handed to the scene.
// The page is measured with 100, 250, 1,000 and 5,000 devices, the ring with
// 100 and 250 (the page never puts more than eight on the ring). It prints
// the figures, how they grow, whether a frame at 100 devices stays under
// 16 ms and whether a refresh of the page at 1,000 devices does. Large
// groups take fewer refresh runs, so that the old square-growing refresh
// still finishes in minutes; each figure is a median all the same.

#include "benchtiming.h"
#include "device.h"
#include "toplogygraphdialog.h"
#include "topologynode.h"
#include "topologyview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

const QSize kPageSize(627, 407);
constexpr int kRuns = 101;

QString ipOf(int i)
{
    return QStringLiteral("10.26.%1.%2").arg((i >> 8) & 255).arg(i & 255);
}

// The device names as the engine gives them: user and device.
QString nameOf(int i)
{
    return i == 0 ? QStringLiteral("demo_zelq_own_laptop") : QStringLiteral("demo_user%1_device%2").arg(i % 17).arg(i);
}

// The edge answer for the own node and `peers` devices: a mix of systems,
// wired and wireless, online and offline, one gateway.
QString edgeAnswer(int peers)
{
    QJsonArray edges;
    for (int i = 0; i <= peers; ++i) {
        edges.append(QJsonObject{{"to_name", nameOf(i)},
                                 {"to_ip", ipOf(i + 1)},
                                 {"reachable", i == 0 ? 2 : (i % 9 == 0 ? 0 : 1)},
                                 {"ostype", 1 + i % 6},
                                 {"role", i % 40 == 7 ? "gateway" : "client"},
                                 {"confirmed", i % 3 != 0},
                                 {"rtt", 5 + (i * 37) % 400},
                                 {"subnet", "192.168.8.0/24"},
                                 {"version", "133_g08c40084"}});
    }
    return QString::fromUtf8(QJsonDocument(edges).toJson(QJsonDocument::Compact));
}

// The latest online nodes as a traffic answer lists them: the group's nodes
// and two relays, so the page merges them with the edges.
QJsonArray onlineNodes(int peers)
{
    QJsonArray nodes;
    for (int i = 0; i <= peers; ++i) {
        nodes.append(QJsonObject{{"name", nameOf(i)},
                                 {"ip", ipOf(i + 1)},
                                 {"reachable", i == 0 ? 2 : 1},
                                 {"online_status", 1},
                                 {"ostype", "LINUX"},
                                 {"role", "client"},
                                 {"udp_confirmed", 1},
                                 {"rtt", 23000},
                                 {"sub_net", ""},
                                 {"version", "133_g08c40084"}});
    }
    for (int r = 0; r < 2; ++r)
        nodes.append(
            QJsonObject{{"name", QStringLiteral("ovr_%1").arg(r)}, {"ip", ""}, {"role", "OVR"}, {"reachable", 1}});
    return nodes;
}

// Every node on the map shown and bouncing from small, as after a refresh.
void bounceAll(TopologyView *view)
{
    for (TopologyNode *node : view->nodeList())
        node->reBounce();
    if (view->internetNode())
        view->internetNode()->reBounce();
}

struct Figures {
    int nodes = 0; // node items the scene holds, the Internet node among them
    double frame = 0, tick = 0, paint = 0, refresh = 0;
    int framesPainted = 0; // of the frame runs: each one should have painted
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The frame figures of a scene whose nodes are in place. A bounce runs for
// 1000 ms; it is started again well before it ends, so every frame measured
// moves every node.
void measureFrames(TopologyView *view, int runs, Figures &f)
{
    PaintCounter counter;
    view->viewport()->installEventFilter(&counter);
    auto tick = [view] { QMetaObject::invokeMethod(view, "slot_animTimout", Qt::DirectConnection); };
    // What the event loop does after a tick: the scene takes in the moved
    // items and the view paints; bounded in case nothing was left to paint.
    auto deliver = [&counter] {
        const int before = counter.paints;
        for (int i = 0; i < 100 && counter.paints == before; ++i)
            QApplication::processEvents();
    };
    QElapsedTimer sinceBounce;
    auto keepBouncing = [&] {
        if (!sinceBounce.isValid() || sinceBounce.elapsed() > 500) {
            bounceAll(view);
            sinceBounce.start();
        }
    };
    // Warm the caches the first paint fills (pictures, glyphs).
    keepBouncing();
    for (int i = 0; i < 5; ++i) {
        tick();
        deliver();
    }
    f.tick = medianMs(runs, [&] {
        keepBouncing();
        tick();
    });
    deliver();
    f.paint = medianMs(runs, [&] {
        keepBouncing();
        view->viewport()->repaint();
    });
    const int paintsBefore = counter.paints;
    f.frame = medianMs(runs, [&] {
        keepBouncing();
        tick();
        deliver();
    });
    f.framesPainted = counter.paints - paintsBefore;
    f.nodes = view->nodeList().size() + (view->internetNode() ? 1 : 0);
    view->viewport()->removeEventFilter(&counter);
}

Figures measurePage(int peers, int runs, int refreshRuns)
{
    Figures f;
    ToplogyGraphDialog page(nullptr);
    page.resize(kPageSize);
    page.show();
    QApplication::processEvents();
    const QString edges = edgeAnswer(peers);
    page.slot_tinc_data_return(QStringLiteral("getTraffic_online"), onlineNodes(peers));
    page.slot_tinc_data_return(QStringLiteral("dump_udges_json"), edges);
    QApplication::processEvents();
    measureFrames(page.topologyView(), runs, f);
    f.refresh = medianMs(refreshRuns, [&] { page.slot_tinc_data_return(QStringLiteral("dump_udges_json"), edges); });
    return f;
}

Figures measureRing(int peers, int runs)
{
    Figures f;
    std::vector<std::unique_ptr<Device>> records;
    const QJsonArray edges = QJsonDocument::fromJson(edgeAnswer(peers).toUtf8()).array();
    QList<Device *> list;
    for (const QJsonValue &edge : edges) {
        records.emplace_back(ToplogyGraphDialog::deviceFromEdge(edge.toObject()));
        list.append(records.back().get());
    }
    TopologyView view;
    view.resize(kPageSize);
    view.show();
    QApplication::processEvents();
    view.onNewData(list);
    QApplication::processEvents();
    measureFrames(&view, runs, f);
    f.refresh = medianMs(runs, [&] { view.onNewData(list); });
    return f;
}

void print(const char *form, int devices, const Figures &f)
{
    std::printf("%-5s %8d %6d %9.3f %9.3f %9.3f %9.3f%s\n", form, devices, f.nodes, f.frame, f.tick, f.paint, f.refresh,
                f.framesPainted < kRuns ? "  (some frames did not paint)" : "");
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The scene writes a debug line for every update and every kept node.
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    const int runs = kRuns;
    sMapFlags |= 0x1;

    std::printf("bench_topology: one animation frame and one data refresh of the network map\n");
    std::printf("(median of %d runs, the page's refresh at 1000 and 5000 devices of 31 and 11; milliseconds;\n"
                " %d x %d; QT_QPA_PLATFORM=%s)\n\n",
                runs, kPageSize.width(), kPageSize.height(), qgetenv("QT_QPA_PLATFORM").constData());
    std::printf("%-5s %8s %6s %9s %9s %9s %9s\n", "form", "devices", "nodes", "frame", "tick", "paint", "refresh");
    struct Size {
        int devices;
        int refreshRuns;
    };
    const Size pageSizes[] = {{100, runs}, {250, runs}, {1000, 31}, {5000, 11}};
    const int ringSizes[] = {100, 250};
    constexpr int kPages = int(sizeof(pageSizes) / sizeof(pageSizes[0]));
    Figures page[kPages], ring[2];
    for (int i = 0; i < kPages; ++i) {
        page[i] = measurePage(pageSizes[i].devices, runs, pageSizes[i].refreshRuns);
        print("page", pageSizes[i].devices, page[i]);
    }
    for (int i = 0; i < 2; ++i) {
        ring[i] = measureRing(ringSizes[i], runs);
        print("ring", ringSizes[i], ring[i]);
    }
    auto growth = [](const char *form, int from, int to, const Figures &a, const Figures &b) {
        std::printf("  %s %d -> %d devices (x%.1f): frame x%.2f, refresh x%.2f\n", form, from, to, double(to) / from,
                    b.frame / a.frame, b.refresh / a.refresh);
    };
    std::printf("\ngrowth:\n");
    for (int i = 1; i < kPages; ++i)
        growth("page", pageSizes[i - 1].devices, pageSizes[i].devices, page[i - 1], page[i]);
    growth("ring", ringSizes[0], ringSizes[1], ring[0], ring[1]);
    std::printf("aim: a frame under 16 ms at %d devices: page %s, ring %s\n", pageSizes[0].devices,
                page[0].frame < 16.0 ? "met" : "NOT met", ring[0].frame < 16.0 ? "met" : "NOT met");
    std::printf("aim: a page refresh within 16 ms at %d devices: %s\n", pageSizes[2].devices,
                page[2].refresh <= 16.0 ? "met" : "NOT met");
    return 0;
}
