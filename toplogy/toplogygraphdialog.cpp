/*
 * Shows the current team's devices as a paged map and opens a details popup for a chosen one. A
 * refresh requests the edges; the answer comes to slot_tinc_data_return(), and handleEdges() turns
 * it, with the online nodes kept from an earlier answer, into records sorted by address.
 * processPageing() then passes one page of them to the view. The page owns the records in
 * m_devices and m_own, while m_shown only points at them, so it must be emptied before they are
 * deleted. Node signals carry positions in m_shown.
 */
#include "toplogygraphdialog.h"
#include "ui_toplogygraphdialog.h"

#include "cloud/cloudapi.h"
#include "core/qutils.h"
#include "devicedetailviewmanager.h"
#include "engine/zelqcontrol.h"
#include "imagepath.h"
#include "topologynode.h"
#include "topologyview.h"

#include <QAction>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Counts the other devices only: the own node is added to each page, so a full page holds eight
// records.
constexpr int kPageSize = 7;
constexpr int kOwnNode = 2; // "reachable" of the own node

int latencyMs(int rtt)
{
    // Takes microseconds: 0 and less give 0, 1 to 1000 give 1, so that a measured time does not
    // show as 0, and 2500 gives 2.
    if (rtt <= 0)
        return 0;
    if (rtt <= 1000)
        return 1;
    return rtt / 1000;
}

bool isGatewayRole(const QString &role)
{
    return role.compare(QLatin1String("gateway"), Qt::CaseInsensitive) == 0;
}

// Properties both kinds of engine object fill alike.
void fillCommon(Device *device, const QString &name, const QString &ip, int reachable, const QString &role,
                const QString &version)
{
    Device &d = *device;
    d[6] = ip;
    // Property 9 is the mark by which takeRecord() tells the own node from the others.
    if (reachable == kOwnNode)
        d[9] = true;
    d[0] = name;
    d[11] = role;
    d[5] = name;
    d[13] = version;
}

} // namespace

ToplogyGraphDialog::ToplogyGraphDialog(QWidget *parent) : QDialog(parent), ui(new Ui::ToplogyGraphDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);

    m_view = new TopologyView(this);
    auto *layout = new QVBoxLayout(ui->topologyWidget);
    layout->addWidget(m_view);
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(m_view, &TopologyView::nodeClicked, this, &ToplogyGraphDialog::onNodeClicked);
    connect(m_view, &TopologyView::mouseInNode, this, &ToplogyGraphDialog::onMouseInNode);
    connect(m_view, &TopologyView::nodeContextMenu, this, &ToplogyGraphDialog::onNodeContextMenu);

    ui->hlayout_page_btns->addWidget(createPageBtnsAndLabelPanel());

    m_control = ZelqControl::msSingleton;
    if (m_control) {
        connect(this, &ToplogyGraphDialog::sig_zelqRequst, m_control, &ZelqControl::slot_zelqRequest);
        connect(m_control, &ZelqControl::sig_tinc_data_return, this, &ToplogyGraphDialog::slot_tinc_data_return);
    }
    m_cloud = CloudApi::msSingleton;

    // Comes last: the request it emits is lost unless the control is connected, and verifyGroup()
    // reads the group from m_cloud.
    on_btn_refresh_clicked();
}

void ToplogyGraphDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The page follows the language like every other window; the count
        // keeps its placeholder until the first edge reply fills it.
        ui->retranslateUi(this);
        if (m_countShown)
            ui->lab_nodeCount->setText(tr("Number of devices: %1").arg(m_deviceCount));
    }
    QDialog::changeEvent(event);
}

ToplogyGraphDialog::~ToplogyGraphDialog()
{
    // The popup's frame is a child of the page; its manager is not.
    delete m_manager;
    m_manager = nullptr;
    m_shown.clear();
    qDeleteAll(m_devices);
    m_devices.clear();
    delete m_own;
    m_own = nullptr;
    // ui holds only pointers to the widgets, so deleting it leaves them alive. The view is then
    // deleted while it still has a parent, and its destructor takes it out of that parent's
    // children, so it is not deleted twice.
    delete ui;
    delete m_view;
}

QWidget *ToplogyGraphDialog::createPageBtnsAndLabelPanel()
{
    // In the order of the button indices, like the stems in retranslateImages().
    static const char *const names[ButtonCount] = {"prevPageBtn", "nextPageBtn", "firstPageBtn", "lastPageBtn"};
    for (int i = 0; i < ButtonCount; ++i) {
        auto *button = new QPushButton(this);
        button->setObjectName(QLatin1String(names[i]));
        button->setFocusPolicy(Qt::NoFocus);
        button->setFlat(true);
        connect(button, &QPushButton::clicked, this, &ToplogyGraphDialog::btnClicked);
        // Brings the button's hover and enabled changes to eventFilter(), which picks the picture
        // for them.
        button->installEventFilter(this);
        m_buttons[i] = button;
    }
    m_pageLabel = new QLabel(this);
    m_pageLabel->setObjectName(QStringLiteral("pageLabel"));
    m_pageLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    m_pagePanel = new QWidget;
    m_pagePanel->setObjectName(QStringLiteral("pagePanel"));
    auto *layout = new QHBoxLayout(m_pagePanel);
    layout->setSpacing(6);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_buttons[FirstButton]);
    layout->addWidget(m_buttons[PrevButton]);
    layout->addWidget(m_pageLabel);
    layout->addWidget(m_buttons[NextButton]);
    layout->addWidget(m_buttons[LastButton]);
    // Needs all four buttons, so it cannot run before the loop above is done.
    retranslateImages();
    return m_pagePanel;
}

void ToplogyGraphDialog::showDiaglog()
{
    on_btn_refresh_clicked();
}

void ToplogyGraphDialog::on_btn_refresh_clicked()
{
    // The old records stay in m_devices until the reply comes. With no pages counted and page 1
    // current, none of the paging buttons can move in the meantime.
    m_deviceCount = 0;
    m_pageCount = 0;
    m_currentPage = 1;
    verifyGroup();
    emit sig_zelqRequst(QStringLiteral("dump_udges_json"), QVariant(m_groupId));
    sMapFlags |= 0x1;
    reBounce();
}

void ToplogyGraphDialog::verifyGroup()
{
    // Without a cloud object the group id is empty, and that counts as a group like any other:
    // m_groupKnown, not the id, tells whether one was set before.
    const QString group = m_cloud ? m_cloud->getCurrentTeamId() : QString();
    if (m_groupKnown && group == m_groupId)
        return;
    // Another group: its own node and online nodes are not the last group's.
    // The map keeps showing the last group until the new group's edges come,
    // but its nodes no longer lead anywhere: the shown records named the own
    // record at position 0, and a click there would read the deleted record.
    if (m_groupKnown) {
        m_shown.clear();
        delete m_own;
        m_own = nullptr;
        m_onlineNodes = QJsonArray();
    }
    m_groupId = group;
    m_groupKnown = true;
}

void ToplogyGraphDialog::reBounce()
{
    m_view->animTimer()->start(100);
    for (TopologyNode *node : m_view->nodeList())
        node->reBounce();
    if (m_view->internetNode())
        m_view->internetNode()->reBounce();
}

void ToplogyGraphDialog::processPageing()
{
    // Goes round again only when the current page lies beyond the last, as after a reply with
    // fewer devices. The page is then set to the last one and built anew, and since both numbers
    // are now equal, the second round ends the loop.
    for (;;) {
        const int n = m_devices.size();
        m_shown.clear();
        if (n < kPageSize) {
            m_shown = m_devices;
        } else {
            // Page 2 of 10 devices starts at 7 and takes the positions 7, 8 and 9. Page 0 would
            // start at -7, which the test for i >= 0 turns into an empty page.
            const int first = kPageSize * (m_currentPage - 1);
            for (int i = first; i >= 0 && i < first + kPageSize && i < n; ++i)
                m_shown.append(m_devices.at(i));
        }
        // The own node stands at position 0 of each page, so the page's first other device has
        // position 1. takeRecord() keeps it out of m_devices, hence the separate insertion.
        if (m_own && !m_shown.contains(m_own))
            m_shown.insert(0, m_own);
        if (m_shown.isEmpty())
            return;
        m_view->onNewData(m_shown);
        if (m_currentPage > m_pageCount) {
            m_currentPage = m_pageCount;
            continue;
        }
        break;
    }
    updateUiElements();
}

void ToplogyGraphDialog::updateUiElements()
{
    // A single page needs no paging, so the whole panel is hidden below two pages.
    m_pagePanel->setVisible(m_pageCount >= 2 && m_currentPage > 0);
    m_buttons[PrevButton]->setEnabled(m_currentPage > 1);
    m_buttons[FirstButton]->setEnabled(m_currentPage > 1);
    m_buttons[NextButton]->setEnabled(m_currentPage < m_pageCount);
    m_buttons[LastButton]->setEnabled(m_currentPage < m_pageCount);
    if (m_manager)
        m_manager->raise();
    m_pageLabel->setText(QStringLiteral("%1/%2").arg(m_currentPage).arg(m_pageCount));
}

void ToplogyGraphDialog::btnClicked()
{
    // sender() is null unless a signal led here; then no button matches and only the controls are
    // brought up to date.
    QObject *from = sender();
    int page = m_currentPage;
    bool move = false;
    if (from == m_buttons[PrevButton]) {
        move = m_currentPage >= 2;
        page = m_currentPage - 1;
    } else if (from == m_buttons[NextButton]) {
        move = m_currentPage < m_pageCount;
        page = m_currentPage + 1;
    } else if (from == m_buttons[FirstButton]) {
        move = m_pageCount > 0;
        page = 1;
    } else if (from == m_buttons[LastButton]) {
        move = m_pageCount > 0;
        page = m_pageCount;
    }
    if (move) {
        m_currentPage = page;
        processPageing();
    }
    updateUiElements();
}

bool ToplogyGraphDialog::eventFilter(QObject *object, QEvent *event)
{
    int index = -1;
    for (int i = 0; i < ButtonCount; ++i) {
        if (object == m_buttons[i])
            index = i;
    }
    if (index < 0)
        return QDialog::eventFilter(object, event);

    // Set and cleared as bits: an enter or an enabled change that comes twice
    // must not turn into another state.
    int &state = m_imageStates[index];
    // Hover and disabled are kept apart: a button disabled under the mouse shows the disabled
    // picture and, once enabled again, the hover picture, because its hover bit was never cleared.
    switch (event->type()) {
    case QEvent::Enter:
        state |= ImageHover;
        break;
    case QEvent::Leave:
        state &= ~ImageHover;
        break;
    case QEvent::EnabledChange:
        if (m_buttons[index]->isEnabled())
            state &= ~ImageDisabled;
        else
            state |= ImageDisabled;
        break;
    default:
        // Other events, such as mouse presses and painting, go on to the button; the three handled
        // above stop here.
        return false;
    }
    retranslateImages();
    return true;
}

void ToplogyGraphDialog::keyPressEvent(QKeyEvent *event)
{
    // Inside the main window the page is a child widget: a dialog's Escape
    // would reject it, which hides it and leaves the map area blank. There
    // Escape passes on to the window like any other unused key.
    if (!isWindow() && event->matches(QKeySequence::Cancel)) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ToplogyGraphDialog::retranslateImages()
{
    static const char *const stems[ButtonCount] = {"Prev", "Next", "First", "Last"};
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < ButtonCount; ++i) {
        // The swap needs each pair side by side, starting at an even index: 0 ^ 1 is 1 and 3 ^ 1
        // is 2.
        int stemIndex = i;
        if (rtl)
            stemIndex = i ^ 1; // previous <-> next, first <-> last
        const QString stem = QStringLiteral(":/map/others/") + QLatin1String(stems[stemIndex]);
        QPushButton *button = m_buttons[i];
        // Measured on the normal picture in every state, so the button keeps its size when the
        // hover or disabled picture takes over.
        button->setFixedSize(QPixmap(stem + QStringLiteral(".png")).size());
        QString image;
        if (m_imageStates[i] & ImageDisabled)
            image = stem + QStringLiteral("Disabled.png");
        else if (m_imageStates[i] & ImageHover)
            image = stem + QStringLiteral("Selected.png");
        else
            image = stem + QStringLiteral(".png");
        setButtonIco(button, image);
    }
}

void ToplogyGraphDialog::onNodeClicked(int idx)
{
    if (idx < 0 || idx >= m_shown.size())
        return;
    // Passes a copy that lives for the whole call, so the call does not depend on a record that a
    // new edge reply would delete.
    viewDeviceDetails(Device(*m_shown.at(idx)));
}

void ToplogyGraphDialog::onNodeContextMenu(int idx, const QPoint &pos)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("nodeContextMenu"));
    QAction *details =
        menu.addAction(QIcon(QStringLiteral(":/map/others/ViewDetails.png")), QStringLiteral("Details..."));
    details->setData(1);
    QFont font = menu.font();
    font.setPixelSize(12);
    menu.setFont(font);
    // exec() returns null when the menu is closed without a choice.
    QAction *chosen = menu.exec(pos);
    if (!chosen || chosen->data().toInt() != 1)
        return;
    // The menu ran its own event loop: the shown records may have changed.
    if (idx < 0 || idx >= m_shown.size())
        return;
    viewDeviceDetails(Device(*m_shown.at(idx)));
}

void ToplogyGraphDialog::viewDeviceDetails(const Device &device)
{
    // The map takes no input while the popup is open; onViewDetailsOver() enables it again.
    m_view->setEnabled(false);
    if (!m_manager) {
        // Created without a parent, so it is deleted either after the popup's closing signal or in
        // this page's destructor.
        m_manager = new DeviceDetailViewManager(this, nullptr);
        connect(m_manager, &DeviceDetailViewManager::viewDetailsOver, this, &ToplogyGraphDialog::onViewDetailsOver);
    }
    m_manager->viewDeviceDetails(device, false);
}

void ToplogyGraphDialog::onViewDetailsOver(const Device &dev, bool modified)
{
    Q_UNUSED(dev)
    m_view->setEnabled(true);
    qDebug() << "View device details over ,data is" << (modified ? "modified" : "not modified");
    // The popup emitted the signal being handled: it goes once control is
    // back in the event loop.
    if (m_manager) {
        DeviceDetailViewManager *manager = m_manager;
        // Cleared before the deferred deletion, so a click that comes first makes a new manager,
        // and the destructor does not delete this one as well.
        m_manager = nullptr;
        manager->deleteLater();
    }
}

void ToplogyGraphDialog::onMouseInNode(bool isIn, int idx)
{
    Q_UNUSED(isIn)
    Q_UNUSED(idx)
}

void ToplogyGraphDialog::onNewData(const QList<Device *> &list)
{
    if (list.isEmpty())
        return;
    m_view->onNewData(list);
    if (m_currentPage > m_pageCount) {
        m_currentPage = m_pageCount;
        processPageing();
    }
    updateUiElements();
}

void ToplogyGraphDialog::fadeoutAll()
{
    for (TopologyNode *node : m_view->nodeList())
        node->hide();
    if (m_view->internetNode())
        m_view->internetNode()->hide();
}

void ToplogyGraphDialog::slot_tinc_data_return(QString fun, QVariant data)
{
    if (fun == QLatin1String("getTraffic_online")) {
        // Must come before the assignment: on a change of group it empties m_onlineNodes and would
        // throw away the list just received. The new nodes reach the map only with the next edge
        // reply.
        verifyGroup();
        m_onlineNodes = data.toJsonArray();
    } else if (fun == QLatin1String("dump_udges_json")) {
        verifyGroup();
        handleEdges(data);
    }
}

Device *ToplogyGraphDialog::deviceFromOnlineNode(const QJsonObject &node)
{
    // The caller owns the new record. Both builders fill the same property numbers, though the two
    // answers differ in form: here the system is a text and the confirmation a number, in an edge
    // the system is a number and the confirmation a boolean.
    auto *device = new Device;
    Device &d = *device;
    const QString os = node.value(QLatin1String("ostype")).toString();
    const QString role = node.value(QLatin1String("role")).toString();
    fillCommon(device, node.value(QLatin1String("name")).toString(), node.value(QLatin1String("ip")).toString(),
               node.value(QLatin1String("reachable")).toInt(), role, node.value(QLatin1String("version")).toString());
    const int type = osNameDeviceType(os);
    // A negative type means the system was not recognised; the record then keeps the type it was
    // created with.
    if (type >= 0)
        d[1] = type;
    d[12] = node.value(QLatin1String("udp_confirmed")).toInt() > 0;
    d[7] = os;
    d[19] = latencyMs(node.value(QLatin1String("rtt")).toInt());
    if (isGatewayRole(role))
        d[21] = node.value(QLatin1String("sub_net")).toString();
    return device;
}

Device *ToplogyGraphDialog::deviceFromEdge(const QJsonObject &edge)
{
    auto *device = new Device;
    Device &d = *device;
    const QString role = edge.value(QLatin1String("role")).toString();
    fillCommon(device, edge.value(QLatin1String("to_name")).toString(), edge.value(QLatin1String("to_ip")).toString(),
               edge.value(QLatin1String("reachable")).toInt(), role, edge.value(QLatin1String("version")).toString());
    const int os = edge.value(QLatin1String("ostype")).toInt();
    const int type = osTypeDeviceType(os);
    if (type >= 0)
        d[1] = type;
    d[12] = edge.value(QLatin1String("confirmed")).toBool();
    d[7] = osTypeName(os);
    // The engine's edge round-trip time is in microseconds, as in its other
    // answers; the map and the details show milliseconds. -1 stays "none".
    const int rtt = edge.value(QLatin1String("rtt")).toInt();
    // -1 is tested first because latencyMs() would turn it into 0. 2500 becomes 2, and a missing
    // value reads as 0.
    d[19] = rtt == -1 ? -1 : latencyMs(rtt);
    if (isGatewayRole(role))
        d[21] = edge.value(QLatin1String("subnet")).toString();
    return device;
}

void ToplogyGraphDialog::setGroupMembers(const QJsonArray &members)
{
    // Replaces the whole table. Records already built keep their type; takeRecord() uses the new
    // one from the next edge reply on.
    m_memberTypes.clear();
    m_memberTypes.reserve(members.size());
    for (const QJsonValue &value : members) {
        const QJsonObject member = value.toObject();
        const QString ip = member.value(QLatin1String("ip")).toString();
        if (!ip.isEmpty())
            m_memberTypes.insert(ip, memberDeviceType(member.value(QLatin1String("type")).toInt()));
    }
}

int ToplogyGraphDialog::memberDeviceType(int memberType)
{
    // The results are device type numbers. A missing type reads as 0 and so gives the router, like
    // any unknown number.
    switch (memberType) {
    case 1:
        return 3; // "Android Phone"
    case 2:
        return 17; // "iPhone"
    case 3:
        return 38; // "Windows PC"
    case 4:
        return 22; // "MacBook"
    case 5:
        return 19; // "Linux PC"
    default:
        return 10; // "Router"
    }
}

void ToplogyGraphDialog::takeRecord(Device *device)
{
    // What a member declared itself to be wins over the guess from the
    // engine's operating system: a router running Linux is still a router.
    const auto kind = m_memberTypes.constFind((*device)[6].toString());
    if (kind != m_memberTypes.constEnd())
        (*device)[1] = kind.value();
    // Takes over the record. Another own record replaces and deletes the one before, so m_shown
    // must be empty by now, as handleEdges() sees to.
    if ((*device)[9].toBool()) {
        delete m_own;
        m_own = device;
    } else {
        m_devices.append(device);
    }
}

void ToplogyGraphDialog::handleEdges(const QVariant &data)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data.toString().toUtf8(), &error);
    // Returns before anything is cleared, so the map and its records outlast an unreadable reply.
    // Valid JSON that is no array counts as a list without edges.
    if (doc.isNull() || error.error != QJsonParseError::NoError)
        return;
    const QJsonArray edges = doc.array();

    // The pointers go before the records they lead to. m_own stays until this or a later reply
    // brings another own record.
    m_shown.clear();
    qDeleteAll(m_devices);
    m_devices.clear();

    // Adds online nodes that no edge leads to: with edges to A and B and the online nodes A, B and
    // C, the record for C comes from its node. When the counts are equal, the online nodes are not
    // looked at.
    if (edges.size() != m_onlineNodes.size()) {
        // The names the edges give, looked up once per online node: scanning
        // the edges for each node grew with the square of the group's size.
        QSet<QString> named;
        named.reserve(edges.size());
        for (const QJsonValue &edge : edges)
            named.insert(edge.toObject().value(QLatin1String("to_name")).toString());
        for (const QJsonValue &value : qAsConst(m_onlineNodes)) {
            const QJsonObject node = value.toObject();
            if (!named.contains(node.value(QLatin1String("name")).toString()))
                takeRecord(deviceFromOnlineNode(node));
        }
    }
    for (const QJsonValue &edge : edges)
        takeRecord(deviceFromEdge(edge.toObject()));

    // Each address read once, not at every comparison. Stable, so records of
    // equal addresses keep their places across replies and do not glide
    // around the ring.
    std::vector<std::pair<quint32, Device *>> keyed;
    keyed.reserve(size_t(m_devices.size()));
    for (Device *device : qAsConst(m_devices))
        keyed.emplace_back(QUtils::ipStringToInteger((*device)[6].toString()), device);
    std::stable_sort(
        keyed.begin(), keyed.end(),
        [](const std::pair<quint32, Device *> &a, const std::pair<quint32, Device *> &b) { return a.first < b.first; });
    // Writes the same pointers back in their new order, so each record still has exactly one place
    // in m_devices.
    for (int i = 0; i < m_devices.size(); ++i)
        m_devices[i] = keyed[size_t(i)].second;

    const int n = m_devices.size();
    // One more for the own node, which is not in m_devices.
    m_deviceCount = n + 1;
    // 7 devices need 1 page, 8 need 2 and 15 need 3; with no other device there is still one page,
    // for the own node.
    m_pageCount = n == 0 ? 1 : (n - 1) / kPageSize + 1;
    m_countShown = true;
    ui->lab_nodeCount->setText(tr("Number of devices: %1").arg(m_deviceCount));
    // Needs the new page count, against which it corrects the current page.
    processPageing();
    m_view->onInternetStateChanged(true);
}
