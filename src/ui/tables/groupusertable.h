#ifndef GROUPUSERTABLE_H
#define GROUPUSERTABLE_H

#include <QJsonObject>
#include <QList>
#include <QStringList>

class QTableWidget;

// The members page's table of the open group's user accounts: account name
// (the group owner's marked with " *"), display name, how many of the
// group's devices the account has, and the join date to the minute.
class GroupUserTable
{
public:
    // The cells of each row, in the group's "users" order.
    static QList<QStringList> rows(const QJsonObject &group);

    // Headers, widths and behaviour; safe to run again on a language change.
    static void init(QTableWidget *table);
    // Replaces every row with those of group.
    static void fill(QTableWidget *table, const QJsonObject &group);

    static const char *const kOwnMarker; // " *"
};

#endif // GROUPUSERTABLE_H
