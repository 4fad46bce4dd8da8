// The daemon's copy of the publisher-signature rules: the statement is made
// byte for byte, a signature counts only over the statement of the kind,
// version and hash asked about, weak keys are refused (the neutral point's
// one signature for everything above all), and the installation settings
// give only keys that pass.
#include "ed25519signer.h"
#include "publishersignature.h"
#include "testenv.h"

#include <QFile>
#include <QtTest>

namespace PS = PublisherSignature;

namespace {

// The space after \x04 ends the hexadecimal escape. A letter from a to f or a digit there would be
// taken into the escape and change the bytes.
const QByteArray kPackage = "PK\x03\x04 the engine package's bytes";
// Digits, an underscore and small letters, so it passes the version rules by itself. Rows that
// expect a refusal have to spoil something else or append to it.
const QString kVersion = QStringLiteral("134_g0badc0de");

// QByteArray::fromHex skips characters that are no hexadecimal digits instead of failing, so a
// typing slip in a key below gives a shorter array, not an error here.
QByteArray hexOf(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// The RFC 8032 keys of tests 1 and 2: points of large order.
const char *const kRfcKey1 = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
// The second good key lets readsTheTrustedKeys check the order of two keys, and that a good key
// survives beside a refused one.
const char *const kRfcKey2 = "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";

// Writes the section header itself, so body holds just the lines below it. Returns an empty string
// when the file can't be opened, which the caller has to check. The file is closed when f goes out
// of scope, so the text is on disk before the caller reads the path.
QString writeIni(const QString &name, const QByteArray &body)
{
    const QString path = TestEnv::scratchDir(name) + QStringLiteral("/installation.ini");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write("[installation]\n" + body);
    return path;
}

} // namespace

// The tests expect a refusal as a text that gives the reason, and success as an empty text. They
// compare with a part of the reason, so its wording may grow around that part, but the quoted
// parts have to stay.
class TestPublisherSignature : public QObject
{
    Q_OBJECT

    Ed25519Signer publisher;
    // Signs the right statement with the wrong key. Its public key has to differ from the
    // publisher's, or the row "the statement, by a stranger" would verify.
    Ed25519Signer stranger;

private slots:
    // Qt Test runs this before the other tests and skips them all if it fails, so a signer that
    // could not be set up shows here and not as a row of puzzling signature errors.
    void initTestCase()
    {
        QVERIFY(publisher.ok());
        QVERIFY(stranger.ok());
    }

    // The expected text is spelled out in full, so a changed field order, name or last line end
    // fails here. Such a change would make signatures already given over the old text useless.
    void theStatementIsExact()
    {
        const QByteArray hash = PS::sha256Hex(kPackage);
        QCOMPARE(hash.size(), 64);
        QCOMPARE(PS::statement(QStringLiteral("engine"), kVersion, hash),
                 "zelq-update/1\nkind=engine\nversion=134_g0badc0de\nsha256=" + hash + "\n");
        QCOMPARE(PS::statement(QStringLiteral("installer"), QStringLiteral("1.1.0.15"), hash),
                 "zelq-update/1\nkind=installer\nversion=1.1.0.15\nsha256=" + hash + "\n");
    }

    // Each row spoils one of the three values and leaves the other two good, so the empty
    // statement can come from that one value alone.
    void malformedValuesMakeNoStatement_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QByteArray>("hash");
        // The good hash the bad ones are cut from: 64 characters, digits and small letters. The
        // capitals row needs at least one letter in it, as toUpper() leaves digits alone.
        const QByteArray hash = PS::sha256Hex(kPackage);
        QTest::newRow("kind in capitals") << "Engine" << kVersion << hash;
        QTest::newRow("kind empty") << "" << kVersion << hash;
        QTest::newRow("kind with a line end") << "engine\n" << kVersion << hash;
        QTest::newRow("version empty") << "engine"
                                       << "" << hash;
        // A regular expression ending in $ would let this through, because $ also matches just
        // before a last line end.
        QTest::newRow("version ending in a line end") << "engine" << kVersion + '\n' << hash;
        // If accepted, this would put a second sha256 line into the statement, ahead of the real
        // one, and the text could be read in two ways.
        QTest::newRow("version carrying a line") << "engine" << kVersion + "\nsha256=00" << hash;
        QTest::newRow("version with =") << "engine"
                                        << "134=g0badc0de" << hash;
        QTest::newRow("version with a blank") << "engine"
                                              << "134 g0badc0de" << hash;
        QTest::newRow("version with a slash") << "engine"
                                              << "../134" << hash;
        QTest::newRow("version not ASCII") << "engine" << QString::fromUtf8("134_g0bädc0de") << hash;
        // One more than the 64 characters that theLongestVersionMakesAStatement accepts; the two
        // tests together pin the limit.
        QTest::newRow("version of 65 characters") << "engine" << QString(65, QLatin1Char('1')) << hash;
        QTest::newRow("hash in capitals") << "engine" << kVersion << hash.toUpper();
        QTest::newRow("hash short") << "engine" << kVersion << hash.left(63);
        QTest::newRow("hash long") << "engine" << kVersion << hash + "0";
        // 63 digits and a line end make 64 characters again, so a check of the length alone would
        // pass it.
        QTest::newRow("hash with a line end") << "engine" << kVersion << hash.left(63) + "\n";
        // The length is right and g is the first letter past the hexadecimal digits.
        QTest::newRow("hash no hexadecimal") << "engine" << kVersion << QByteArray(64, 'g');
        QTest::newRow("hash raw bytes") << "engine" << kVersion << QByteArray::fromHex(hash);
    }
    // Checks both ways in: statement() gives nothing, and checkStatement() reports that instead of
    // checking a signature over an empty text.
    void malformedValuesMakeNoStatement()
    {
        QFETCH(QString, kind);
        QFETCH(QString, version);
        QFETCH(QByteArray, hash);
        QCOMPARE(PS::statement(kind, version, hash), QByteArray());
        // A real signature by the trusted key over a good statement, so neither its size nor the
        // key can be the cause of the refusal; what is left is the malformed value.
        const QByteArray anything =
            publisher.sign(PS::statement(QStringLiteral("engine"), kVersion, PS::sha256Hex(kPackage)));
        const QString why = PS::checkStatement(kind, version, hash, anything, {publisher.publicKey()});
        QVERIFY2(why.contains(QLatin1String("no statement")), qPrintable(why));
    }

    // The accepting side of the version rules: the greatest length, then one short version with a
    // capital, a small letter, digits, and the three marks hyphen, dot and underscore.
    void theLongestVersionMakesAStatement()
    {
        QVERIFY(!PS::statement(QStringLiteral("engine"), QString(64, QLatin1Char('9')), PS::sha256Hex("")).isEmpty());
        QVERIFY(!PS::statement(QStringLiteral("engine"), QStringLiteral("A-z.0_9"), PS::sha256Hex("")).isEmpty());
    }

    // The package's signature is the publisher's signature over the statement
    // the daemon rebuilds for engine 134_g0badc0de and these bytes; every
    // other signed text is refused.
    void onlyTheStatementAskedAboutVerifies_data()
    {
        QTest::addColumn<QByteArray>("text"); // what was signed
        QTest::addColumn<bool>("byStranger");
        QTest::addColumn<QString>("reason"); // empty: verifies
        const QByteArray hash = PS::sha256Hex(kPackage);
        const QString invalid = QStringLiteral("not valid");
        QTest::newRow("the statement") << PS::statement("engine", kVersion, hash) << false << "";
        QTest::newRow("another version") << PS::statement("engine", QStringLiteral("120_g01dc0de1"), hash) << false
                                         << invalid;
        QTest::newRow("the other kind") << PS::statement("installer", kVersion, hash) << false << invalid;
        QTest::newRow("another package") << PS::statement("engine", kVersion, PS::sha256Hex(kPackage + "x")) << false
                                         << invalid;
        // The signed text ends in two line ends here and in none in the next row. Both fail
        // because the signature covers the exact bytes, with no trimming.
        QTest::newRow("the statement and a trailing byte") << PS::statement("engine", kVersion, hash) + "\n"
                                                           << false << invalid;
        QTest::newRow("the statement without its last line end")
            << PS::statement("engine", kVersion, hash).chopped(1) << false << invalid;
        // A signature over the package itself names neither kind nor version, so it could be
        // reused for another version; it has to count for nothing.
        QTest::newRow("the package's bare bytes") << kPackage << false << invalid;
        QTest::newRow("the statement, by a stranger") << PS::statement("engine", kVersion, hash) << true << invalid;
    }
    // What is asked about stays the same in all rows; just the signed text and the signer change.
    // checkPackage gets the bytes and no hash, so the row that verifies also shows that both sides
    // hash the package alike.
    void onlyTheStatementAskedAboutVerifies()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, byStranger);
        QFETCH(QString, reason);
        const QByteArray signature = (byStranger ? stranger : publisher).sign(text);
        // With the size right in every row, a refusal below is about what was signed and by whom,
        // not about the form of the signature.
        QCOMPARE(signature.size(), PS::kSignatureSize);
        const QString why =
            PS::checkPackage(QStringLiteral("engine"), kVersion, kPackage, signature, {publisher.publicKey()});
        if (reason.isEmpty())
            QCOMPARE(why, QString());
        else
            QVERIFY2(why.contains(reason), qPrintable(why));
    }

    // The form column is an index into the files array of the test, so the order there and the
    // numbers here have to change together.
    void signatureFilesOfTheWrongForm_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << 0 << "missing";
        QTest::newRow("truncated") << 1 << "malformed: 63 bytes";
        QTest::newRow("a line end more") << 2 << "malformed: 65 bytes";
        // Base64 turns each started group of 3 bytes into 4 characters: 64 bytes make 22 groups,
        // so 88 characters.
        QTest::newRow("base64") << 3 << "malformed: 88 bytes";
        QTest::newRow("no key") << 4 << "no publisher key";
    }
    void signatureFilesOfTheWrongForm()
    {
        QFETCH(int, form);
        QFETCH(QString, reason);
        const QByteArray good = publisher.sign(PS::statement("engine", kVersion, PS::sha256Hex(kPackage)));
        const QByteArray files[] = {QByteArray(), good.left(63), good + "\n", good.toBase64(), good};
        // Forms 0 to 3 get the right key, so the signature's form is the one thing wrong. Form 4
        // has a good signature and an empty key list.
        const QList<QByteArray> keys = form == 4 ? QList<QByteArray>() : QList<QByteArray>{publisher.publicKey()};
        const QString why = PS::checkPackage(QStringLiteral("engine"), kVersion, kPackage, files[form], keys);
        QVERIFY2(why.contains(reason), qPrintable(why));
    }

    // The signing key stands last, so the check has to go on past two acceptable keys that don't
    // match before it succeeds.
    void anyTrustedKeyWill()
    {
        const QByteArray signature = publisher.sign(PS::statement("engine", kVersion, PS::sha256Hex(kPackage)));
        QCOMPARE(PS::checkPackage("engine", kVersion, kPackage, signature,
                                  {stranger.publicKey(), hexOf(kRfcKey1), publisher.publicKey()}),
                 QString());
    }

    void weakKeysAreRefused_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("reason"); // empty: acceptable
        QTest::newRow("RFC 8032 key 1") << hexOf(kRfcKey1) << "";
        QTest::newRow("RFC 8032 key 2") << hexOf(kRfcKey2) << "";
        QTest::newRow("neutral point") << Ed25519Signer::neutralPoint() << "small order";
        QTest::newRow("all zeros (order 4)") << QByteArray(32, '\0') << "small order";
        // The top bit of the last byte holds the sign of x, here 0x80. This is the row above with
        // that bit set: the same y and the opposite x.
        QTest::newRow("order 4, other sign")
            << hexOf("0000000000000000000000000000000000000000000000000000000000000080") << "small order";
        // The field's prime p is 2^255 - 19, whose lowest byte is ed. With ec there, y is p - 1,
        // which stands for -1.
        QTest::newRow("order 2") << hexOf("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")
                                 << "small order";
        QTest::newRow("order 8") << hexOf("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a")
                                 << "small order";
        // This y and the one above add up to p: the lowest bytes give 26 + c7 = ed, the highest 05
        // + 7a = 7f.
        QTest::newRow("order 8, other") << hexOf("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05")
                                        << "small order";
        // Differs from the row above in the sign bit alone: 05 becomes 85 in the last byte.
        QTest::newRow("order 8, negated")
            << hexOf("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85") << "small order";
        // y = p + 1 and y = p: the neutral point and the order-4 point again,
        // written past the field's size.
        QTest::newRow("neutral point past p")
            << hexOf("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f") << "canonical";
        QTest::newRow("order 4 past p") << hexOf("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")
                                        << "canonical";
        // At y = 1 the only x is 0, which has no negative, so a set sign bit is a second spelling
        // of the same point.
        QTest::newRow("neutral point with the sign bit")
            << hexOf("0100000000000000000000000000000000000000000000000000000000000080") << "canonical";
        QTest::newRow("no point of the curve")
            << hexOf("0200000000000000000000000000000000000000000000000000000000000000") << "no point";
        QTest::newRow("31 bytes") << hexOf(kRfcKey1).left(31) << "31 bytes";
        // Adding the character '\0' appends a real zero byte, which makes 33.
        QTest::newRow("33 bytes") << hexOf(kRfcKey1) + '\0' << "33 bytes";
    }
    void weakKeysAreRefused()
    {
        QFETCH(QByteArray, key);
        QFETCH(QString, reason);
        const QString why = PS::keyProblem(key);
        if (reason.isEmpty())
            QCOMPARE(why, QString());
        else
            QVERIFY2(why.contains(reason), qPrintable(why));
    }

    // One fixed signature verifies under OpenSSL for every statement when the
    // key is the neutral point; the check refuses the key, and so does the
    // verification itself, so it verifies nothing.
    void theNeutralPointsForgeryIsRefused()
    {
        const QByteArray forged = Ed25519Signer::neutralForgery();
        const QByteArray neutral = Ed25519Signer::neutralPoint();
        // The version's own text serves as the package, so each round has another version and
        // another hash under the one unchanged signature.
        for (const QString &version : {kVersion, QStringLiteral("999_g01dc0de1"), QStringLiteral("1")}) {
            const QByteArray statement = PS::statement("engine", version, PS::sha256Hex(version.toLatin1()));
            QVERIFY(!PS::verifyEd25519(neutral, statement, forged));
            const QString why =
                PS::checkStatement("engine", version, PS::sha256Hex(version.toLatin1()), forged, {neutral});
            QVERIFY2(why.contains(QLatin1String("every configured key was refused")), qPrintable(why));
        }
    }

    void readsTheTrustedKeys_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QList<QByteArray>>("keys");
        QTest::addColumn<QStringList>("problems"); // a part of each problem text, in order
        const QByteArray a = hexOf(kRfcKey1), b = hexOf(kRfcKey2);
        QTest::newRow("none") << QByteArray() << QList<QByteArray>() << QStringList();
        QTest::newRow("one") << "update_keys=" + a.toBase64() << QList<QByteArray>{a} << QStringList();
        // Two keys in one quoted value with a blank after the comma; later rows have a bare comma
        // without quotes. Both spellings have to give separate keys, in the order written.
        QTest::newRow("two, quoted") << "update_keys=\"" + a.toBase64() + ", " + b.toBase64() + "\""
                                     << QList<QByteArray>{a, b} << QStringList();
        // A repeated key is kept once and is not reported as a problem.
        QTest::newRow("twice the same") << "update_keys=" + a.toBase64() + "," + a.toBase64() << QList<QByteArray>{a}
                                        << QStringList();
        QTest::newRow("neutral point beside a good key")
            << "update_keys=\"" + Ed25519Signer::neutralPoint().toBase64() + "," + b.toBase64() + "\""
            << QList<QByteArray>{b}
            << QStringList{"\"AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\", which is refused: the key is a point of "
                           "small order"};
        QTest::newRow("all zeros") << "update_keys=" + QByteArray(32, '\0').toBase64() << QList<QByteArray>()
                                   << QStringList{"small order"};
        QTest::newRow("no point")
            << "update_keys=" + hexOf("0200000000000000000000000000000000000000000000000000000000000000").toBase64()
            << QList<QByteArray>() << QStringList{"no point"};
        // The asterisk is outside the base64 alphabet. The bad entry is reported and the good one
        // after it still counts.
        QTest::newRow("no base64") << "update_keys=k*y," + a.toBase64() << QList<QByteArray>{a}
                                   << QStringList{"\"k*y\", which is no base64"};
        // 43 characters carry 258 bits for a 256-bit key, so the last two have to be zero. The
        // first RFC key ends in "o" (40, binary 101000); here it is "p" (41, binary 101001). A
        // lenient decoder would drop the extra bit and accept a second spelling of that key.
        QTest::newRow("not canonical base64") << QByteArray("update_keys=11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURp=")
                                              << QList<QByteArray>() << QStringList{"no base64"};
    }
    void readsTheTrustedKeys()
    {
        QFETCH(QByteArray, line);
        QFETCH(QList<QByteArray>, keys);
        QFETCH(QStringList, problems);
        const QString ini = writeIni(QStringLiteral("publisher-keys"), line + "\n");
        QVERIFY(!ini.isEmpty());
        const PS::TrustedKeys read = PS::readTrustedKeys(ini);
        QCOMPARE(read.keys, keys);
        // The sizes are compared first because a failed QCOMPARE leaves the function, so at(i) in
        // the loop can't run past the end.
        QCOMPARE(read.problems.size(), problems.size());
        for (int i = 0; i < problems.size(); ++i) {
            QVERIFY2(read.problems.at(i).contains(problems.at(i)), qPrintable(read.problems.at(i)));
            // Each problem also has to name the file it was found in.
            QVERIFY(read.problems.at(i).contains(ini));
        }
    }

    // A file without keys gives no problem (the row "none" above), but one that can't be read
    // gives exactly one, so the two cases can be told apart.
    void aFileThatCannotBeReadIsNamed()
    {
        const QString missing =
            TestEnv::scratchDir(QStringLiteral("publisher-keys-missing")) + QStringLiteral("/installation.ini");
        const PS::TrustedKeys read = PS::readTrustedKeys(missing);
        QCOMPARE(read.keys, QList<QByteArray>());
        QCOMPARE(read.problems.size(), 1);
        QVERIFY2(read.problems.first().contains(QLatin1String("cannot be read")), qPrintable(read.problems.first()));
    }
};

// A QCoreApplication is enough here, so the test runs without a display.
QTEST_GUILESS_MAIN(TestPublisherSignature)
#include "tst_publishersignature.moc"
