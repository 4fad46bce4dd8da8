/*
 * Shows one login as an icon, a title and a content line; the caller supplies finished texts and a
 * type number that iconFor maps to a picture.
 */
#include "ui/dialogs/recentlyloginitem.h"

#include "ui_recentlyloginitem.h"

RecentlyLoginItem::RecentlyLoginItem(QWidget *parent) : QFrame(parent), ui(new Ui_RecentlyLoginItem)
{
    ui->setupUi(this);
}

RecentlyLoginItem::~RecentlyLoginItem()
{
    delete ui;
}

QString RecentlyLoginItem::iconFor(int type)
{
    switch (type) {
    case 1:
        return QStringLiteral(":/device/AndroidPhone.png");
    case 2:
        return QStringLiteral(":/device/iPhone.png");
    case 4:
        return QStringLiteral(":/device/MacBook.png");
    // Also taken for 3 and for 0, which the dialog passes when an entry has no type.
    default:
        return QStringLiteral(":/device/WindowsPC.png");
    }
}

void RecentlyLoginItem::setIco(const int &type)
{
    // A border image is stretched to the label's size, whatever the picture's own.
    ui->lab_ico->setStyleSheet(QStringLiteral("border-image: url(%1);").arg(iconFor(type)));
}

void RecentlyLoginItem::setTitleAndContent(const QString &title, const QString &content)
{
    ui->lab_title->setText(title);
    ui->lab_content->setText(content);
}
