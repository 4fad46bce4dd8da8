// A quit goes on when the engine controller never reports "stop".
#include "engine/quitwatchdog.h"

#include "engine/zelqcontrol.h"
#include "logtexts.h"

#include <QtTest>

class TestQuitWatchdog : public QObject
{
    Q_OBJECT

    LogTexts m_capture;
    const QStringList &m_log = m_capture.texts;

private slots:
    void init() { m_capture.clear(); }

    void defaultOutlastsTheControllersOwnWait()
    {
        // The controller reports "stop" on its own once an unanswered stop
        // request has timed out; the watchdog must not cut that short.
        const ZelqControl::Timings t;
        QuitWatchdog dog;
        QCOMPARE(dog.timeoutMs(), QuitWatchdog::kDefaultTimeoutMs);
        QVERIFY(dog.timeoutMs() > t.answerWaitMs + t.stopPauseMs + t.stopCheckMs);
        QVERIFY(dog.timeoutMs() <= 35000);
        QVERIFY(!dog.isArmed());
        QCOMPARE(QuitWatchdog::timeoutFor(t), QuitWatchdog::kDefaultTimeoutMs);
    }

    void followsTheControllersTimings_data()
    {
        QTest::addColumn<int>("answerWaitMs");
        QTest::addColumn<int>("stopPauseMs");
        QTest::addColumn<int>("stopCheckMs");
        QTest::newRow("shortened") << 3000 << 100 << 1500;
        QTest::newRow("longer than the product's") << 60000 << 100 << 1500;
        QTest::newRow("no pauses") << 500 << 0 << 0;
    }

    // Whatever the controller waits before it gives up on a stop request
    // and reports on its own, the watchdog waits a little longer.
    void followsTheControllersTimings()
    {
        QFETCH(int, answerWaitMs);
        QFETCH(int, stopPauseMs);
        QFETCH(int, stopCheckMs);
        ZelqControl::Timings t;
        t.answerWaitMs = answerWaitMs;
        t.stopPauseMs = stopPauseMs;
        t.stopCheckMs = stopCheckMs;
        const int wait = QuitWatchdog::timeoutFor(t);
        QVERIFY(wait > answerWaitMs + stopPauseMs + stopCheckMs);
        QVERIFY(wait <= answerWaitMs + stopPauseMs + stopCheckMs + 1000);
    }

    void expiresOnceAndSaysSo()
    {
        QuitWatchdog dog;
        dog.setTimeoutMs(50);
        QSignalSpy expired(&dog, &QuitWatchdog::expired);
        dog.arm(QStringLiteral("Quit"));
        dog.arm(QStringLiteral("Quit"));
        QVERIFY(dog.isArmed());
        QVERIFY(expired.wait(30000));
        QVERIFY(!expired.wait(200));
        QCOMPARE(expired.size(), 1);
        QVERIFY(dog.hasExpired());
        QCOMPARE(m_log,
                 QStringList{"Quit: the engine controller did not report \"stop\" within 50 ms; quitting anyway"});
        // Once expired it stays so: a late arm() starts nothing new.
        dog.arm();
        QVERIFY(!dog.isArmed());
    }

    void stopReportDisarms()
    {
        QuitWatchdog dog;
        dog.setTimeoutMs(50);
        QSignalSpy expired(&dog, &QuitWatchdog::expired);
        dog.arm();
        dog.stopReported();
        QVERIFY(!dog.isArmed());
        QVERIFY(!expired.wait(300));
        QVERIFY(m_log.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestQuitWatchdog)
#include "tst_quitwatchdog.moc"
