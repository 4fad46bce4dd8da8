// Values that go into command lines for the daemon.
#include "core/qutils.h"
#include "engine/commandcheck.h"

#include <QtTest>

// Runs tables of accepted and refused values through the checks for paths and IPv4 addresses. Each
// row holds one input and one verdict, and every function that judges this kind of value has to
// agree with it, so the plain predicates and the checks that take a description cannot drift
// apart. The tests share no state and can run in any order.
class TestCommandCheck : public QObject
{
    Q_OBJECT
private slots:
    // An accepted path is absolute and has no double quote, control character or line separator.
    // Blanks are fine because the path ends up inside quotes.
    void paths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "/usr/local/zelq/zelqd" << true;
        QTest::newRow("blanks") << "/Applications/Zelq net/zelqd" << true;
        QTest::newRow("non-ASCII") << QString::fromUtf8("/home/jürgen/zelq") << true;
        QTest::newRow("single quote and dollar") << "/home/o'neil/$x" << true;
        QTest::newRow("root") << "/" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("relative") << "zelq/zelqd" << false;
        QTest::newRow("home shorthand") << "~/zelq" << false;
        // Put between quotes unchanged, this would split into three arguments: /tmp/a, /etc/passwd
        // and b.
        QTest::newRow("double quote") << "/tmp/a\" /etc/passwd \"b" << false;
        QTest::newRow("line feed") << "/tmp/a\nkillall -9 Finder" << false;
        QTest::newRow("carriage return") << "/tmp/a\r" << false;
        // Joined from pieces, because a plain C string would end at the NUL and test only
        // "/tmp/a".
        QTest::newRow("NUL") << QStringLiteral("/tmp/a") + QChar(0) + QStringLiteral("b") << false;
        QTest::newRow("tab") << "/tmp/a\tb" << false;
        // DEL is 0x7f, so a check for codes below 0x20 alone would miss it.
        QTest::newRow("DEL") << "/tmp/a\x7f" << false;
        QTest::newRow("line separator") << QStringLiteral("/tmp/a") + QChar(0x2028) << false;
    }

    void paths()
    {
        QFETCH(QString, path);
        QFETCH(bool, safe);
        QCOMPARE(CommandCheck::isSafePath(path), safe);
        QCOMPARE(CommandCheck::checkPath(path, QStringLiteral("test path")), safe);
        // A refused path gives an empty string, which no accepted one can, as even "/" comes back
        // with its two quotes.
        QCOMPARE(CommandCheck::quotedPath(path, QStringLiteral("test path")),
                 safe ? QLatin1Char('"') + path + QLatin1Char('"') : QString());
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "10.1.2.3" << true;
        QTest::newRow("edges") << "0.0.0.0" << true;
        QTest::newRow("all 255") << "255.255.255.255" << true;
        QTest::newRow("five parts") << "1.2.3.4.5" << false;
        QTest::newRow("three parts") << "1.2.3" << false;
        QTest::newRow("part above 255") << "10.0.0.256" << false;
        // Too large for 32 bits; it must be refused, not wrapped into range.
        QTest::newRow("huge part") << "99999999999.1.1.1" << false;
        // Some parsers read a leading zero as octal, so the same text could mean two addresses.
        QTest::newRow("leading zero") << "10.01.1.1" << false;
        QTest::newRow("empty part") << "10..1.1" << false;
        QTest::newRow("trailing dot") << "10.1.1.1." << false;
        QTest::newRow("sign") << "+1.1.1.1" << false;
        // Nothing is trimmed here; the caller has to do that.
        QTest::newRow("blank") << "10.1.1.1 " << false;
        QTest::newRow("option") << "-net" << false;
        QTest::newRow("with a command") << "10.1.1.1;reboot" << false;
        QTest::newRow("prefix") << "10.1.1.0/24" << false;
        QTest::newRow("hex") << "0x0a.1.1.1" << false;
        // Unicode counts this as a digit, but only ASCII 0 to 9 pass.
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("١.1.1.1") << false;
        QTest::newRow("empty") << "" << false;
    }

    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(QUtils::isStrictIPv4(address), valid);
        QCOMPARE(CommandCheck::checkIPv4(address, QStringLiteral("test address")), valid);
    }
};

// No widgets are used, so the tests run without a display.
QTEST_GUILESS_MAIN(TestCommandCheck)
#include "tst_commandcheck.moc"
