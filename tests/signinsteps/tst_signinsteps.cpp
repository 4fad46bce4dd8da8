// Decisions of the sign-in road by table: error texts, key report retries,
// join answers, connect and disconnect results with their retry budget, the
// cancel guard, the resending of an engine request that got no answer, and
// the command lines for the reconnect file.

#include "ui/road/signinsteps.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace SignInSteps;

// Checks the sign-in decisions without a window, an engine or a cloud. The answer functions take a
// code and a little context and return a step, a set of flags telling the caller what to do next,
// and the tables spell out these flags row by row. Small counters such as RetryBudget,
// ConnectAttempts, AwaitedAnswer and RequestsInFlight do keep state, so their tests replay a
// sequence of events and check the verdict after it. The last tests cover the command line built
// for a file path, and the paths that get none.
class TestSignInSteps : public QObject
{
    Q_OBJECT

private slots:
    void errorTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("411") << 411 << "User not found.";
        QTest::newRow("412") << 412 << "User already exists.";
        QTest::newRow("413") << 413 << "User wrong passwd.";
        // 433 and 453 share one text, while 473 below has its own wording about a group member.
        QTest::newRow("433") << 433 << "Zelq group resource cannot be found or has no right to operate.";
        QTest::newRow("453") << 453 << "Zelq group resource cannot be found or has no right to operate.";
        QTest::newRow("472") << 472 << "Zelq group members have joined the group.";
        QTest::newRow("473") << 473 << "Zelq group member resource cannot be found or has no right to operate.";
        QTest::newRow("491") << 491 << "Zelq client(nodeId) has been bind by another user.";
        QTest::newRow("492") << 492 << "Zelq client(mac) has been bind by another user.";
        QTest::newRow("493") << 493 << "Zelq client resource cannot be found or has no right to operate.";
        QTest::newRow("500") << 500 << "Other runtime errors.";
        QTest::newRow("591") << 591 << "Zelq no assignable ip address.";
        QTest::newRow("592") << 592 << "Zelq ip has been used, please use another ip address.";
        QTest::newRow("900") << 900 << "Parameter error.";
        // A code without a text of its own is shown as its number, with the sign kept.
        QTest::newRow("other") << 404 << "404";
        QTest::newRow("negative") << -1 << "-1";
    }
    void errorTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(errorCodeText(code), text);
    }

    void keyReportAnswers_data()
    {
        QTest::addColumn<int>("code");
        // The caller holds the count: it passes in the failures so far and takes the new number
        // from the step.
        QTest::addColumn<int>("failuresBefore");
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("start");
        QTest::addColumn<bool>("regenerate");
        QTest::addColumn<bool>("retry");
        // Success sets the count back, here from 3 to 0, so only failures in a row add up.
        QTest::newRow("200") << 200 << 3 << 0 << true << false << false;
        QTest::newRow("500 first") << 500 << 0 << 1 << false << false << true;
        QTest::newRow("900") << 900 << 1 << 2 << false << false << true;
        // 491 is the one code here that asks for new keys before the retry.
        QTest::newRow("491: new keys") << 491 << 0 << 1 << false << true << true;
        QTest::newRow("no answer, like 500") << -1 << 2 << 3 << false << false << true;
        // The failure is counted, but there is neither a retry nor a start, so the road stops
        // here.
        QTest::newRow("other code ends the retries") << 403 << 0 << 1 << false << false << false;
        // 4 failures before and this one make 5: the retries end and the engine is started all the
        // same.
        QTest::newRow("fifth failure starts the engine") << 500 << 4 << 5 << true << false << false;
        // The limit goes before the code: at the fifth failure even 491 no longer asks for new
        // keys.
        QTest::newRow("fifth 491 starts without new keys") << 491 << 4 << 5 << true << false << false;
    }
    void keyReportAnswers()
    {
        QFETCH(int, code);
        QFETCH(int, failuresBefore);
        QFETCH(int, failures);
        QFETCH(bool, start);
        QFETCH(bool, regenerate);
        QFETCH(bool, retry);
        const KeyReportStep step = keyReportAnswer(code, failuresBefore);
        QCOMPARE(step.failures, failures);
        QCOMPARE(step.startEngine, start);
        QCOMPARE(step.regenerateKeys, regenerate);
        QCOMPARE(step.retry, retry);
        // The account file is saved on 200 alone, so a start forced by the fifth failure does not
        // save it.
        QCOMPARE(step.saveAccountFile, code == 200);
    }

    void fiveFailedReportsInARow()
    {
        // Four retries a second apart, then "start" after the fifth failure,
        // also when the reports fail in transport.
        int failures = 0;
        int retries = 0;
        int starts = 0;
        for (int code : {500, -1, 500, -1, 500}) {
            // Each step's count goes into the next call: failures 1 to 4 bring a retry each, and
            // the fifth brings the start.
            const KeyReportStep step = keyReportAnswer(code, failures);
            failures = step.failures;
            retries += step.retry ? 1 : 0;
            starts += step.startEngine ? 1 : 0;
        }
        QCOMPARE(retries, 4);
        QCOMPARE(starts, 1);
    }

    void joinAnswers_data()
    {
        QTest::addColumn<bool>("bRet");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("sync");
        QTest::addColumn<bool>("connecting");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("box");
        QTest::newRow("200") << true << 200 << true << true << false << false;
        // 918 and 931 count as success: the group is joined already, so the sync is sent as after
        // a 200.
        QTest::newRow("918 already joined") << true << 918 << true << true << false << false;
        QTest::newRow("931 already joined") << true << 931 << true << true << false << false;
        QTest::newRow("433") << true << 433 << false << false << true << true;
        // Same code as the next row, but bRet is true: an answer came and could not be read, so
        // the error box is shown.
        QTest::newRow("unreadable answer") << true << -1 << false << false << true << true;
        QTest::newRow("transport failure: no box") << false << -1 << false << false << true << false;
    }
    void joinAnswers()
    {
        QFETCH(bool, bRet);
        QFETCH(int, code);
        QFETCH(bool, sync);
        QFETCH(bool, connecting);
        QFETCH(bool, failed);
        QFETCH(bool, box);
        const JoinStep step = joinAnswer(bRet, code);
        QCOMPARE(step.sendSync, sync);
        QCOMPARE(step.connecting, connecting);
        QCOMPARE(step.failed, failed);
        QCOMPARE(step.showError, box);
    }

    void connectAnswers_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("allowed");
        // In this table and the next, 1 is connected, 0 disconnected, 2 busy, and -1 leaves the
        // shown state as it is.
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("retry");
        QTest::addColumn<bool>("connected");
        QTest::newRow("-3 connected") << -3 << true << 1 << false << true;
        QTest::newRow("-34 busy") << -34 << true << 2 << true << false;
        // A busy engine is retried even with the budget used up; only -5 obeys the budget here.
        QTest::newRow("-34 busy, budget used") << -34 << false << 2 << true << false;
        QTest::newRow("-5 retried, state kept") << -5 << true << -1 << true << false;
        QTest::newRow("-5 budget used: disconnected") << -5 << false << 0 << false << false;
        // Other codes end the attempt at once, although a retry would be allowed.
        QTest::newRow("-1 other") << -1 << true << 0 << false << false;
        QTest::newRow("0 other") << 0 << true << 0 << false << false;
    }
    void connectAnswers()
    {
        QFETCH(int, code);
        QFETCH(bool, allowed);
        QFETCH(int, state);
        QFETCH(bool, retry);
        QFETCH(bool, connected);
        const EngineStep step = connectAnswer(code, allowed);
        QCOMPARE(step.connectionState, state);
        QCOMPARE(step.retry, retry);
        QCOMPARE(step.connected, connected);
        // A connect answer must not set the flags that belong to disconnecting;
        // disconnectAnswers() checks the reverse.
        QVERIFY(!step.disconnected);
        QVERIFY(!step.restartMonitoring);
    }

    void disconnectAnswers_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("retry");
        QTest::addColumn<bool>("disconnected");
        QTest::addColumn<bool>("restart");
        // -3 means that the request succeeded, so its effect depends on the request: connected
        // above, disconnected here.
        QTest::newRow("-3 disconnected") << -3 << true << 0 << false << true << false;
        QTest::newRow("-34 retried") << -34 << true << -1 << true << false << false;
        QTest::newRow("-5 retried") << -5 << true << -1 << true << false << false;
        // Unlike in connecting, -34 obeys the budget here. When it is used up the group counts as
        // connected again, so monitoring has to restart.
        QTest::newRow("-34 budget used: connected again") << -34 << false << 1 << false << false << true;
        QTest::newRow("other: connected again") << 7 << true << 1 << false << false << true;
    }
    void disconnectAnswers()
    {
        QFETCH(int, code);
        QFETCH(bool, allowed);
        QFETCH(int, state);
        QFETCH(bool, retry);
        QFETCH(bool, disconnected);
        QFETCH(bool, restart);
        const EngineStep step = disconnectAnswer(code, allowed);
        QCOMPARE(step.connectionState, state);
        QCOMPARE(step.retry, retry);
        QCOMPARE(step.disconnected, disconnected);
        QCOMPARE(step.restartMonitoring, restart);
        QVERIFY(!step.connected);
    }

    void retryBudget()
    {
        RetryBudget budget;
        int granted = 0;
        // Ends at the first refusal, the 31st call; a budget that never refused would loop
        // forever.
        while (budget.take(QStringLiteral("g1")))
            ++granted;
        QCOMPARE(granted, 30);
        QVERIFY(!budget.take(QStringLiteral("g1")));
        // Another group starts its own count.
        QVERIFY(budget.take(QStringLiteral("g2")));
        // Only the take for "g2" is counted: changing the group dropped the 30 used for "g1".
        QCOMPARE(budget.used(), 1);
        budget.reset();
        QCOMPARE(budget.used(), 0);
        // The constructor argument replaces the default limit of 30, so the third take is refused.
        RetryBudget small(2);
        QVERIFY(small.take(QStringLiteral("a")));
        QVERIFY(small.take(QStringLiteral("a")));
        QVERIFY(!small.take(QStringLiteral("a")));
    }

    // A delayed step acts only for the live attempt on the group it began on.
    void connectAttempts_data()
    {
        QTest::addColumn<QString>("events");  // what happens after the step's request went out
        QTest::addColumn<QString>("current"); // the group open when the step comes
        QTest::addColumn<bool>("acts");
        QTest::newRow("nothing") << ""
                                 << "g1" << true;
        QTest::newRow("cancelled") << "end"
                                   << "g1" << false;
        // The group is the same but the attempt is new, so a step left over from the first attempt
        // must not act.
        QTest::newRow("cancelled and connected again") << "end begin"
                                                       << "g1" << false;
        QTest::newRow("connected again without cancel") << "begin"
                                                        << "g1" << false;
        QTest::newRow("other group opened") << ""
                                            << "g2" << false;
        // An empty current group means that none is open, so it matches no attempt.
        QTest::newRow("back on the list") << ""
                                          << "" << false;
    }
    void connectAttempts()
    {
        QFETCH(QString, events);
        QFETCH(QString, current);
        QFETCH(bool, acts);
        ConnectAttempts attempts;
        QCOMPARE(attempts.live(), 0);
        // live() is 0 as well when there is no attempt, so comparing the two numbers is not
        // enough: step 0 must be refused on its own.
        QVERIFY(!attempts.stillLive(0, QStringLiteral("g1")));
        const int step = attempts.begin(QStringLiteral("g1"));
        QVERIFY(step != 0);
        QCOMPARE(attempts.live(), step);
        // Skipping empty parts matters: an empty text would otherwise give one empty event, which
        // the else branch would take for "begin".
        for (const QString &e : events.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (e == QLatin1String("end"))
                attempts.end();
            else
                attempts.begin(QStringLiteral("g1"));
        }
        QCOMPARE(attempts.stillLive(step, current), acts);
    }

    // The verdicts on the "is_connected" answers while a sync or connect
    // request awaits its engine answer. Events: "check" the window asks,
    // "sync"/"connect" the request goes out, "up"/"down" an answer finding
    // the engine running or not, "answered:sync"/"answered:connect" the
    // engine's answer of that kind, "end" the attempt ends. After "again"
    // the request goes out once more, as the window sends it.
    void awaitedAnswers_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("verdicts"); // one for each "up" or "down"
        // The first "up" after the request still waits; the second proves that the answer is lost.
        QTest::newRow("lost") << "connect up up"
                              << "wait again";
        // Once answered, nothing is awaited, so later checks can only say wait.
        QTest::newRow("answered in time") << "connect up answered:connect up up"
                                          << "wait wait wait";
        // The first two "up" answers belong to the checks asked before the request and are used up
        // by them. The third is the first to count, the fourth the second, hence "again".
        QTest::newRow("checks asked before it prove nothing") << "check check connect up up up up"
                                                              << "wait wait wait again";
        // Only one check is older than the request, so the second "up" counts first and the third
        // brings "again".
        QTest::newRow("a check asked after it counts") << "check connect check up up up"
                                                       << "wait wait again";
        // A "down" neither counts nor resets: the "up" in third place is the first, and the one in
        // fifth place is the second.
        QTest::newRow("no engine: every request is lost anyway") << "sync down down up down up"
                                                                 << "wait wait wait wait again";
        // An answer of the other kind does not end the wait, nor does it set the count back.
        QTest::newRow("an answer of the other kind") << "connect up answered:sync up"
                                                     << "wait again";
        // The count starts afresh with the new request: the "up" seen during the sync does not
        // shorten the wait for the connect.
        QTest::newRow("sync answered, its connect lost") << "sync up answered:sync connect up up"
                                                         << "wait wait again";
        // Each pair of "up" answers is one lost request. Four pairs send it again, the fifth gives
        // up at the tenth "up", and the last two find nothing awaited.
        QTest::newRow("lost five times in a row") << "connect up up up up up up up up up up up up"
                                                  << "wait again wait again wait again wait again wait giveup wait wait";
        // Two losses come before the answer and four after it. Without a fresh start the fifth
        // loss in all, at the tenth "up", would give up.
        QTest::newRow("an answer starts the count again")
            << "connect up up up up answered:connect connect up up up up up up up up"
            << "wait again wait again wait again wait again wait again wait again";
        QTest::newRow("attempt ended") << "connect up end up up"
                                       << "wait wait wait";
    }
    void awaitedAnswers()
    {
        QFETCH(QString, events);
        QFETCH(QString, verdicts);
        // Anything other than "sync" becomes Connect, so a misspelt event name would not be
        // noticed here.
        const auto request = [](const QString &name) {
            return name == QLatin1String("sync") ? AwaitedAnswer::Sync : AwaitedAnswer::Connect;
        };
        AwaitedAnswer awaited;
        QCOMPARE(awaited.awaited(), AwaitedAnswer::None);
        QStringList seen;
        for (const QString &e : events.split(QLatin1Char(' '))) {
            if (e == QLatin1String("check")) {
                awaited.checkSent();
            } else if (e == QLatin1String("sync") || e == QLatin1String("connect")) {
                awaited.sent(request(e));
                QCOMPARE(awaited.awaited(), request(e));
            } else if (e.startsWith(QLatin1String("answered:"))) {
                // mid(9) drops the nine characters of "answered:" and leaves the kind.
                awaited.answered(request(e.mid(9)));
            } else if (e == QLatin1String("end")) {
                awaited.clear();
            } else {
                // Kept before the check because giving up clears the awaited request, and sending
                // again needs to know which one it was.
                const AwaitedAnswer::Request before = awaited.awaited();
                switch (awaited.engineChecked(e == QLatin1String("up"))) {
                case AwaitedAnswer::Wait:
                    seen << QStringLiteral("wait");
                    break;
                case AwaitedAnswer::SendAgain:
                    seen << QStringLiteral("again");
                    // The verdict alone sends nothing and leaves the request awaited; the caller
                    // has to report the new sending itself.
                    QCOMPARE(awaited.awaited(), before);
                    awaited.sent(before);
                    break;
                case AwaitedAnswer::GiveUp:
                    seen << QStringLiteral("giveup");
                    QCOMPARE(awaited.awaited(), AwaitedAnswer::None);
                    break;
                }
            }
        }
        QCOMPARE(seen.join(QLatin1Char(' ')), verdicts);
    }

    // Answers that leave requests on their way do not speak for the latest.
    void requestsInFlight()
    {
        RequestsInFlight joins;
        QVERIFY(joins.answered()); // an answer nobody counted leaves none on its way
        joins.sent();
        joins.sent();
        QCOMPARE(joins.pending(), 2);
        // With two requests out, the first answer leaves one on its way and returns false; the
        // second brings the count to 0 and returns true.
        QVERIFY(!joins.answered());
        QVERIFY(joins.answered());
        QCOMPARE(joins.pending(), 0);
    }

    void connectFileCommandLines()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("zelq.connect"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // An empty file is enough, as only the path and what lies at it matter.
        f.close();
        // The line holds the user id as passed in, the mode 644 and the path in double quotes.
        QCOMPARE(connectFileCommands(file, 1000), QStringList{QStringLiteral("zelq-own 1000 644 \"%1\"").arg(file)});
        // Not there yet: the line still goes (the engine makes it later).
        const QString missing = dir.filePath(QStringLiteral("sub/zelq.connect"));
        QCOMPARE(connectFileCommands(missing, 501).size(), 1);
        // A folder name holding "%1" is taken as it is.
        const QString percent = QStringLiteral("/tmp/a%1b/zelq.connect");
        // The "%1" in the path must survive: with chained arg() calls the next value would land in
        // it.
        QCOMPARE(connectFileCommands(percent, 7),
                 QStringList{QStringLiteral("zelq-own 7 644 \"/tmp/a%1b/zelq.connect\"")});
    }

    void connectFileRefusals()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString link = dir.filePath(QStringLiteral("zelq.connect"));
        // A symbolic link is refused even though its target exists, because the command would
        // otherwise act on the target.
        QVERIFY(QFile::link(QStringLiteral("/etc/passwd"), link));
        QVERIFY(connectFileCommands(link, 1000).isEmpty());
        const QString dangling = dir.filePath(QStringLiteral("dangling"));
        // QFile::exists() follows links and returns false here, just as for the missing file that
        // does get a line, so the link itself has to be tested.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), dangling));
        QVERIFY(connectFileCommands(dangling, 1000).isEmpty());
        // The path stands between double quotes, so a quote inside it would end the argument early
        // and turn the rest into further arguments.
        QVERIFY(connectFileCommands(QStringLiteral("/tmp/x\" /etc/shadow \"y/zelq.connect"), 1000).isEmpty());
        // A line break would split the text into two command lines.
        QVERIFY(connectFileCommands(QStringLiteral("/tmp/x\nkillall -9 zelqd/zelq.connect"), 1000).isEmpty());
        // A relative path depends on the working directory of whoever runs the command, so only
        // absolute paths get a line.
        QVERIFY(connectFileCommands(QStringLiteral("relative/zelq.connect"), 1000).isEmpty());
        QVERIFY(connectFileCommands(QString(), 1000).isEmpty());
    }
};

QTEST_MAIN(TestSignInSteps)
#include "tst_signinsteps.moc"
