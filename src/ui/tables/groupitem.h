#ifndef GROUPITEM_H
#define GROUPITEM_H

#include <QJsonObject>
#include <QPushButton>

class QFont;

namespace Ui {
class GroupItem;
}

// One tile of the group list: the group's name, its member count, sites and
// terminals online and offline, whether this machine is connected to it and
// whether it is the signed-in account's own. A click is the button's clicked().
class GroupItem : public QPushButton
{
    Q_OBJECT
public:
    explicit GroupItem(QWidget *parent = nullptr);
    ~GroupItem() override;

    // Fills the tile from one group object of the cloud's list (merged with
    // the engine's state); userName is the signed-in account.
    void setGroupData(const QString &userName, const QJsonObject &group);
    QJsonObject getGroupData() const;

    // The text elided at its right end to fit width pixels in the font, or the
    // text itself when it fits.
    static QString geteElidedText(QFont font, QString text, int width);

protected:
    bool event(QEvent *e) override;

private:
    void setCountTexts();
    // The name as it fits the title's room in its largest (hovered) size,
    // the same text hovered or not; the tool tip holds a shortened name whole.
    void setTitleText();
    int titleRoom() const;

    Ui::GroupItem *ui;
    QJsonObject groupData;
    int siteOnline = 0;
    int siteOffline = 0;
    int terminalOnline = 0;
    int terminalOffline = 0;
    int memberCount = 0;
    int clientStatus = 0;
};

#endif // GROUPITEM_H
