// The daemon's process checks where there is no /proc: the reading of what
// ps prints for one process and for all of them, against outputs as ps
// writes them (odd ones included), and one real run of /bin/ps.
#include "pscheck.h"

#include <QtTest>

#include <unistd.h>

// Fixed text goes through PsCheck's parsers and the fields that come back are compared; the last
// slot then holds live results against this process's own ids. Qt Test calls a slot once for each
// row of the _data slot named after it, so the columns are the only link between the two. An Owner
// from parseOwner is also what runs() judges, so the runs rows exercise the parser again. The
// slots share no state and need no order among themselves.
class TestPsCheck : public QObject
{
    Q_OBJECT

private slots:
    // Rejected rows all expect the same result: ok false, both users -1 and an empty comm. A line
    // that goes wrong late, such as "0 staff ...", must therefore not leave its first number
    // behind in uid.
    void parseOwner_data()
    {
        // Column types must match both the values streamed into a row and the QFETCH types. That
        // is why the numbers carry LL: a plain 0 would be an int, not a qlonglong.
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qlonglong>("uid");
        QTest::addColumn<qlonglong>("ruid");
        QTest::addColumn<QByteArray>("comm");
        const QByteArray daemon = "/Applications/Zelqnet.app/Contents/MacOS/ZelqDaemon";
        QTest::newRow("root's daemon") << "    0     0 " + daemon + "\n" << true << 0LL << 0LL << daemon;
        QTest::newRow("no newline at the end") << "0 0 " + daemon << true << 0LL << 0LL << daemon;
        QTest::newRow("extra blanks and tabs") << " \t 0   \t 0    " + daemon + "   \n\n"
                                               << true << 0LL << 0LL << daemon;
        // Tells the two fields apart: the first number is the effective user (0), the second the
        // real one (501). A swap would pass in the rows where both are equal.
        QTest::newRow("set-uid: effective root, real user") << "    0   501 " + daemon + "\n"
                                                            << true << 0LL << 501LL << daemon;
        // 4294967294 is 2^32 - 2, too large for a signed 32-bit integer, so the ids need a wider
        // type. The explicit QByteArray matters too: Qt Test stores a bare string literal as a
        // QString, which would not fit the column.
        QTest::newRow("nobody as ps prints it") << QByteArray("4294967294 4294967294 /usr/bin/true\n") << true
                                                << 4294967294LL << 4294967294LL << QByteArray("/usr/bin/true");
        // Only the blanks around the two numbers separate fields; everything after them is the
        // path, inner blanks included.
        QTest::newRow("blanks in the path")
            << QByteArray("  0  0 /Applications/Zelq net.app/Contents/MacOS/zelqd\n") << true << 0LL << 0LL
            << QByteArray("/Applications/Zelq net.app/Contents/MacOS/zelqd");
        // The parser takes a cut name as it stands; turning it down is left to runs().
        QTest::newRow("truncated comm") << QByteArray("    0     0 ZelqDaemo\n") << true << 0LL << 0LL
                                        << QByteArray("ZelqDaemo");
        QTest::newRow("empty: the process is gone") << QByteArray() << false << -1LL << -1LL << QByteArray();
        QTest::newRow("blank lines only") << QByteArray("  \n\n") << false << -1LL << -1LL << QByteArray();
        QTest::newRow("uid is a name") << "root 0 " + daemon + "\n" << false << -1LL << -1LL << QByteArray();
        QTest::newRow("ruid is a name") << "0 staff " + daemon + "\n" << false << -1LL << -1LL << QByteArray();
        // The sign is refused here, though the same id in unsigned form is accepted above.
        QTest::newRow("negative uid") << "-2 -2 " + daemon + "\n" << false << -1LL << -1LL << QByteArray();
        QTest::newRow("digits run into letters") << "0x0 0 " + daemon + "\n" << false << -1LL << -1LL << QByteArray();
        // The second number runs straight into the slash ("0 0/Applications..."); a number must be
        // followed by a blank to count.
        QTest::newRow("no blank before the path") << "0 0" + daemon + "\n" << false << -1LL << -1LL << QByteArray();
        QTest::newRow("no comm") << QByteArray("    0     0   \n") << false << -1LL << -1LL << QByteArray();
        QTest::newRow("only one number") << "0 " + daemon + "\n" << false << -1LL << -1LL << QByteArray();
        // Twenty digits exceed the signed 64-bit maximum of 9223372036854775807, so the line must
        // fail instead of wrapping to some other user's id.
        QTest::newRow("a number too long") << "12345678901234567890 0 " + daemon + "\n"
                                           << false << -1LL << -1LL << QByteArray();
        // The first line alone would parse; a second one with content makes the whole answer
        // invalid, while trailing empty lines do not.
        QTest::newRow("two lines for one pid") << "0 0 " + daemon + "\n501 501 /bin/sh\n"
                                               << false << -1LL << -1LL << QByteArray();
        QTest::newRow("a header line") << "  UID  RUID COMM\n    0     0 " + daemon + "\n"
                                       << false << -1LL << -1LL << QByteArray();
    }
    void parseOwner()
    {
        QFETCH(QByteArray, output);
        QFETCH(bool, ok);
        QFETCH(qlonglong, uid);
        QFETCH(qlonglong, ruid);
        QFETCH(QByteArray, comm);
        const PsCheck::Owner owner = PsCheck::parseOwner(output.toStdString());
        QCOMPARE(owner.ok, ok);
        QCOMPARE(qlonglong(owner.uid), uid);
        QCOMPARE(qlonglong(owner.ruid), ruid);
        QCOMPARE(QByteArray::fromStdString(owner.comm), comm);
    }

    // Whether a process counts as a program of ours: both users are the one
    // asked about and the whole path is the program's.
    void runs_data()
    {
        // Here uid is the user asked about, not the one in the output.
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<qlonglong>("uid");
        QTest::addColumn<bool>("runs");
        const QByteArray engine = "/Applications/Zelqnet.app/Contents/MacOS/zelqd";
        QTest::newRow("root's engine") << "0 0 " + engine + "\n" << 0LL << true;
        QTest::newRow("another user's process named so") << "501 501 " + engine + "\n" << 0LL << false;
        // This row and the next differ from the asked user in one id each, so checking only one of
        // the two would let one of them through.
        QTest::newRow("set-uid root started by a user") << "0 501 " + engine + "\n" << 0LL << false;
        QTest::newRow("real root, effective user") << "501 0 " + engine + "\n" << 0LL << false;
        // The match is not tied to root: asking for 501 accepts a process whose users are both
        // 501.
        QTest::newRow("the same user's own") << "501 501 " + engine + "\n" << 501LL << true;
        QTest::newRow("another installation")
            << QByteArray("0 0 /Users/x/Zelqnet.app/Contents/MacOS/zelqd\n") << 0LL << false;
        QTest::newRow("truncated comm") << QByteArray("0 0 /Applications/Zelqnet.app/Contents/MacOS/zel\n") << 0LL
                                        << false;
        QTest::newRow("bare name") << QByteArray("0 0 zelqd\n") << 0LL << false;
        // The tail becomes part of comm, so comparing the whole path fails where a prefix test
        // would pass.
        QTest::newRow("path with a tail") << "0 0 " + engine + " -c\n" << 0LL << false;
        QTest::newRow("gone") << QByteArray() << 0LL << false;
        QTest::newRow("uid not a number") << "root root " + engine + "\n" << 0LL << false;
        QTest::newRow("unknown user asked about") << "0 0 " + engine + "\n" << -1LL << false;
    }
    void runs()
    {
        QFETCH(QByteArray, output);
        QFETCH(qlonglong, uid);
        QFETCH(bool, runs);
        QCOMPARE(PsCheck::runs(PsCheck::parseOwner(output.toStdString()), uid,
                               "/Applications/Zelqnet.app/Contents/MacOS/zelqd"),
                 runs);
        // A relative program never matches, whatever ps says.
        QVERIFY(!PsCheck::runs(PsCheck::parseOwner("0 0 zelqd\n"), 0, "zelqd"));
    }

    // Unlike parseOwner, a bad line costs only itself. Of the nine lines, five are dropped (the
    // empty one, abc, 303, 0 and 304), leaving pids 1, 301, 302 and 305 in the order printed.
    void parseTable()
    {
        const std::string output = "    1     0     0 /sbin/launchd\n"
                                   "  301     0     0 /Applications/Zelq net.app/Contents/MacOS/zelqd\n"
                                   "\n"
                                   "  302   501   501 /usr/bin/tail\n"
                                   "  abc     0     0 /bin/sh\n" // pid not a number
                                   "  303  root     0 /bin/sh\n" // uid not a number
                                   "    0     0     0 kernel\n"  // no pid of a process
                                   "  304     0     0\n"         // no comm
                                   "  305 0 0   /usr/libexec/logd  \n";
        const auto rows = PsCheck::parseTable(output);
        // The size comes first: a failed QCOMPARE leaves the slot, so the at() calls below never
        // reach past the end.
        QCOMPARE(int(rows.size()), 4);
        QCOMPARE(rows.at(0).first, 1LL);
        QCOMPARE(QByteArray::fromStdString(rows.at(1).second.comm),
                 QByteArray("/Applications/Zelq net.app/Contents/MacOS/zelqd"));
        QCOMPARE(rows.at(1).first, 301LL);
        QCOMPARE(rows.at(2).second.uid, 501LL);
        QCOMPARE(rows.at(2).second.ruid, 501LL);
        QCOMPARE(rows.at(3).first, 305LL);
        // Blanks after the path are trimmed, those inside it kept.
        QCOMPARE(QByteArray::fromStdString(rows.at(3).second.comm), QByteArray("/usr/libexec/logd"));
        QVERIFY(PsCheck::parseTable("").empty());
    }

    // The real /bin/ps, asked as the daemon asks it: this process reads as
    // ours, a pid that runs nothing reads as not ok.
    void queryTheRealPs()
    {
        if (!QFileInfo(QStringLiteral("/bin/ps")).isExecutable())
            QSKIP("no /bin/ps on this machine");
        const PsCheck::Owner self = PsCheck::query(::getpid());
        QVERIFY(self.ok);
        QCOMPARE(self.uid, static_cast<long long>(::geteuid()));
        QCOMPARE(self.ruid, static_cast<long long>(::getuid()));
        // Needed before the name check: startsWith() is true for an empty string, so an empty comm
        // would pass there.
        QVERIFY(!self.comm.empty());
        // Linux's ps shows the name (cut to 15 characters), macOS's the path.
        QVERIFY2(QByteArray("tst_pscheck").startsWith(QByteArray::fromStdString(self.comm)) ||
                     QByteArray::fromStdString(self.comm).endsWith("/tst_pscheck"),
                 self.comm.c_str());
        QVERIFY(!PsCheck::query(0).ok);
        QVERIFY(!PsCheck::query(-5).ok);
        // Other processes are listed too, so the rows are gathered into one flag and checked after
        // the loop.
        bool foundSelf = false;
        for (const auto &row : PsCheck::queryAll())
            foundSelf = foundSelf || row.first == ::getpid();
        QVERIFY(foundSelf);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc include follows
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPsCheck)
#include "tst_pscheck.moc"
