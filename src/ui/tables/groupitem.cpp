/*
 * Shows one group as a clickable tile filled from a JSON object. setGroupData keeps the object and
 * takes the counts, icons and title from it, and setTitleText shortens the name to the room
 * titleRoom computes. The counts are also kept as numbers, so that event() can write their texts
 * again in a new language. The same handler swaps the labels' style sheets as the pointer enters
 * and leaves.
 */
#include "ui/tables/groupitem.h"

#include "ui_groupitem.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLayout>

namespace {
// The title's size under the mouse, as kTitleHoverStyle gives it.
const int kTitleHoverPixels = 17;
// Each label has a normal style and one that is 1 or 2 pixels larger under the mouse. A new
// hovered title size has to go into kTitleHoverPixels too, or names are measured in the wrong
// size.
const char kTitleStyle[] = "font:bold 15px;color:#8728C0;";
const char kTitleHoverStyle[] = "font:bold 17px;color:#8728C0;";
const char kCountStyle[] = "font:11px;";
const char kCountHoverStyle[] = "font:12px;";
const char kMembersStyle[] = "font:10px;";
const char kMembersHoverStyle[] = "font:11px;";
} // namespace

GroupItem::GroupItem(QWidget *parent) : QPushButton(parent), ui(new Ui::GroupItem)
{
    ui->setupUi(this);
    // The tile takes no keyboard focus, by Tab or by click; mouse clicks still reach it.
    setFocusPolicy(Qt::NoFocus);
    setFlat(true);
    setMouseTracking(true);
}

GroupItem::~GroupItem()
{
    // Frees only the struct of pointers; the widgets it points to are children of the tile and go
    // with it.
    delete ui;
}

QString GroupItem::geteElidedText(QFont font, QString text, int width)
{
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) > width)
        return metrics.elidedText(text, Qt::ElideRight, width);
    return text;
}

void GroupItem::setGroupData(const QString &userName, const QJsonObject &group)
{
    groupData = group;
    setTitleText();

    siteOnline = siteOffline = terminalOnline = terminalOffline = 0;
    memberCount = group.value(QLatin1String("userCountOfGroup")).toInt();
    // A missing key reads as 0, which shows the tile as disconnected.
    clientStatus = group.value(QLatin1String("clientStatus")).toInt();

    if (clientStatus == 3) {
        ui->lab_ico->setStyleSheet(QStringLiteral("border-image: url(:/connected_group.png);"));
    } else {
        ui->lab_status->clear();
        ui->lab_ico->setStyleSheet(QStringLiteral("border-image: url(:/disconnected_group.png);"));
    }

    // The else branch matters when a tile is filled again: it takes the picture off once the group
    // belongs to another account.
    if (group.value(QLatin1String("userId")).toString() == userName)
        ui->member_ico->setStyleSheet(QStringLiteral("border-image: url(:/avatar.png);"));
    else
        ui->member_ico->setStyleSheet(QString());

    siteOnline = group.value(QLatin1String("siteOnlineCount")).toInt();
    // The object gives online and total, so offline is the difference: 5 in total with 3 online
    // leaves 2. qMax holds it at 0 when the total is missing or smaller than the online count.
    siteOffline = qMax(0, group.value(QLatin1String("siteTotalCount")).toInt() - siteOnline);
    terminalOnline = group.value(QLatin1String("terminalOnlineCount")).toInt();
    terminalOffline = qMax(0, group.value(QLatin1String("terminalTotalCount")).toInt() - terminalOnline);
    setCountTexts();
}

int GroupItem::titleRoom() const
{
    // The tile is of fixed size, so the title's room follows from the form's
    // margins alone, laid out or not.
    const QMargins tile = layout()->contentsMargins();
    const QMargins column = ui->verticalLayout_3->contentsMargins();
    // For instance, a tile 300 wide with side margins of 10, an icon of 60, a spacing of 6 and
    // column margins of 4 leaves 300 - 20 - 60 - 6 - 8 = 206 pixels.
    return width() - tile.left() - tile.right() - ui->lab_ico->maximumWidth() - ui->horizontalLayout->spacing() -
           column.left() - column.right();
}

void GroupItem::setTitleText()
{
    const QString name = groupData.value(QLatin1String("groupName")).toString();
    // Measured in the hovered size, whatever the pointer does now: the name
    // shown never changes under the mouse and never outgrows its room.
    QFont hovered = ui->lab_itemTitle->font();
    hovered.setBold(true);
    hovered.setPixelSize(kTitleHoverPixels);
    const QString shown = geteElidedText(hovered, name, titleRoom());
    ui->lab_itemTitle->setText(shown);
    // The empty text also clears the tip left by an earlier, longer name.
    setToolTip(shown == name ? QString() : name);
}

QJsonObject GroupItem::getGroupData() const
{
    return groupData;
}

void GroupItem::setCountTexts()
{
    ui->lab_routerNumber->setText(tr("%1 online, %2 offline").arg(siteOnline).arg(siteOffline));
    ui->lab_clientNumber->setText(tr("%1 online, %2 offline").arg(terminalOnline).arg(terminalOffline));
    ui->lab_members->setText(tr("Members:%1").arg(memberCount));
}

bool GroupItem::event(QEvent *e)
{
    // A press puts the normal sizes back just as leaving does, and they stay until the pointer
    // enters again.
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::Leave:
        ui->lab_itemTitle->setStyleSheet(QLatin1String(kTitleStyle));
        ui->lab_routerNumber->setStyleSheet(QLatin1String(kCountStyle));
        ui->lab_clientNumber->setStyleSheet(QLatin1String(kCountStyle));
        ui->lab_members->setStyleSheet(QLatin1String(kMembersStyle));
        break;
    case QEvent::Enter:
        ui->lab_itemTitle->setStyleSheet(QLatin1String(kTitleHoverStyle));
        ui->lab_routerNumber->setStyleSheet(QLatin1String(kCountHoverStyle));
        ui->lab_clientNumber->setStyleSheet(QLatin1String(kCountHoverStyle));
        ui->lab_members->setStyleSheet(QLatin1String(kMembersHoverStyle));
        break;
    case QEvent::LanguageChange:
        // retranslateUi can put the form's own texts back into the labels, so the counts are
        // written after it.
        ui->retranslateUi(this);
        setCountTexts();
        break;
    default:
        break;
    }
    // The widget base still hands presses and releases to the button's own
    // handlers, so clicked() comes as for any push button.
    return QWidget::event(e);
}
