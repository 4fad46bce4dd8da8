// The publisher-signature check over OpenSSL: a fixed vector of RFC 8032
// keeps the verifier honest, and each way a signature file can be wrong is
// refused with the reason the log gives.
#include "core/updatesignature.h"

#include <QtTest>

namespace {

// RFC 8032, section 7.1, TEST 1: the empty message.
const QByteArray kPublic1 = QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
const QByteArray kSignature1 = QByteArray::fromHex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555"
                                                   "fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
// TEST 2: the one-byte message 0x72.
const QByteArray kPublic2 = QByteArray::fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
const QByteArray kSignature2 = QByteArray::fromHex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                                                   "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");

QByteArray flipped(QByteArray b, int at)
{
    b[at] = char(b.at(at) ^ 0x01);
    return b;
}

} // namespace

class TestUpdateSignature : public QObject
{
    Q_OBJECT

private slots:
    void verifiesTheRfcVectors()
    {
        QVERIFY(UpdateSignature::verifyEd25519(kPublic1, QByteArray(), kSignature1));
        QVERIFY(UpdateSignature::verifyEd25519(kPublic2, QByteArray("\x72", 1), kSignature2));
        QCOMPARE(UpdateSignature::check(QByteArray(), kSignature1, {kPublic1}), QString());
    }

    void refusesWhatIsNotTheSignature_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<QList<QByteArray>>("keys");
        QTest::addColumn<QString>("reason");
        const QList<QByteArray> trusted{kPublic1};
        const QString invalid = QStringLiteral("not valid for any trusted");
        QTest::newRow("other message") << QByteArray("x") << kSignature1 << trusted << invalid;
        QTest::newRow("first byte of R flipped") << QByteArray() << flipped(kSignature1, 0) << trusted << invalid;
        QTest::newRow("last byte of S flipped") << QByteArray() << flipped(kSignature1, 63) << trusted << invalid;
        QTest::newRow("another key's signature")
            << QByteArray() << kSignature1 << QList<QByteArray>{kPublic2} << invalid;
        QTest::newRow("truncated") << QByteArray() << kSignature1.left(63) << trusted << "malformed: 63 bytes";
        QTest::newRow("one byte more") << QByteArray() << kSignature1 + '\n' << trusted << "malformed: 65 bytes";
        QTest::newRow("as base64") << QByteArray() << kSignature1.toBase64() << trusted << "malformed: 88 bytes";
        QTest::newRow("empty") << QByteArray() << QByteArray() << trusted << "missing";
        QTest::newRow("no trusted key") << QByteArray() << kSignature1 << QList<QByteArray>() << "no publisher key";
        QTest::newRow("key of 31 bytes") << QByteArray() << kSignature1 << QList<QByteArray>{kPublic1.left(31)}
                                         << "every configured key was refused";
    }
    void refusesWhatIsNotTheSignature()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, signature);
        QFETCH(QList<QByteArray>, keys);
        QFETCH(QString, reason);
        const QString why = UpdateSignature::check(data, signature, keys);
        QVERIFY2(why.contains(reason), qPrintable(why));
    }

    // Any one of the trusted keys will do, in any place of the list.
    void anyTrustedKeySigns()
    {
        QCOMPARE(UpdateSignature::check(QByteArray(), kSignature1, {kPublic2, kPublic1}), QString());
        QCOMPARE(UpdateSignature::check(QByteArray("\x72", 1), kSignature2, {kPublic1, kPublic2}), QString());
    }
};

QTEST_GUILESS_MAIN(TestUpdateSignature)
#include "tst_updatesignature.moc"
