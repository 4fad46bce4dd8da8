// Shows the map with a ring of eight in a real window, as the topology page
// will (627 x 407 page, map above the paging bar), waits for the animation and
// saves a screenshot. Run under Xvfb; the picture is for a person to look at.
// Usage: topology_screenshot OUT.png [hover] [zh] [details]
#include "app/platformfonts.h"
#include "devicedetailviewmanager.h"
#include "maprecords.h"
#include "topologynode.h"
#include "topologyview.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    PlatformFonts::apply(); // the fonts the client uses
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("topology-ring8.png");
    // Further words: "hover" (the pointer over the third device), "zh" (the
    // Chinese texts), "details" (the router's details open over the map).
    QStringList words;
    for (int i = 2; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    const bool hoverThird = words.contains(QStringLiteral("hover"));
    QTranslator chinese;
    if (words.contains(QStringLiteral("zh")) && chinese.load(QStringLiteral(":/Zelq_zh_CN.qm")))
        QCoreApplication::installTranslator(&chinese);

    QWidget page;
    page.setFixedSize(627, 407);
    page.setStyleSheet(QStringLiteral("QWidget{background-color:#f4f6fa;}"));
    auto *layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 30);
    auto *view = new TopologyView(&page);
    layout->addWidget(view);

    MapRecords records;
    QList<Device *> list;
    list << records.add(QStringLiteral("own"), QStringLiteral("10.26.0.1"), 22, true);
    const int types[] = {38, 19, 22, 17, 2, 14, 10};
    const char *names[] = {"office_pc", "build_box", "alice_mac", "bob_phone", "tab_a7", "ipad_k", "gw_router"};
    for (int i = 0; i < 7; ++i) {
        // Some links unconfirmed (dotted), one device offline.
        const bool confirmed = i % 3 != 1;
        const QString role = i == 5 ? QString() : QStringLiteral("client");
        list << records.add(QString::fromLatin1(names[i]), QStringLiteral("10.26.0.%1").arg(i + 2), types[i], false,
                            confirmed, 3 + i * 11, role);
    }
    (*list.last())[0] = QStringLiteral("a-very-long-gateway-name");
    (*list.last())[6] = QString();

    sMapFlags |= 0x1;
    view->onNewData(list);
    view->onInternetStateChanged(true);
    page.show();

    QTimer::singleShot(2500, &app, [&]() {
        if (hoverThird) {
            // Paint the third device as hovered by moving the pointer there.
            TopologyNode *node = view->nodeList().at(3);
            QCursor::setPos(view->viewport()->mapToGlobal(view->mapFromScene(node->scenePos())));
        }
        if (words.contains(QStringLiteral("details"))) {
            auto *manager = new DeviceDetailViewManager(&page, &page);
            manager->viewDeviceDetails(*list.last(), false);
        }
        QTimer::singleShot(500, &app, [&]() {
            page.grab().save(out);
            app.quit();
        });
    });
    return app.exec();
}
