// The publisher-signature check over OpenSSL: a fixed vector of RFC 8032
// keeps the verifier honest, each way a signature file can be wrong is
// refused with the reason the log gives, the signature counts only over the
// statement of the kind, version and hash asked about, and weak keys are
// refused.
#include "core/updatesignature.h"
#include "ed25519signer.h"
#include "testenv.h"

#include <QFile>
#include <QProcess>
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

const QByteArray kPackage = "PK\x03\x04 the engine package's bytes";
const QString kVersion = QStringLiteral("134_g0badc0de");

QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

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

    void theStatementIsExact()
    {
        const QByteArray hash = sha256Hex(kPackage);
        QCOMPARE(UpdateSignature::statement(UpdateSignature::kindEngine(), kVersion, hash),
                 "zelq-update/1\nkind=engine\nversion=134_g0badc0de\nsha256=" + hash + "\n");
        QCOMPARE(UpdateSignature::statement(UpdateSignature::kindOfRelease(0), QStringLiteral("1.1.0.15"), hash),
                 "zelq-update/1\nkind=installer\nversion=1.1.0.15\nsha256=" + hash + "\n");
        QCOMPARE(UpdateSignature::kindOfRelease(1), QStringLiteral("engine"));
        QCOMPARE(UpdateSignature::kindOfRelease(7), QStringLiteral("engine"));
        QVERIFY(!UpdateSignature::statement("engine", QString(64, QLatin1Char('9')), hash).isEmpty());
    }

    void malformedValuesMakeNoStatement_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QByteArray>("hash");
        const QByteArray hash = sha256Hex(kPackage);
        QTest::newRow("kind in capitals") << "Engine" << kVersion << hash;
        QTest::newRow("kind empty") << "" << kVersion << hash;
        QTest::newRow("version empty") << "engine"
                                       << "" << hash;
        QTest::newRow("version ending in a line end") << "engine" << kVersion + '\n' << hash;
        QTest::newRow("version carrying a line") << "engine" << kVersion + "\nsha256=00" << hash;
        QTest::newRow("version with =") << "engine"
                                        << "134=g0badc0de" << hash;
        QTest::newRow("version with a blank") << "engine"
                                              << "134 g0badc0de" << hash;
        QTest::newRow("version not ASCII") << "engine" << QString::fromUtf8("134_g0b\u00e4dc0de") << hash;
        QTest::newRow("version of 65 characters") << "engine" << QString(65, QLatin1Char('1')) << hash;
        QTest::newRow("hash in capitals") << "engine" << kVersion << hash.toUpper();
        QTest::newRow("hash short") << "engine" << kVersion << hash.left(63);
        QTest::newRow("hash with a line end") << "engine" << kVersion << hash.left(63) + "\n";
        QTest::newRow("hash raw bytes") << "engine" << kVersion << QByteArray::fromHex(hash);
    }
    void malformedValuesMakeNoStatement()
    {
        QFETCH(QString, kind);
        QFETCH(QString, version);
        QFETCH(QByteArray, hash);
        QCOMPARE(UpdateSignature::statement(kind, version, hash), QByteArray());
        Ed25519Signer publisher;
        const QByteArray signature =
            publisher.sign(UpdateSignature::statement("engine", kVersion, sha256Hex(kPackage)));
        const QString why = UpdateSignature::checkStatement(kind, version, hash, signature, {publisher.publicKey()});
        QVERIFY2(why.contains(QLatin1String("no statement")), qPrintable(why));
    }

    // A package's signature counts only over the statement the client
    // rebuilds from the release answer (engine 134_g0badc0de) and the hash of
    // the bytes it downloaded.
    void onlyTheStatementAskedAboutVerifies_data()
    {
        QTest::addColumn<QByteArray>("text"); // what the publisher signed
        QTest::addColumn<QString>("reason");  // empty: verifies
        const QByteArray hash = sha256Hex(kPackage);
        const QString invalid = QStringLiteral("not valid");
        QTest::newRow("the statement") << UpdateSignature::statement("engine", kVersion, hash) << "";
        QTest::newRow("another version") << UpdateSignature::statement("engine", "120_g01dc0de1", hash) << invalid;
        QTest::newRow("the other kind") << UpdateSignature::statement("installer", kVersion, hash) << invalid;
        QTest::newRow("another package") << UpdateSignature::statement("engine", kVersion, sha256Hex(kPackage + "x"))
                                         << invalid;
        QTest::newRow("the statement and a trailing byte")
            << UpdateSignature::statement("engine", kVersion, hash) + "\n"
            << invalid;
        QTest::newRow("the package's bare bytes") << kPackage << invalid;
    }
    void onlyTheStatementAskedAboutVerifies()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        Ed25519Signer publisher;
        QVERIFY(publisher.ok());
        const QString why = UpdateSignature::checkStatement("engine", kVersion, sha256Hex(kPackage),
                                                            publisher.sign(text), {publisher.publicKey()});
        if (reason.isEmpty())
            QCOMPARE(why, QString());
        else
            QVERIFY2(why.contains(reason), qPrintable(why));
    }

    void weakKeysAreRefused_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("reason"); // empty: acceptable
        const auto hex = [](const char *h) { return QByteArray::fromHex(h); };
        QTest::newRow("RFC 8032 key 1") << kPublic1 << "";
        QTest::newRow("RFC 8032 key 2") << kPublic2 << "";
        QTest::newRow("neutral point") << Ed25519Signer::neutralPoint() << "small order";
        QTest::newRow("all zeros (order 4)") << QByteArray(32, '\0') << "small order";
        QTest::newRow("order 2") << hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")
                                 << "small order";
        QTest::newRow("order 8") << hex("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a")
                                 << "small order";
        QTest::newRow("order 8, negated")
            << hex("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85") << "small order";
        QTest::newRow("neutral point past p")
            << hex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f") << "canonical";
        QTest::newRow("neutral point with the sign bit")
            << hex("0100000000000000000000000000000000000000000000000000000000000080") << "canonical";
        QTest::newRow("no point of the curve")
            << hex("0200000000000000000000000000000000000000000000000000000000000000") << "no point";
        QTest::newRow("31 bytes") << kPublic1.left(31) << "31 bytes";
    }
    void weakKeysAreRefused()
    {
        QFETCH(QByteArray, key);
        QFETCH(QString, reason);
        const QString why = UpdateSignature::keyProblem(key);
        if (reason.isEmpty())
            QCOMPARE(why, QString());
        else
            QVERIFY2(why.contains(reason), qPrintable(why));
    }

    // With the neutral point as key, one fixed signature (R the neutral
    // point, S zero) verifies under OpenSSL for every statement; the check
    // refuses the key, so does the verification itself, and a good key
    // beside it still decides.
    void theNeutralPointsForgeryIsRefused()
    {
        const QByteArray forged = Ed25519Signer::neutralForgery();
        const QByteArray neutral = Ed25519Signer::neutralPoint();
        Ed25519Signer publisher;
        for (const QString &version : {kVersion, QStringLiteral("999_g01dc0de1"), QStringLiteral("1.1.0.99")}) {
            const QByteArray hash = sha256Hex(version.toLatin1());
            QVERIFY(
                !UpdateSignature::verifyEd25519(neutral, UpdateSignature::statement("engine", version, hash), forged));
            QString why = UpdateSignature::checkStatement("engine", version, hash, forged, {neutral});
            QVERIFY2(why.contains(QLatin1String("every configured key was refused")), qPrintable(why));
            why = UpdateSignature::checkStatement("engine", version, hash, forged, {neutral, publisher.publicKey()});
            QVERIFY2(why.contains(QLatin1String("not valid")), qPrintable(why));
        }
    }

    // The publisher's signing tool, as a real process: what it writes is the
    // signature the client accepts for that kind and version, and for no
    // other; a value the client would refuse makes no signature at all.
    void thePublishersToolSignsTheStatement_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("key"); // 0 the publisher's, 1 no key file, 2 a key that is not Ed25519
        QTest::addColumn<int>("exitCode");
        QTest::newRow("engine") << "engine" << kVersion << 0 << 0;
        QTest::newRow("installer") << "installer"
                                   << "1.1.0.15" << 0 << 0;
        QTest::newRow("other kind") << "zip" << kVersion << 0 << 2;
        QTest::newRow("version with a blank") << "engine"
                                              << "134 g0badc0de" << 0 << 2;
        QTest::newRow("version with =") << "engine"
                                        << "a=b" << 0 << 2;
        QTest::newRow("no key file") << "engine" << kVersion << 1 << 3;
        QTest::newRow("key not Ed25519") << "engine" << kVersion << 2 << 4;
    }
    void thePublishersToolSignsTheStatement()
    {
        QFETCH(QString, kind);
        QFETCH(QString, version);
        QFETCH(int, key);
        QFETCH(int, exitCode);
        const QString dir = TestEnv::scratchDir(QStringLiteral("zelq-sign"));
        const QString package = dir + QStringLiteral("/zelqd_install.zip");
        QFile p(package);
        QVERIFY(p.open(QIODevice::WriteOnly));
        p.write(kPackage);
        p.close();
        Ed25519Signer publisher;
        const QString keyFile = dir + QStringLiteral("/publisher.key");
        QFile k(keyFile);
        if (key != 1) {
            QVERIFY(k.open(QIODevice::WriteOnly));
            k.write(key == 0 ? publisher.privatePem()
                             : QByteArray("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END "
                                          "PRIVATE KEY-----\n"));
            k.close();
        }
        QProcess tool;
        tool.start(TestEnv::buildDir() + QStringLiteral("/tools-bin/zelq-sign"), {kind, version, package, keyFile});
        QVERIFY2(tool.waitForFinished(60000), qPrintable(tool.errorString()));
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), exitCode);
        QFile sig(package + QStringLiteral(".sig"));
        if (exitCode != 0) {
            QVERIFY(!sig.exists());
            return;
        }
        const QByteArray hash = sha256Hex(kPackage);
        QCOMPARE(tool.readAllStandardOutput(), UpdateSignature::statement(kind, version, hash));
        QVERIFY(sig.open(QIODevice::ReadOnly));
        const QByteArray signature = sig.readAll();
        QCOMPARE(signature.size(), UpdateSignature::kSignatureSize);
        const QList<QByteArray> keys{publisher.publicKey()};
        QCOMPARE(UpdateSignature::checkStatement(kind, version, hash, signature, keys), QString());
        const QString other =
            kind == QLatin1String("engine") ? UpdateSignature::kindInstaller() : UpdateSignature::kindEngine();
        QVERIFY(!UpdateSignature::checkStatement(other, version, hash, signature, keys).isEmpty());
        QVERIFY(!UpdateSignature::checkStatement(kind, version + "1", hash, signature, keys).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUpdateSignature)
#include "tst_updatesignature.moc"
