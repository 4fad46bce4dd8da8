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
    }

    void expiresOnceAndSaysSo()
    {
        QuitWatchdog dog;
        dog.setTimeoutMs(50);
        QSignalSpy expired(&dog, &QuitWatchdog::expired);
        dog.arm(QStringLiteral("Quit"));
        dog.arm(QStringLiteral("Quit"));
        QVERIFY(dog.isArmed());
        QVERIFY(expired.wait(2000));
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
