// The members page's user table: rows, owner marker, device counts, dates,
// and the table's look and sorting.
#include "ui/tables/groupusertable.h"

#include <QHeaderView>
#include <QJsonArray>
#include <QTableWidget>
#include <QtTest>

namespace {

QJsonObject user(const QString &id, const QString &name, const QString &joined)
{
    return QJsonObject{{"userId", id}, {"displayName", name}, {"joinDateTime", joined}};
}

QJsonObject fixtureGroup()
{
    QJsonArray users;
    users << user("carol@example.com", "Carol", "2021-03-04 12:30:45")
          << user("alice@example.com", "Alice", "2021-03-04")
          << user("bob@example.com", "Bob", "2020-01-02T03:04:05.678Z") << QJsonObject{{"userId", "dave@example.com"}};
    QJsonArray members;
    members << QJsonObject{{"userId", "alice@example.com"}} << QJsonObject{{"userId", "carol@example.com"}}
            << QJsonObject{{"userId", "alice@example.com"}} << QJsonObject{{"userId", "Alice@example.com"}}
            << QJsonObject{{"ip", "10.1.0.9"}};
    return QJsonObject{{"userId", "alice@example.com"}, {"users", users}, {"members", members}};
}

QStringList column(const QTableWidget &table, int c)
{
    QStringList texts;
    for (int r = 0; r < table.rowCount(); ++r)
        texts << table.item(r, c)->text();
    return texts;
}

} // namespace

class TestGroupUserTable : public QObject
{
    Q_OBJECT
private slots:
    void rows()
    {
        const QList<QStringList> rows = GroupUserTable::rows(fixtureGroup());
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.at(0), (QStringList{"carol@example.com", "Carol", "1", "2021-03-04 12:30"}));
        // The owner is marked; the device count compares exactly, case included.
        QCOMPARE(rows.at(1), (QStringList{"alice@example.com *", "Alice", "2", "2021-03-04"}));
        QCOMPARE(rows.at(2), (QStringList{"bob@example.com", "Bob", "0", "2020-01-02T03:04"}));
        QCOMPARE(rows.at(3), (QStringList{"dave@example.com", "", "0", ""}));
    }

    void emptyOrMalformedGroup_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("users not an array") << QByteArray(R"({"users":"x","members":7})");
        QTest::newRow("user not an object") << QByteArray(R"({"users":[5],"userId":""})");
    }

    void emptyOrMalformedGroup()
    {
        QFETCH(QByteArray, json);
        const QJsonObject group = QJsonDocument::fromJson(json).object();
        const auto rows = GroupUserTable::rows(group);
        QVERIFY(rows.size() <= 1);
        if (rows.size() == 1) // an empty account name equals the empty owner
            QCOMPARE(rows.first(), (QStringList{" *", "", "0", ""}));
    }

    void tableLookAndFill()
    {
        QTableWidget table;
        GroupUserTable::init(&table);
        GroupUserTable::init(&table); // again, as on a language change
        QCOMPARE(table.columnCount(), 4);
        QStringList headers;
        for (int c = 0; c < 4; ++c)
            headers << table.horizontalHeaderItem(c)->text();
        QCOMPARE(headers, (QStringList{" Username", "Alias", "Number of devices", "Join Date"}));
        QCOMPARE(table.columnWidth(0), 160);
        QCOMPARE(table.columnWidth(1), 150);
        QCOMPARE(table.columnWidth(2), 130);
        QCOMPARE(table.columnWidth(3), 270);
        QCOMPARE(table.horizontalHeader()->height(), 30);
        QVERIFY(!table.horizontalHeader()->highlightSections());
        QCOMPARE(table.editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(!table.isSortingEnabled());

        GroupUserTable::fill(&table, fixtureGroup());
        QCOMPARE(table.rowCount(), 4);
        QCOMPARE(column(table, 0),
                 (QStringList{"carol@example.com", "alice@example.com *", "bob@example.com", "dave@example.com"}));
        QCOMPARE(column(table, 2), (QStringList{"1", "2", "0", "0"}));
        for (int r = 0; r < 4; ++r) {
            QCOMPARE(table.rowHeight(r), 27);
            for (int c = 0; c < 4; ++c)
                QCOMPARE(Qt::Alignment(table.item(r, c)->textAlignment()), Qt::Alignment(Qt::AlignCenter));
        }

        // Refilling replaces every row.
        QJsonObject smaller = fixtureGroup();
        smaller.insert("users", QJsonArray{user("bob@example.com", "Bob", "2020-01-02")});
        GroupUserTable::fill(&table, smaller);
        QCOMPARE(table.rowCount(), 1);
        QCOMPARE(column(table, 1), QStringList{"Bob"});
    }

    void headerClickSorts()
    {
        QTableWidget table;
        GroupUserTable::init(&table);
        GroupUserTable::init(&table);
        GroupUserTable::fill(&table, fixtureGroup());
        table.resize(800, 300);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QHeaderView *header = table.horizontalHeader();
        QSignalSpy clicked(header, &QHeaderView::sectionClicked);
        const QPoint inAlias(header->sectionViewportPosition(1) + 20, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, inAlias);
        QCOMPARE(clicked.size(), 1);
        const QStringList sorted = column(table, 1);
        QStringList ascending = sorted;
        std::sort(ascending.begin(), ascending.end());
        QStringList descending = ascending;
        std::reverse(descending.begin(), descending.end());
        QVERIFY2(sorted == ascending || sorted == descending, qPrintable(sorted.join(',')));
        QVERIFY(sorted != (QStringList{"Carol", "Alice", "Bob", ""}));
    }
};

QTEST_MAIN(TestGroupUserTable)
#include "tst_groupusertable.moc"
