/*
 * Shows one device's properties as a two-column grid of rows, with editors for name, type and
 * connection, and reports the outcome through viewDetailsOver. The view works on its own copy of
 * the device: viewDeviceDetails or onNewData replaces the copy, prepareShowUi sets the selectors,
 * and layoutUi rebuilds the grid. Widgets are kept across passes and only the layouts are thrown
 * away; generic rows draw label pairs from a growing pool. Two signals carry a pointer for the
 * receiver to fill in, so they need direct connections. After viewDetailsOver the receiver may
 * have deleted the view, so that signal has to come last.
 */
#include "devicedetailview.h"

#include "core/qutils.h"
#include "detailviewcontentwidget.h"
#include "imagepath.h"
#include "ui/widgets/qprogressindicator.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The first four are row numbers of devicetypes. kQoS is a property number instead, and
// kDetailsRole is the role passed to the image lookups.
constexpr int kWindowsPc = 38;
constexpr int kRouter = 10;
constexpr int kRepeater = 28;
constexpr int kPowerline = 26;
constexpr int kDetailsRole = 3;
constexpr int kQoS = 27;

// ASCII is tested directly and other letters by their Unicode category. Digits, signs and letters
// without case are neither lower nor upper here.
bool isLowerInitial(const QString &s)
{
    if (s.isEmpty())
        return false;
    const QChar c = s.at(0);
    if (c.unicode() < 128)
        return c >= QLatin1Char('a') && c <= QLatin1Char('z');
    return c.category() == QChar::Letter_Lowercase;
}

bool isUpperInitial(const QString &s)
{
    if (s.isEmpty())
        return false;
    const QChar c = s.at(0);
    if (c.unicode() < 128)
        return c >= QLatin1Char('A') && c <= QLatin1Char('Z');
    return c.category() == QChar::Letter_Uppercase;
}

bool startsWithWebScheme(const QString &text)
{
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

} // namespace

// Puts names with a lower-case initial before those with an upper-case one, so "iMac" sorts before
// "Android Phone", the reverse of plain code order. When that rule does not apply, the strings are
// compared as they are, with case.
bool devicetypeLessThan(QString a, QString b)
{
    if (isLowerInitial(a) && isUpperInitial(b))
        return true;
    if (isUpperInitial(a) && isLowerInitial(b))
        return false;
    return a < b;
}

DeviceDetailView::DeviceDetailView(QWidget *parent) : QFrame(parent), m_device(new Device)
{
    // This step must come first: it creates m_content, the parent of the rows' labels and editors
    // made next.
    preparePersistUiElements();
    prepareModifyUiElements();
    prepareIndicatorUiElements();
    applyUiElementsStyle();
}

DeviceDetailView::~DeviceDetailView()
{
    // Row layouts that were not put into the grid have no parent to delete them, so they are freed
    // here. The widgets are left to Qt's parent-child ownership.
    reclaimLayouts();
    // The device has no parent object, so it is deleted by hand.
    delete m_device;
    m_device = nullptr;
    m_properties.clear();
    m_pairs.clear();
}

QPushButton *DeviceDetailView::newButton(const QString &name)
{
    auto *button = new QPushButton(this);
    button->setObjectName(name);
    button->setAutoDefault(true);
    button->setFocusPolicy(Qt::NoFocus);
    // All buttons share one slot, which tells them apart by sender().
    connect(button, &QPushButton::clicked, this, &DeviceDetailView::btnClicked);
    return button;
}

QLabel *DeviceDetailView::newRowLabel(const QString &name)
{
    auto *label = new QLabel(m_content);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel *DeviceDetailView::newContentLabel(const QString &name)
{
    auto *label = new QLabel(m_content);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setFocusPolicy(Qt::NoFocus);
    // Contents come from the engine and from peers: never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void DeviceDetailView::preparePersistUiElements()
{
    auto *main = new QVBoxLayout(this);
    main->setSpacing(15);
    main->setContentsMargins(6, 9, 6, 0);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("detailScrollArea"));
    m_scroll->setFrameShadow(QFrame::Plain);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_content = new DetailViewContentWidget;
    m_content->setObjectName(QStringLiteral("detailContent"));
    m_content->setFocusPolicy(Qt::NoFocus);
    // The scroll area takes ownership of the content widget, which was created without a parent.
    m_scroll->setWidget(m_content);
    main->addWidget(m_scroll);

    m_modifyBtn = newButton(QStringLiteral("modifyBtn"));
    m_closeBtn = newButton(QStringLiteral("closeBtn"));
    m_spareBtnA = newButton(QStringLiteral("spareBtnA"));
    m_spareBtnB = newButton(QStringLiteral("spareBtnB"));
    m_routerBtn = newButton(QStringLiteral("routerOptionBtn"));
    m_spareBtnA->hide();
    m_spareBtnB->hide();

    m_buttonRow = new QHBoxLayout;
    // With this direction the first widget added stands rightmost, so the router button is at the
    // right end. The stretch at both ends centres the group.
    m_buttonRow->setDirection(QBoxLayout::RightToLeft);
    m_buttonRow->setSpacing(20);
    m_buttonRow->addStretch();
    m_buttonRow->addWidget(m_routerBtn);
    m_buttonRow->addWidget(m_closeBtn);
    m_buttonRow->addWidget(m_modifyBtn);
    m_buttonRow->addWidget(m_spareBtnA);
    m_buttonRow->addWidget(m_spareBtnB);
    m_buttonRow->addStretch();
    main->addLayout(m_buttonRow);
}

void DeviceDetailView::prepareModifyUiElements()
{
    m_nameLabel = newRowLabel(QStringLiteral("nameLabel"));
    m_nameContent = newContentLabel(QStringLiteral("nameContent"));
    m_nameEdit = new QLineEdit(m_content);
    m_nameEdit->setObjectName(QStringLiteral("nameEdit"));
    m_nameEdit->setMaxLength(53);
    m_nameEdit->hide();

    m_typeLabel = newRowLabel(QStringLiteral("typeLabel"));
    m_typeContent = newContentLabel(QStringLiteral("typeContent"));
    m_typeCB = new QComboBox(m_content);
    m_typeCB->setObjectName(QStringLiteral("typeSelector"));

    m_connLabel = newRowLabel(QStringLiteral("connectionLabel"));
    m_connContent = newContentLabel(QStringLiteral("connectionContent"));
    m_connCB = new QComboBox(m_content);
    m_connCB->setObjectName(QStringLiteral("connectionSelector"));

    m_qosLabel = newRowLabel(QStringLiteral("qosLabel"));
    m_qosContent = newContentLabel(QStringLiteral("qosContent"));
    m_qosCB = new QComboBox(m_content);
    m_qosCB->setObjectName(QStringLiteral("qosSelector"));

    m_spareLabel = newRowLabel(QStringLiteral("spareLabel"));
    m_spareContent = newContentLabel(QStringLiteral("spareContent"));

    // Children made before their parent is shown become visible along with it. These would then
    // lie unplaced at the corner until a layout pass gives them a cell.
    for (QWidget *w : {static_cast<QWidget *>(m_nameLabel), static_cast<QWidget *>(m_nameContent),
                       static_cast<QWidget *>(m_typeLabel), static_cast<QWidget *>(m_typeContent),
                       static_cast<QWidget *>(m_connLabel), static_cast<QWidget *>(m_connContent),
                       static_cast<QWidget *>(m_qosLabel), static_cast<QWidget *>(m_qosContent),
                       static_cast<QWidget *>(m_spareLabel), static_cast<QWidget *>(m_spareContent)})
        w->hide();

    initDeviceTypesCB();
    initDeviceConnectionTypeCB();
    initQoSPriorityCB();
    // Connected after the lists are filled, because the first addItem moves the index from -1 to 0
    // and would start a layout pass during construction.
    connect(m_typeCB, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DeviceDetailView::currentIndexChanged);
}

// Entries are sorted by displayed name, so an entry's index is not its type code; the code travels
// as item data and is found with findData.
void DeviceDetailView::initDeviceTypesCB()
{
    m_typeCB->setView(new QListView(m_typeCB));
    m_typeCB->setProperty("stylehintcob", QStringLiteral("1"));
    QMap<QString, int> codes;
    // Starts at 1, so type 0 ("Internet") cannot be chosen. Two types with the same text would
    // share one entry, holding the higher code.
    for (int type = 1; type < DEVICE_TYPE_COUNT; ++type)
        codes.insert(getDeviceTypeText(type), type);
    QStringList names = codes.keys();
    std::sort(names.begin(), names.end(), devicetypeLessThan);
    for (const QString &name : qAsConst(names))
        m_typeCB->addItem(name, codes.value(name));
    m_typeCB->hide();
}

void DeviceDetailView::initDeviceConnectionTypeCB()
{
    m_connCB->setView(new QListView(m_connCB));
    m_connCB->setProperty("stylehintcob", QStringLiteral("1"));
    // The data values match what Device::parseWiredInCB returns, which lets verifyModify compare
    // the two directly.
    m_connCB->addItem(QStringLiteral("auto"), 2);
    m_connCB->addItem(QStringLiteral("wired"), 0);
    m_connCB->addItem(QStringLiteral("wireless"), 1);
    m_connCB->hide();
}

void DeviceDetailView::initQoSPriorityCB()
{
    m_qosCB->setView(new QListView(m_qosCB));
    m_qosCB->setProperty("stylehintcob", QStringLiteral("1"));
    m_qosCB->addItem(QStringLiteral("Highest"), 1);
    m_qosCB->addItem(QStringLiteral("High"), 2);
    m_qosCB->addItem(QStringLiteral("Normal"), 3);
    m_qosCB->addItem(QStringLiteral("Low"), 4);
    m_qosCB->hide();
}

void DeviceDetailView::initLpcLevelCB() {}

void DeviceDetailView::prepareIndicatorUiElements()
{
    m_indicator = new QProgressIndicator(this);
    m_indicator->setFixedSize(50, 50);
    m_indicator->setAnimationDelay(100);
    // Nothing starts it; hidden, it keeps no corner of the view from the mouse.
    m_indicator->hide();
    connect(&m_refreshTimer, &QTimer::timeout, this, &DeviceDetailView::onRefreshTimeOut);
}

void DeviceDetailView::applyUiElementsStyle()
{
    QFile style(QStringLiteral(":/ui/extbtnStyle.qss"));
    if (style.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromUtf8(style.readAll()));
}

void DeviceDetailView::viewDeviceDetails(const Device &device, bool flag)
{
    Q_UNUSED(flag)
    m_spareBtnA->hide();
    m_spareBtnB->hide();
    // Goes by the reported type in property 1, not by a type the user chose, and needs property 29
    // as well.
    m_routerBtn->setVisible(device[1].toInt() == kRouter && device[29].toBool());
    *m_device = device;
    // The calls from here on read m_device, so the copy has to be in place before them.
    retranslateDeviceTypesList();
    retranslateConnectionTypeList();
    retranslateUi();
    prepareShowUi();
}

void DeviceDetailView::retranslateDeviceTypesList()
{
    // Texts are replaced in place, which keeps the selected index and the item data. The order
    // stays the one sorted when the list was built, even if the new language would sort
    // differently.
    for (int i = 0; i < m_typeCB->count(); ++i)
        m_typeCB->setItemText(i, getDeviceTypeText(m_typeCB->itemData(i).toInt()));
    m_typeContent->setText(m_typeCB->currentText());
}

void DeviceDetailView::retranslateConnectionTypeList()
{
    // The text shown for the connection comes from property 12 alone, not from the entry selected
    // in m_connCB.
    m_connContent->setText((*m_device)[12].toBool() ? tr("Direct") : tr("Relay"));
}

void DeviceDetailView::retranslateQoSPriorityList() {}

void DeviceDetailView::retranslateLpcDeivceUi() {}

void DeviceDetailView::prepareShowUi()
{
    const Device &d = *m_device;
    const int t = d.parseType();
    const int s = d.parseWiredInShowing();
    if (d[9].toBool()) {
        m_peer = false;
    } else {
        m_peer = !d[8].toBool();
        // The selector is touched just when the type row is listed and shows another type. For a
        // type without an entry, such as 0, findData gives -1 and nothing is selected.
        if (m_peer && d.getDetailPropertyList(t).contains(1) && m_typeCB->currentData().toInt() != t) {
            // Chosen for the record, not by the user: no layout pass of its own.
            const bool blocked = m_typeCB->blockSignals(true);
            m_typeCB->setCurrentIndex(m_typeCB->findData(t));
            m_connCB->setCurrentIndex(m_connCB->findData(s));
            m_typeCB->blockSignals(blocked);
        }
    }
    // Passing true puts the record's name into the editor, replacing what was there.
    layoutUi(t, true);
    m_modifyMode = false;
    retranslateUi();
    for (QLabel *label : findChildren<QLabel *>())
        label->setFocusPolicy(Qt::NoFocus);
}

// Deleting a layout leaves its widgets alive, since they belong to m_content and are placed again
// by the next pass.
void DeviceDetailView::reclaimLayouts()
{
    // Row layouts inside the grid go with it; the others are deleted alone.
    delete m_grid;
    // The row pointers are QPointers: those whose layout went with the grid have turned null by
    // now, and deleting null does nothing. Plain pointers would be deleted twice here.
    for (QPointer<QHBoxLayout> *row : {&m_nameRow, &m_typeRow, &m_connRow, &m_qosRow, &m_linkRateRow}) {
        delete row->data();
        *row = nullptr;
    }
}

void DeviceDetailView::prepareLayouts()
{
    // Must come before the new grid is made, because a widget accepts one top-level layout and Qt
    // refuses a second while the first is still installed.
    reclaimLayouts();
    m_grid = new QGridLayout(m_content);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setVerticalSpacing(4);
    auto row = [](QWidget *a, QWidget *b) {
        auto *layout = new QHBoxLayout;
        layout->setSpacing(0);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(a);
        layout->addWidget(b);
        return layout;
    };
    // Text and editor share one cell with no spacing. Which of them is seen depends on visibility
    // alone, so switching to editing needs no new layout.
    m_nameRow = row(m_nameContent, m_nameEdit);
    m_typeRow = row(m_typeContent, m_typeCB);
    m_connRow = row(m_connContent, m_connCB);
    m_qosRow = row(m_qosContent, m_qosCB);
    // Left empty here; layoutUi fills it and adds it to the grid when property 20 is listed.
    m_linkRateRow = new QHBoxLayout;
    m_linkRateRow->setSpacing(2);
    m_linkRateRow->setContentsMargins(0, 0, 0, 0);
}

// Reads m_properties, m_peer and m_modifyMode, so layoutUi must have set the first two for the
// current type. A text and its editor are not shown together, because one needs modify mode off
// and the other needs it on.
void DeviceDetailView::prepareUiElementsVisiblity()
{
    const bool m = m_modifyMode;
    const bool p = m_peer;
    const bool l0 = m_properties.contains(0);
    const bool l1 = m_properties.contains(1);
    const bool l12 = m_properties.contains(12);
    m_nameLabel->setVisible(p && l0);
    m_nameContent->setVisible(!m && p && l0);
    m_nameEdit->setVisible(m && l0);
    m_typeLabel->setVisible(p && l1);
    m_typeContent->setVisible(!m && p && l1);
    m_typeCB->setVisible(m && l1);
    m_connLabel->setVisible(p && l12);
    m_connContent->setVisible(p && !m && l12);
    m_connCB->setVisible(p && m && l12);
    const Device &d = *m_device;
    const int type = d[1].toInt();
    // The mesh satellite is recognised by the name in property 0, while the other two are
    // recognised by type code.
    if (type == kRouter || type == kRepeater || d[0].toString() == QLatin1String(devicetypes[58])) {
        m_spareLabel->hide();
        m_spareContent->hide();
    }
    if (m_cloudStatus) {
        m_qosLabel->hide();
        m_qosContent->hide();
    }
    m_qosCB->hide();
    m_modifyBtn->hide();
    if (m_linkRateExtra)
        m_linkRateExtra->hide();
}

// Hands out pair k of the pool, adding one when k equals its size. Callers must count up from 0
// without gaps: a larger k would append a pair that ends up at a lower position than asked for.
QPair<QLabel *, QLabel *> DeviceDetailView::getLabelPair(int k)
{
    if (k < m_pairs.size()) {
        QPair<QLabel *, QLabel *> pair = m_pairs.at(k);
        pair.first->show();
        pair.second->show();
        // A pooled label may have served as a link row for the previous device, so its interaction
        // flags, link handling and text format are reset.
        pair.second->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        pair.second->setOpenExternalLinks(false);
        pair.second->setTextFormat(Qt::PlainText);
        return pair;
    }
    QPair<QLabel *, QLabel *> pair(newRowLabel(QStringLiteral("pairLabel%1").arg(k)),
                                   newContentLabel(QStringLiteral("pairContent%1").arg(k)));
    pair.first->show();
    pair.second->show();
    m_pairs.append(pair);
    return pair;
}

void DeviceDetailView::setContent(QLabel *label, int property, int type)
{
    const Device &d = *m_device;
    QString c = d.getDetailPropertyContent(property);
    // Property 6 is a link candidate for types whose address is worth opening; property 18 is one
    // for every type.
    const bool linkRow = (property == 6 && d.deviceIpShouldLink(type)) || property == 18;
    if (linkRow && !c.isEmpty()) {
        // A link only to a web address or to a plain IPv4 address: anything
        // else from the engine or a peer (file:, smb:, ...) stays text.
        QString target;
        // With the cloud status set, no target is chosen and the value appears as selectable plain
        // text.
        if (!m_cloudStatus) {
            if (startsWithWebScheme(c))
                target = c;
            else if (QUtils::isStrictIPv4(c))
                target = QStringLiteral("http://") + c;
        }
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                       Qt::LinksAccessibleByKeyboard);
        label->setOpenExternalLinks(true);
        if (!target.isEmpty()) {
            label->setTextFormat(Qt::RichText);
            label->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), c.toHtmlEscaped()));
            return;
        }
        label->setTextFormat(Qt::PlainText);
        label->setText(c);
        return;
    }
    // Empty values of link rows arrive here too, since the branch above requires text.
    if (c.isEmpty())
        c = (type == kWindowsPc && property == 7) ? QStringLiteral("Windows") : QStringLiteral("N/A");
    label->setTextFormat(Qt::PlainText);
    label->setText(c);
}

// Lays the device out as the given type, which may be a mere preview from the selector: the record
// is not changed. fillEditor is false when the user may have typed a name that has to survive the
// pass.
void DeviceDetailView::layoutUi(int type, bool fillEditor)
{
    m_layoutType = type;
    const Device &d = *m_device;
    m_properties = d.getDetailPropertyList(type);
    // Removed before the loop so that grid rows stay consecutive and no generic label pair is
    // spent on it.
    m_properties.removeOne(kQoS);
    // Worked out again because the selector and language changes enter here without passing
    // through prepareShowUi.
    m_peer = !d[9].toBool() && !d[8].toBool();
    prepareLayouts();
    prepareUiElementsVisiblity();

    // i counts grid rows and k counts pool pairs, and they drift apart at rows with widgets of
    // their own. For a peer whose list is 0, 1, 12, 6, 11, property 6 sits in grid row 3 and takes
    // pair 0.
    int k = 0;
    for (int i = 0; i < m_properties.size(); ++i) {
        const int p = m_properties.at(i);
        if (m_peer && p == 0) {
            m_grid->addWidget(m_nameLabel, i, 0);
            QString name = d[2].toString();
            if (name.isEmpty())
                name = d[0].toString();
            if (fillEditor)
                m_nameEdit->setText(name);
            QString shown = name;
            if (shown.isEmpty())
                shown = d[6].toString();
            if (shown.isEmpty())
                shown = QStringLiteral("N/A");
            m_nameContent->setText(shown);
            m_grid->addLayout(m_nameRow, i, 1);
        } else if (m_peer && p == 1) {
            m_grid->addWidget(m_typeLabel, i, 0);
            // Taken from the selector and not from the record, so a newly picked type shows at
            // once.
            m_typeContent->setText(m_typeCB->currentText());
            m_grid->addLayout(m_typeRow, i, 1);
        } else if (m_peer && p == 12) {
            m_grid->addWidget(m_connLabel, i, 0);
            m_grid->addLayout(m_connRow, i, 1);
        } else {
            const QPair<QLabel *, QLabel *> pair = getLabelPair(k);
            m_grid->addWidget(pair.first, i, 0);
            setContent(pair.second, p, type);
            if (p == 20) {
                // Created at the first link rate row and reused from then on; visibility is reset
                // by each pass.
                if (!m_linkRateExtra) {
                    m_linkRateExtra = new QLabel(m_content);
                    m_linkRateExtra->setObjectName(QStringLiteral("linkRateExtra"));
                    m_linkRateExtra->setTextFormat(Qt::PlainText);
                    m_linkRateExtra->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                                             Qt::LinksAccessibleByKeyboard);
                    m_linkRateExtra->setOpenExternalLinks(true);
                }
                m_linkRateExtra->show();
                m_linkRateRow->addWidget(pair.second);
                m_linkRateRow->addWidget(m_linkRateExtra);
                m_grid->addLayout(m_linkRateRow, i, 1);
            } else {
                m_grid->addWidget(pair.second, i, 1);
            }
            ++k;
        }
    }
    m_grid->addWidget(m_spareLabel, m_properties.size() + 1, 0);
    // k now equals the number of pairs in use. Pairs left from a device with more rows are in no
    // layout any more and would float over the grid if they stayed visible.
    verifyLabelPairVisiblity(k);
    updateTitleAndLogo(type);
    retranslateUi();
}

void DeviceDetailView::verifyLabelPairVisiblity(int from)
{
    for (int i = from; i < m_pairs.size(); ++i) {
        m_pairs.at(i).first->hide();
        m_pairs.at(i).second->hide();
    }
}

void DeviceDetailView::updateTitleAndLogo(int type)
{
    const Device &d = *m_device;
    // A device reported as a repeater keeps the repeater's picture whatever type is being
    // previewed.
    const int t = d[1].toInt() == kRepeater ? kRepeater : type;
    QString path;
    if (t == kRouter) {
        QString model = d[23].toString();
        if (model.isEmpty())
            model = d[16].toString();
        // The receiver writes the path through the pointer before emit returns. A queued
        // connection would write to a dead local variable after this method has ended.
        emit requestRouterImagePath(model, kDetailsRole, &path);
    } else if (t == kPowerline) {
        path = getPLDevTypeImagePath(d[0].toString(), kDetailsRole, QStringLiteral("png"));
    } else if (t == kRepeater) {
        emit requestRouterImagePath(d[0].toString(), kDetailsRole, &path);
    }
    // Reached when no receiver answered or no special picture exists; the local host then has its
    // own picture and other devices take that of their type.
    if (path.isEmpty()) {
        if (d[8].toBool())
            path = getLocalHostImagePath(kDetailsRole, QStringLiteral("png"));
        else
            path = getDeviceTypeImagePath(t, kDetailsRole, QStringLiteral("png"));
    }
    qDebug() << "---imagePath2:" << path;
    emit requestDisplayNewLogo(QPixmap(path));
    // The title prefers the address to the name in property 0, whereas the name row tries property
    // 0 before the address.
    QString title = d[2].toString();
    if (title.isEmpty())
        title = d[6].toString();
    if (title.isEmpty())
        title = d[0].toString();
    emit requestDisplayNewTitle(title);
}

// Must leave out the same properties that layoutUi gives their own widgets. retranslateUi pairs
// entry k of this list with pool pair k, so a difference would put labels beside the wrong values.
QList<int> DeviceDetailView::genericRows() const
{
    QList<int> rows;
    for (int p : m_properties) {
        if (p == kQoS)
            continue;
        if (m_peer && (p == 0 || p == 1 || p == 12))
            continue;
        rows << p;
    }
    return rows;
}

void DeviceDetailView::retranslateUi()
{
    m_modifyBtn->setText(m_modifyMode ? tr("Apply") : tr("Modify"));
    m_closeBtn->setText(tr("Close"));
    const Device &d = *m_device;
    if (m_properties.contains(0))
        m_nameLabel->setText(d.getDetailPropertyLabel(0));
    if (m_properties.contains(1))
        m_typeLabel->setText(d.getDetailPropertyLabel(1));
    if (m_properties.contains(12))
        m_connLabel->setText(tr("Connection:"));
    const QList<int> rows = genericRows();
    for (int k = 0; k < rows.size() && k < m_pairs.size(); ++k) {
        const int p = rows.at(k);
        QString label;
        // The device's label table ends before 33 and 34, so these two are named here.
        if (p == 33)
            label = QStringLiteral("SSID(2.4G):");
        else if (p == 34)
            label = QStringLiteral("SSID(5G):");
        else
            label = d.getDetailPropertyLabel(p);
        m_pairs.at(k).first->setText(label);
    }
    // DEVICE_TYPE_COUNT stands for no type set, and then title and picture are left as they are.
    if (m_layoutType != DEVICE_TYPE_COUNT)
        updateTitleAndLogo(m_layoutType);
}

void DeviceDetailView::btnClicked()
{
    QObject *from = sender();
    if (from == m_modifyBtn && m_peer) {
        if (m_modifyMode) {
            // The first click on this button opens the editors and the second takes over their
            // contents. The result is computed before the emit, which passes on the already
            // updated device.
            const bool changed = verifyModify();
            emit viewDetailsOver(*m_device, changed);
            return;
        }
        m_modifyMode = true;
        const QList<int> list = m_device->getDetailPropertyList(m_device->parseType());
        const bool l0 = list.contains(0);
        const bool l1 = list.contains(1);
        const bool l12 = list.contains(12);
        // For each field exactly one of text and editor is shown; a field missing from the list
        // gets no editor.
        m_nameContent->setVisible(!l0);
        m_nameEdit->setVisible(l0);
        m_typeContent->setVisible(!l1);
        m_typeCB->setVisible(l1);
        m_connContent->setVisible(!l12);
        m_connCB->setVisible(l12);
        retranslateUi();
        return;
    }
    if (from == m_spareBtnA) {
        // Property 11 is tested as a boolean: a string counts as true unless it is empty, "0" or
        // "false".
        if (!(*m_device)[11].toBool()) {
            m_spareBtnA->setEnabled(false);
            return;
        }
        emit viewDetailsOver(*m_device, false);
        return;
    }
    // The receiver may delete this view: nothing of it is used afterwards.
    emit viewDetailsOver(*m_device, false);
}

bool DeviceDetailView::verifyModify()
{
    Device &d = *m_device;
    bool changed = false;
    // Uses the same fallback as the name row, property 2 and then 0. With 2 empty and 0 = "node1",
    // an untouched editor holds "node1" and does not count as a change.
    QString old = d[2].toString();
    if (old.isEmpty())
        old = d[0].toString();
    if (m_nameEdit->text() != old) {
        d[2] = m_nameEdit->text();
        m_nameContent->setText(m_nameEdit->text());
        changed = true;
    }
    const int t = d.parseType();
    const int v = m_typeCB->currentData().toInt();
    // A repeater's type cannot be changed by the user. For others the choice goes to property 3,
    // so the reported type in property 1 is kept.
    if (t != kRepeater && t != v) {
        d[3] = v;
        m_typeContent->setText(d.getDetailPropertyContent(3));
        changed = true;
    }
    const int wired = m_connCB->currentData().toInt();
    // An unset property 4 reads as 2, the same as "auto", so leaving the selector at "auto" is no
    // change.
    if (d.parseWiredInCB() != wired) {
        d[4] = wired;
        changed = true;
    }
    // The QoS selector is never loaded from the record and never shown, so it
    // takes no part in the check.
    return changed;
}

void DeviceDetailView::currentIndexChanged(int index)
{
    if (index == -1)
        return;
    // Redraws the rows for the chosen type while keeping the typed name. The choice reaches the
    // record only in verifyModify.
    layoutUi(m_typeCB->itemData(index).toInt(), false);
}

void DeviceDetailView::lpcIndexChanged(int index)
{
    m_lpcIndex = index;
}

void DeviceDetailView::onMenuTriggered(QAction *action)
{
    Q_UNUSED(action)
}

// Closing the window reports no change, so edits that were not applied are dropped.
void DeviceDetailView::closeEvent(QCloseEvent *event)
{
    event->accept();
    emit viewDetailsOver(*m_device, false);
}

void DeviceDetailView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The selectors come first because layoutUi copies the current selector text into the type
        // row.
        retranslateDeviceTypesList();
        retranslateConnectionTypeList();
        // The rows' contents (the role among them) are written by the layout
        // pass; a shown device is laid out again in the new language.
        if (m_layoutType != DEVICE_TYPE_COUNT)
            layoutUi(m_layoutType, false);
        // Needed when no device is laid out yet, since the button texts must still follow the
        // language.
        retranslateUi();
    }
    QFrame::changeEvent(event);
}

// Just stores the flag: links and rows follow it at the next layout pass.
void DeviceDetailView::SetCloudStatus(bool status)
{
    m_cloudStatus = status;
}

// Finds the shown device again by property 5 and takes over the first match by value. The list's
// objects are only read, so the caller keeps them. Showing the new record also ends modify mode
// and refills the name editor.
void DeviceDetailView::onNewData(const QList<Device *> &data)
{
    for (const Device *device : data) {
        if (device && (*device)[5].toString() == (*m_device)[5].toString()) {
            *m_device = *device;
            prepareShowUi();
            return;
        }
    }
}

void DeviceDetailView::excuteViewDetailsOver(bool modified)
{
    emit viewDetailsOver(*m_device, modified);
}

void DeviceDetailView::SetSendClipboardEnable(bool bClipboardHaveContent)
{
    m_clipboard = bClipboardHaveContent;
}

void DeviceDetailView::onModifyDeviceInfoReturn(int code, bool ok, QStringList values)
{
    Q_UNUSED(code)
    Q_UNUSED(ok)
    Q_UNUSED(values)
}

// Ends a wait: the timer is stopped so that it fires just once, and the view accepts input again.
// The signal comes last because its receiver may delete the view.
void DeviceDetailView::onRefreshTimeOut()
{
    if (m_indicator->isAnimated())
        m_indicator->stopAnimation();
    m_refreshTimer.stop();
    setEnabled(true);
    emit viewDetailsOver(*m_device, m_result);
}

void DeviceDetailView::slot_modifyLpcLevelFinish()
{
    onRefreshTimeOut();
}

// Asks the receiver of the signal with the same name for a text and falls back to the given one
// when the answer is empty. The pointer to a local variable requires a direct connection.
QString DeviceDetailView::translateText(int idx, const QString &text)
{
    QString result;
    emit translateText(idx, &result);
    return result.isEmpty() ? text : result;
}

void DeviceDetailView::releasePairList()
{
    // A deleted label takes itself out of its layout. The list must be cleared afterwards, or
    // getLabelPair would hand out dangling pointers; the next layout pass builds the pool anew
    // from 0.
    for (const QPair<QLabel *, QLabel *> &pair : qAsConst(m_pairs)) {
        delete pair.first;
        delete pair.second;
    }
    m_pairs.clear();
}
