/*
 * Lists a group's accounts in a table widget, one row for each entry of the "users" array. rows()
 * turns the JSON into plain strings without touching a widget, and fill() puts those strings into
 * table items. init() has to run before fill(), because it creates the columns the cells go into.
 */
#include "ui/tables/groupusertable.h"

#include "ui/tables/elidedcelltips.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QJsonArray>
#include <QTableWidget>

// Here the marker stands at the group owner's name, whoever is signed in.
const char *const GroupUserTable::kOwnMarker = " *";

namespace {
// One width for each header in init, in the same order. The loop there runs over the headers, so a
// further header needs a further width here.
const int kWidths[] = {160, 150, 130, 270};
}

QList<QStringList> GroupUserTable::rows(const QJsonObject &group)
{
    const QJsonArray users = group.value(QStringLiteral("users")).toArray();
    const QString owner = group.value(QStringLiteral("userId")).toString();
    const QJsonArray members = group.value(QStringLiteral("members")).toArray();

    QList<QStringList> result;
    for (const QJsonValue &value : users) {
        const QJsonObject user = value.toObject();
        const QString userId = user.value(QStringLiteral("userId")).toString();
        int devices = 0;
        // The members array holds devices, and each one with this userId counts. An account
        // without devices still gets its row, with 0. All members are scanned for each user, so 50
        // users and 200 devices take 10000 comparisons.
        for (const QJsonValue &member : members) {
            if (member.toObject().value(QStringLiteral("userId")).toString() == userId)
                ++devices;
        }
        // Sixteen characters of a text like "yyyy-MM-dd hh:mm:ss" reach to the end of the minutes:
        // 10 for the date, 1 between, 5 for the time.
        result.append({userId == owner ? userId + QLatin1String(kOwnMarker) : userId,
                       user.value(QStringLiteral("displayName")).toString(), QString::number(devices),
                       user.value(QStringLiteral("joinDateTime")).toString().left(16)});
    }
    return result;
}

// A second run sets the same values again and adds nothing: Qt::UniqueConnection refuses a second
// connection for header clicks, and ElidedCellTips::install skips a table it has already served.
void GroupUserTable::init(QTableWidget *table)
{
    const QStringList headers = {QCoreApplication::translate("MainWindow", " Username"),
                                 QCoreApplication::translate("MainWindow", "Alias"),
                                 QCoreApplication::translate("MainWindow", "Number of devices"),
                                 QCoreApplication::translate("MainWindow", "Join Date")};
    table->setColumnCount(headers.size());
    table->setHorizontalHeaderLabels(headers);
    QHeaderView *header = table->horizontalHeader();
    // Sorting follows a click on a header; the table itself keeps sorting
    // off, or filling the cells row by row would reorder them on the way.
    QObject::connect(header, SIGNAL(sectionClicked(int)), table, SLOT(sortByColumn(int)), Qt::UniqueConnection);
    header->setFixedHeight(30);
    header->setStyleSheet(
        QStringLiteral("QHeaderView::section{background-color:transparent;font:14px;font-weight:bold;color:#8829c1;}"));
    header->setHighlightSections(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int i = 0; i < headers.size(); ++i)
        table->setColumnWidth(i, kWidths[i]);
    ElidedCellTips::install(table);
}

void GroupUserTable::fill(QTableWidget *table, const QJsonObject &group)
{
    const QList<QStringList> cells = rows(group);
    // Surplus rows are deleted here with their items. In the rows that stay, setItem deletes the
    // old item and takes ownership of the new one.
    table->setRowCount(cells.size());
    for (int row = 0; row < cells.size(); ++row) {
        for (int column = 0; column < cells.at(row).size(); ++column) {
            auto *item = new QTableWidgetItem(cells.at(row).at(column));
            item->setTextAlignment(Qt::AlignCenter);
            table->setItem(row, column, item);
        }
        table->setRowHeight(row, 27);
    }
}
