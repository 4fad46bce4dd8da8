#ifndef RECENTLYLOGINITEM_H
#define RECENTLYLOGINITEM_H

#include <QFrame>

class Ui_RecentlyLoginItem;

// One row of the recent-logins list: the device's icon, its name and where
// and when the login happened.
class RecentlyLoginItem : public QFrame
{
    Q_OBJECT
public:
    explicit RecentlyLoginItem(QWidget *parent = nullptr);
    ~RecentlyLoginItem() override;

    // The picture for the cloud's member type: 1 Android phone, 2 iPhone,
    // 4 MacBook, anything else a Windows PC.
    void setIco(const int &type);
    void setTitleAndContent(const QString &title, const QString &content);

    static QString iconFor(int type);

private:
    Ui_RecentlyLoginItem *ui = nullptr;
};

#endif // RECENTLYLOGINITEM_H
