/*
 * Checks how the text printed by ping becomes an answer with an average time, which host strings
 * are accepted, and how the waiting and the background call report. Sample outputs of Linux and
 * macOS go straight into the parser, and also through a shell script that CPing starts in place of
 * ping. The script leaves a file behind that shows whether it ran and with which arguments. The
 * background call answers by a signal, so those tests set up the spy before they start it.
 */
#include "core/cping.h"
#include "testenv.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

namespace {
// The average is the second of the four values in the last line. Linux calls that line "rtt" and
// macOS "round-trip", so the parser has to know both.
const char kLinuxAnswer[] = "PING 10.1.0.1 (10.1.0.1) 56(84) bytes of data.\n"
                            "64 bytes from 10.1.0.1: icmp_seq=1 ttl=64 time=12.5 ms\n"
                            "\n"
                            "--- 10.1.0.1 ping statistics ---\n"
                            "1 packets transmitted, 1 received, 0% packet loss, time 0ms\n"
                            "rtt min/avg/max/mdev = 12.500/12.500/12.500/0.000 ms\n";
const char kMacAnswer[] = "PING 10.1.0.1 (10.1.0.1): 56 data bytes\n"
                          "64 bytes from 10.1.0.1: icmp_seq=0 ttl=64 time=3.912 ms\n"
                          "\n"
                          "--- 10.1.0.1 ping statistics ---\n"
                          "1 packets transmitted, 1 packets received, 0.0% packet loss\n"
                          "round-trip min/avg/max/stddev = 3.912/3.912/3.912/0.000 ms\n";
// Without an answer there is no line of times at all, and that has to give false.
const char kLinuxLost[] = "PING 10.1.0.9 (10.1.0.9) 56(84) bytes of data.\n"
                          "\n"
                          "--- 10.1.0.9 ping statistics ---\n"
                          "1 packets transmitted, 0 received, 100% packet loss, time 0ms\n\n";
const char kMacLost[] = "PING 10.1.0.9 (10.1.0.9): 56 data bytes\n"
                        "\n"
                        "--- 10.1.0.9 ping statistics ---\n"
                        "1 packets transmitted, 0 packets received, 100.0% packet loss\n";
} // namespace

class TestCPing : public QObject
{
    Q_OBJECT

    // A ping stand-in that prints the given output and leaves a mark when run.
    QString standIn(const QByteArray &output)
    {
        // backgroundPing expects no mark when the host is bad, which needs a directory without a
        // mark left by an earlier script.
        const QString dir = TestEnv::scratchDir(QStringLiteral("ping"));
        const QString path = dir + QStringLiteral("/ping");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        // echo joins the arguments with blanks and writes them beside the script. The quotes
        // around END keep the shell from expanding anything in the output. The output has to
        // finish with a line end, or the closing END would not stand on a line of its own.
        f.write("#!/bin/sh\necho \"$@\" > \"$0.ran\"\ncat <<'END'\n" + output + "END\n");
        // Closed before anyone runs it: the text has to be on disk, and Linux refuses to execute a
        // file that is still open for writing.
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<float>("avg");
        QTest::newRow("linux answer") << QByteArray(kLinuxAnswer) << true << 12.5f;
        QTest::newRow("macOS answer") << QByteArray(kMacAnswer) << true << 3.912f;
        QTest::newRow("linux: no answer") << QByteArray(kLinuxLost) << false << 0.0f;
        QTest::newRow("macOS: no answer") << QByteArray(kMacLost) << false << 0.0f;
        // Output can arrive in pieces, and the header alone must not count as an answer.
        QTest::newRow("only the first line so far")
            << QByteArray("PING 10.1.0.1 (10.1.0.1): 56 data bytes\n") << false << 0.0f;
        // The label is there but no numbers follow, so finding the label is not enough.
        QTest::newRow("summary without times") << QByteArray("round-trip min/avg/max/stddev = \n") << false << 0.0f;
        QTest::newRow("nothing") << QByteArray() << false << 0.0f;
    }
    void parse()
    {
        QFETCH(QByteArray, output);
        QFETCH(bool, answered);
        QFETCH(float, avg);
        PingReply reply;
        // A value no row expects, so the rows without an answer prove that the parser sets the
        // average to 0 instead of leaving it alone.
        reply.avg = 99;
        QCOMPARE(CPing::parsePingOutput(output, reply), answered);
        QCOMPARE(reply.avg, avg);
    }

    void hostsThatReachPing_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("valid");
        QTest::newRow("IPv4") << "10.1.0.1" << true;
        QTest::newRow("IPv6") << "::1" << true;
        QTest::newRow("host name") << "relay-1.zelqnet.example" << true;
        // ping would take a leading hyphen as the start of an option, not as a host.
        QTest::newRow("option") << "-f" << false;
        QTest::newRow("two words") << "10.1.0.1 -f" << false;
        QTest::newRow("shell text") << "x;reboot" << false;
        QTest::newRow("empty") << "" << false;
    }
    void hostsThatReachPing()
    {
        QFETCH(QString, host);
        QFETCH(bool, valid);
        QCOMPARE(CPing::isValidHost(host), valid);
    }

    // The overload with a reply returns when the result is known. It gives false for a lost
    // packet, a bad host and a program that can't be started.
    void waitingPing()
    {
        CPing ping;
        const QString program = standIn(kMacAnswer);
        ping.setProgram(program);
        PingReply reply;
        QVERIFY(ping.ping(QStringLiteral("10.1.0.1"), reply));
        QCOMPARE(reply.avg, 3.912f);
        QFile ran(program + QStringLiteral(".ran"));
        QVERIFY(ran.open(QIODevice::ReadOnly));
        // Pins the whole command line: one request, then the host as the last argument. The line
        // end comes from echo.
        QCOMPARE(ran.readAll(), QByteArray("-c 1 10.1.0.1\n"));

        const QString lost = standIn(kLinuxLost);
        ping.setProgram(lost);
        QVERIFY(!ping.ping(QStringLiteral("10.1.0.9"), reply));
        QVERIFY(!ping.ping(QStringLiteral("-f"), reply));
        ping.setProgram(QStringLiteral("/nonexistent/ping"));
        QVERIFY(!ping.ping(QStringLiteral("10.1.0.1"), reply));
    }

    void backgroundPing_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("runs");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<qlonglong>("avg");
        // The signal carries whole milliseconds: 12.5 comes out as 12, not 13.
        QTest::newRow("answer") << QByteArray(kLinuxAnswer) << "10.1.0.1" << true << true << 12LL;
        QTest::newRow("no answer") << QByteArray(kMacLost) << "10.1.0.9" << true << false << 0LL;
        // The script would print a good answer if it ran, so both the negative result and the
        // missing mark show that the host was turned down first.
        QTest::newRow("bad host never runs ping") << QByteArray(kLinuxAnswer) << "-f" << false << false << 0LL;
    }
    void backgroundPing()
    {
        QFETCH(QByteArray, output);
        QFETCH(QString, host);
        QFETCH(bool, runs);
        QFETCH(bool, answered);
        QFETCH(qlonglong, avg);
        CPing ping;
        const QString program = standIn(output);
        ping.setProgram(program);
        QSignalSpy spy(&ping, &CPing::sig_pingResult);
        ping.ping(host);
        // wait() counts signals that arrive while it runs, so even the result for a bad host has
        // to come later through the event loop; one sent from inside ping() would let this time
        // out.
        QVERIFY(spy.wait(30000));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), answered);
        // long differs in size between platforms, so the value is widened to the column's type
        // before comparing.
        QCOMPARE(qlonglong(spy.at(0).at(1).value<long>()), avg);
        QCOMPARE(QFile::exists(program + QStringLiteral(".ran")), runs);
        // The process object is gone once the result is out.
        QTRY_COMPARE_WITH_TIMEOUT(ping.findChildren<QProcess *>().size(), 0, 30000);
    }

    // A program that fails to start still has to end in a result signal, or a caller would wait
    // for ever.
    void backgroundPingWithoutProgram()
    {
        CPing ping;
        ping.setProgram(QStringLiteral("/nonexistent/ping"));
        QSignalSpy spy(&ping, &CPing::sig_pingResult);
        ping.ping(QStringLiteral("10.1.0.1"));
        QVERIFY(spy.wait(30000));
        QCOMPARE(spy.at(0).at(0).toBool(), false);
    }
};

QTEST_GUILESS_MAIN(TestCPing)
#include "tst_cping.moc"
