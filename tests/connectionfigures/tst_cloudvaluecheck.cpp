// Values from the cloud before they reach an engine request or a rich-text
// label, and the refresh throttle on a monotonic clock.

#include "ui/road/cloudvaluecheck.h"
#include "ui/road/refreshthrottle.h"

#include <QLabel>
#include <QTextDocument>
#include <QtTest>

class TestCloudValueCheck : public QObject
{
    Q_OBJECT

private slots:
    void engineWords_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("group id") << "5f2a9c01-77" << true;
        QTest::newRow("node name") << "ann_example_org_pc1" << true;
        QTest::newRow("dotted") << "ovr_10.1.2.3" << true;
        QTest::newRow("non-ASCII letters") << QString::fromUtf8("b\xc3\xbcro") << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "g1 stop" << false;
        QTest::newRow("line feed: a second request") << "g1\n18 0" << false;
        QTest::newRow("carriage return") << "g1\r" << false;
        QTest::newRow("tab") << "g\t1" << false;
        QTest::newRow("NUL") << QString::fromLatin1("g1\0x", 4) << false;
        QTest::newRow("escape") << "g1\x1b[2J" << false;
        QTest::newRow("DEL") << "g1\x7f" << false;
        QTest::newRow("no-break space") << QString::fromUtf8("g\xc2\xa0"
                                                             "1")
                                        << false;
        QTest::newRow("line separator") << QString::fromUtf8("g\xe2\x80\xa8"
                                                             "1")
                                        << false;
        QTest::newRow("zero-width format char") << QString::fromUtf8("g\xe2\x80\x8b"
                                                                     "1")
                                                << false;
        QTest::newRow("C1 control") << QString::fromUtf8("g\xc2\x85"
                                                         "1")
                                    << false;
    }
    void engineWords()
    {
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        QCOMPARE(CloudValueCheck::isEngineWord(value), accepted);
    }

    void boundDeviceMessageShowsValuesAsText()
    {
        const QString tmpl = QStringLiteral(
            "The device[%1] is bound to another user[%2], please use [%2] to log in to <style> a "
            "{text-decoration:underline}</style><a style='color: #8829c1;' href='https://%3/#/login'>unbind</a>!");
        const QString nodeId = QStringLiteral("<img src=x onerror=alert(1)>");
        const QString userId = QStringLiteral("eve@example.org%1'\"&");
        const QString message =
            CloudValueCheck::boundDeviceMessage(tmpl, nodeId, userId, QStringLiteral("web.example.org"));
        QVERIFY(!message.contains(QLatin1String("<img")));
        QVERIFY(message.contains(QLatin1String("href='https://web.example.org/#/login'")));

        QTextDocument doc;
        doc.setHtml(message);
        const QString shown = doc.toPlainText();
        QVERIFY(shown.contains(QStringLiteral("The device[") + nodeId + QStringLiteral("]")));
        // Both places of the account, and its "%1" not filled again.
        QCOMPARE(shown.count(QStringLiteral("[") + userId + QStringLiteral("]")), 2);
        QVERIFY(shown.endsWith(QLatin1String("unbind!")));

        // A host that tries to leave the quoted link stays inside it.
        const QString hostile = CloudValueCheck::boundDeviceMessage(tmpl, QStringLiteral("n"), QStringLiteral("u"),
                                                                    QStringLiteral("x' onclick='y"));
        QVERIFY(!hostile.contains(QLatin1String("x' onclick")));
        QVERIFY(hostile.contains(QLatin1String("x&#39; onclick=&#39;y")));
    }

    void htmlEscaped()
    {
        QCOMPARE(CloudValueCheck::htmlEscaped(QStringLiteral("a<b>&\"'")),
                 QStringLiteral("a&lt;b&gt;&amp;&quot;&#39;"));
        QCOMPARE(CloudValueCheck::htmlEscaped(QStringLiteral("plain")), QStringLiteral("plain"));
    }

    void throttleWaitsThreeWholeSeconds_data()
    {
        QTest::addColumn<qint64>("after");
        QTest::addColumn<bool>("passed");
        QTest::newRow("0 ms") << qint64(0) << false;
        QTest::newRow("2999 ms") << qint64(2999) << false;
        QTest::newRow("3000 ms") << qint64(3000) << true;
        QTest::newRow("an hour") << qint64(3600000) << true;
    }
    void throttleWaitsThreeWholeSeconds()
    {
        QFETCH(qint64, after);
        QFETCH(bool, passed);
        qint64 now = 86399000; // one second before midnight, were it a time of day
        RefreshThrottle throttle([&now] { return now; });
        throttle.mark();
        now += after;
        QCOMPARE(throttle.hasPassed(3), passed);
        QCOMPARE(throttle.secondsSinceMark(), after / 1000);
    }

    void throttleNeverMarkedIsDue()
    {
        qint64 now = 5;
        RefreshThrottle throttle([&now] { return now; });
        QVERIFY(!throttle.isMarked());
        QVERIFY(throttle.hasPassed(3));
        throttle.mark();
        QVERIFY(throttle.isMarked());
        QVERIFY(!throttle.hasPassed(3));
    }

    void throttleOnTheSystemClock()
    {
        RefreshThrottle throttle;
        throttle.mark();
        QVERIFY(!throttle.hasPassed(3));
        QVERIFY(throttle.hasPassed(0));
        QTRY_VERIFY_WITH_TIMEOUT(throttle.hasPassed(1), 30000);
    }
};

QTEST_MAIN(TestCloudValueCheck)
#include "tst_cloudvaluecheck.moc"
