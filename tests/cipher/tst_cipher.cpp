// The AES-128 block cipher against FIPS-197 and libcrypto's AES, and the
// stored form of a remembered password.

#include "core/simpleqtlogger.h"
#include "core/aes.h"
#include "core/installsettings.h"
#include "testenv.h"
#include "engine/zelqcontrol.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <openssl/evp.h>

#include <memory>

namespace {

// Takes reference cipher text from libcrypto through openSsl() and compares it, as hex so that a
// failure can be read, with what the AES_* functions leave in the buffer they were given. The
// tests climb from the single block and its key schedule to the chained modes, then to
// ZelqControl's stored passwords, which use the same cipher under the installation's key. That key
// comes from the settings file named to InstallSettings, a path all the tests share, so init()
// sets it back after the tests that point it elsewhere. The generators have fixed seeds, so each
// run sees the same data.
struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// libcrypto's AES-128 over a whole buffer, no padding.
QByteArray openSsl(const EVP_CIPHER *cipher, const QByteArray &key, const QByteArray &iv, const QByteArray &in,
                   bool encrypt)
{
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
    // An empty iv goes in as a null pointer, since ECB takes none. The key must hold 16 bytes, as
    // libcrypto gets only a pointer and reads the cipher's key length from it. A failure here or
    // below returns an empty array, which the callers' comparisons then turn into a failed test.
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                                  iv.isEmpty() ? nullptr : reinterpret_cast<const unsigned char *>(iv.constData()),
                                  encrypt ? 1 : 0) != 1)
        return QByteArray();
    // With padding left on, ECB and CBC would add a whole block to an input that already fills its
    // blocks: 16 bytes would give 32. With it off, those modes fail in the final call on a partial
    // block, while CTR takes any length.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // Room beyond the input for whatever the two calls write; the truncate below cuts it to the
    // real length.
    QByteArray out(in.size() + 32, '\0');
    int len = 0, tail = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &len,
                         reinterpret_cast<const unsigned char *>(in.constData()), in.size()) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + len, &tail) != 1)
        return QByteArray();
    out.truncate(len + tail);
    return out;
}

// Advances the caller's generator by n draws, so a key and a plain text taken in turn from one
// generator differ.
QByteArray randomBytes(QRandomGenerator &gen, int n)
{
    QByteArray b(n, '\0');
    for (char &c : b)
        c = char(gen.bounded(256));
    return b;
}

const uint8_t *u8(const QByteArray &b)
{
    return reinterpret_cast<const uint8_t *>(b.constData());
}
// data() detaches an array that shares its bytes, so enciphering a copy in place leaves the plain
// text it was copied from unchanged for the later comparison.
uint8_t *u8(QByteArray &b)
{
    return reinterpret_cast<uint8_t *>(b.data());
}

// Fills up with zeros to the next multiple of 16, and adds nothing to full blocks or to an empty
// array: 17 bytes give (17 + 15) / 16 * 16 = 32, 16 stay 16, 0 stay 0.
QByteArray padded(QByteArray bytes)
{
    const int n = (bytes.size() + 15) / 16 * 16;
    bytes.append(QByteArray(n - bytes.size(), '\0'));
    return bytes;
}

} // namespace

class TestCipher : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every data row too, not just once per test function.
    void init() { InstallSettings::setFilePath(TestEnv::binDir() + QStringLiteral("/installation.ini")); }

    void blockCipherMatchesFips197AndOpenSsl_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("expected"); // empty: only libcrypto's answer is known

        QTest::newRow("FIPS-197 C.1") << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f")
                                      << QByteArray::fromHex("00112233445566778899aabbccddeeff")
                                      << QByteArray::fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
        QTest::newRow("FIPS-197 B") << QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c")
                                    << QByteArray::fromHex("3243f6a8885a308d313198a2e0370734")
                                    << QByteArray::fromHex("3925841d02dc09fbdc118597196a0b32");
        QTest::newRow("zero key, zero block") << QByteArray(16, '\0') << QByteArray(16, '\0') << QByteArray();
        QTest::newRow("ff key, ff block") << QByteArray(16, '\xff') << QByteArray(16, '\xff') << QByteArray();
        // The fixed seed keeps the data of a row such as "random 7" the same, so a failing row can
        // be run again by its name.
        QRandomGenerator gen(20240611);
        for (int i = 0; i < 24; ++i)
            QTest::newRow(qPrintable(QStringLiteral("random %1").arg(i)))
                << randomBytes(gen, 16) << randomBytes(gen, 16) << QByteArray();
    }

    // Where a row has a published answer, libcrypto is held to it first, so a wrong call of the
    // reference shows up before our own cipher is judged.
    void blockCipherMatchesFips197AndOpenSsl()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, expected);
        const QByteArray reference = openSsl(EVP_aes_128_ecb(), key, QByteArray(), plain, true);
        // Catches the empty array of a failed libcrypto call.
        QCOMPARE(reference.size(), 16);
        if (!expected.isEmpty())
            QCOMPARE(reference.toHex(), expected.toHex());

        AES_ctx ctx;
        AES_init_ctx(&ctx, u8(key));
        QByteArray block = plain;
        AES_ECB_encrypt(&ctx, u8(block));
        QCOMPARE(block.toHex(), reference.toHex());
        // Deciphers the block just made with the same context: one key schedule has to serve both
        // directions.
        AES_ECB_decrypt(&ctx, u8(block));
        QCOMPARE(block.toHex(), plain.toHex());
    }

    // Checks the schedule itself, which a cipher test could only show to be wrong somewhere.
    // AES-128 has eleven round keys of 16 bytes: the key itself at 0, the first derived one at 16
    // and the last at 10 * 16 = 160.
    void keyExpansionOfFips197AppendixA()
    {
        const QByteArray key = QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c");
        uint8_t roundKey[AES_keyExpSize];
        KeyExpansion(roundKey, u8(key));
        const QByteArray all(reinterpret_cast<const char *>(roundKey), AES_keyExpSize);
        QCOMPARE(all.left(16).toHex(), key.toHex());
        QCOMPARE(all.mid(16, 16).toHex(), QByteArray("a0fafe1788542cb123a339392a6c7605"));
        QCOMPARE(all.mid(160, 16).toHex(), QByteArray("d014f9a8c9ee2589e13f0cc8b6630ca6"));
    }

    void chainedModesMatchOpenSsl_data()
    {
        QTest::addColumn<bool>("cbc");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("iv");
        const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        // One below the highest counter. The 64 bytes take four counter blocks: ff..fe, ff..ff,
        // 00..00 and 00..01, so the step from the second to the third carries through all 16
        // bytes.
        const QByteArray wrap = QByteArray::fromHex("fffffffffffffffffffffffffffffffe");
        QTest::newRow("cbc one block") << true << 16 << iv;
        QTest::newRow("cbc five blocks") << true << 80 << iv;
        QTest::newRow("ctr one byte") << false << 1 << iv;
        // One byte over a block: the second key stream block is needed for a single byte.
        QTest::newRow("ctr 17 bytes") << false << 17 << iv;
        QTest::newRow("ctr 100 bytes") << false << 100 << iv;
        QTest::newRow("ctr counter carries over every byte") << false << 64 << wrap;
    }

    void chainedModesMatchOpenSsl()
    {
        QFETCH(bool, cbc);
        QFETCH(int, length);
        QFETCH(QByteArray, iv);
        // Gives each row its own repeatable data: 16 bytes of CBC seed with 16 * 7 + 1 = 113, 64
        // bytes of CTR with 448.
        QRandomGenerator gen(uint(length) * 7 + (cbc ? 1 : 0));
        const QByteArray key = randomBytes(gen, 16);
        const QByteArray plain = randomBytes(gen, length);
        const EVP_CIPHER *cipher = cbc ? EVP_aes_128_cbc() : EVP_aes_128_ctr();
        const QByteArray reference = openSsl(cipher, key, iv, plain, true);
        // Neither mode may change the length here, as padding is off and the CBC rows are whole
        // blocks.
        QCOMPARE(reference.size(), length);

        AES_ctx ctx;
        AES_init_ctx_iv(&ctx, u8(key), u8(iv));
        QByteArray buf = plain;
        if (cbc)
            AES_CBC_encrypt_buffer(&ctx, u8(buf), size_t(buf.size()));
        else
            AES_CTR_xcrypt_buffer(&ctx, u8(buf), size_t(buf.size()));
        QCOMPARE(buf.toHex(), reference.toHex());
        if (cbc) // the last cipher block goes on as the chaining value
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(ctx.Iv), 16).toHex(), reference.right(16).toHex());

        // Enciphering has moved the context's iv on, so it must be set back before the way back;
        // the expanded key stays. CTR then runs the same function again, since XOR with the same
        // key stream undoes itself.
        AES_ctx_set_iv(&ctx, u8(iv));
        if (cbc)
            AES_CBC_decrypt_buffer(&ctx, u8(buf), size_t(buf.size()));
        else
            AES_CTR_xcrypt_buffer(&ctx, u8(buf), size_t(buf.size()));
        QCOMPARE(buf.toHex(), plain.toHex());
    }

    // Pins down that an unfinished key stream block is not carried into the next call. After 5
    // bytes the other 11 of that block are dropped and the second call starts at stream byte 16,
    // so a message split anywhere but at a multiple of 16 comes out differently from one
    // enciphered in a single call.
    void ctrCallsStartFreshKeyStreamBlocks()
    {
        const QByteArray key = QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c");
        const QByteArray iv = QByteArray::fromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
        // Enciphering zeros yields the bare key stream, against which both calls can be compared.
        const QByteArray stream = openSsl(EVP_aes_128_ctr(), key, iv, QByteArray(32, '\0'), true);
        AES_ctx ctx;
        AES_init_ctx_iv(&ctx, u8(key), u8(iv));
        QByteArray first(5, '\0'), second(5, '\0');
        AES_CTR_xcrypt_buffer(&ctx, u8(first), 5);
        AES_CTR_xcrypt_buffer(&ctx, u8(second), 5);
        QCOMPARE(first.toHex(), stream.left(5).toHex());
        QCOMPARE(second.toHex(), stream.mid(16, 5).toHex());
    }

    void cbcCarriesOnAcrossCalls()
    {
        QRandomGenerator gen(99);
        const QByteArray key = randomBytes(gen, 16), iv = randomBytes(gen, 16), plain = randomBytes(gen, 64);
        AES_ctx whole, split;
        AES_init_ctx_iv(&whole, u8(key), u8(iv));
        AES_init_ctx_iv(&split, u8(key), u8(iv));
        QByteArray a = plain, b = plain;
        AES_CBC_encrypt_buffer(&whole, u8(a), 64);
        // Both halves use one context without setting the iv again: the last cipher block of the
        // first 32 bytes has to chain into the next 32.
        AES_CBC_encrypt_buffer(&split, u8(b), 32);
        AES_CBC_encrypt_buffer(&split, u8(b) + 32, 32);
        QCOMPARE(b.toHex(), a.toHex());
        // a partial trailing block is left alone
        QByteArray c = plain.left(20);
        // Starts over from the original iv, so that the first block of the 20 bytes can be
        // compared with the first block of the full run; the remaining 4 bytes must still be plain
        // text.
        AES_init_ctx_iv(&whole, u8(key), u8(iv));
        AES_CBC_encrypt_buffer(&whole, u8(c), 20);
        QCOMPARE(c.left(16).toHex(), a.left(16).toHex());
        QCOMPARE(c.mid(16).toHex(), plain.mid(16, 4).toHex());
    }

    void storedPasswordForm_data()
    {
        QTest::addColumn<QString>("password");
        // Two digits for each byte after padding: 300 characters of ASCII fill up to 304 bytes and
        // so give 608 digits.
        QTest::addColumn<int>("digits");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("one character") << "x" << 32;
        QTest::newRow("16 characters, no padding") << "0123456789abcdef" << 32;
        QTest::newRow("17 characters") << "0123456789abcdefg" << 64;
        QTest::newRow("300 characters") << QString(300, QLatin1Char('p')) << 608;
        // 7 characters, 12 bytes of UTF-8
        QTest::newRow("outside ASCII") << QString::fromUtf8("p\xc3\xa4ss\xe2\x9c\x93\xf0\x9f\x94\x91!") << 32;
        // Six characters of three bytes each make 18 bytes, so two blocks; counting characters
        // instead of bytes would give only one.
        QTest::newRow("outside ASCII over a block")
            << QString::fromUtf8("\xe5\xaf\x86\xe7\xa0\x81\xe5\xaf\x86\xe7\xa0\x81\xe5\xaf\x86\xe7\xa0\x81") << 64;
    }

    void storedPasswordForm()
    {
        QFETCH(QString, password);
        QFETCH(int, digits);
        const QString stored = ZelqControl::encrypt_password(password);
        QCOMPARE(stored.size(), digits);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]*$")).match(stored).hasMatch());
        // An empty password has no block to encipher and is stored as an empty text, which must
        // read back as empty.
        if (password.isEmpty()) {
            QCOMPARE(ZelqControl::decrypt_password(stored), QString());
            return;
        }
        // AES-128-ECB of the zero-padded UTF-8 under the installation's key.
        const QByteArray reference =
            openSsl(EVP_aes_128_ecb(), InstallSettings::passwordKey(), QByteArray(), padded(password.toUtf8()), true);
        QCOMPARE(stored.toLatin1(), reference.toHex());
        // The padding zeros have to be gone again after deciphering, or the texts would differ in
        // length.
        QCOMPARE(ZelqControl::decrypt_password(stored), password);
        QCOMPARE(ZelqControl::decrypt_password(stored.toUpper()), password);
    }

    void damagedStoredForm()
    {
        const QString stored = ZelqControl::encrypt_password(QStringLiteral("secret"));
        // A pair that is no hexadecimal number reads as 0.
        QString damaged = stored;
        // Digits 4 and 5 are the third byte of the only cipher block. In ECB one changed byte
        // garbles the whole block, so the password cannot come back with just one wrong character.
        damaged.replace(4, 2, QStringLiteral("zz"));
        QString zeroed = stored;
        zeroed.replace(4, 2, QStringLiteral("00"));
        QCOMPARE(ZelqControl::decrypt_password(damaged), ZelqControl::decrypt_password(zeroed));
        QVERIFY(ZelqControl::decrypt_password(damaged) != QStringLiteral("secret"));
        // Short or odd texts are padded, never read past their end.
        QVERIFY(ZelqControl::decrypt_password(QStringLiteral("abc")).size() <= 16);
        // Leaves the last byte with a single digit. One block deciphers to 16 bytes, and UTF-8
        // never decodes to more characters than it has bytes, hence the limit of 16.
        QVERIFY(ZelqControl::decrypt_password(stored.left(31)).size() <= 16);
        QCOMPARE(ZelqControl::decrypt_password(QString()), QString());
    }

    void keyIsASettingOfTheInstallation()
    {
        // Enciphered under the key init() selected, before the path is switched below.
        const QString stored = ZelqControl::encrypt_password(QStringLiteral("secret"));
        const QString dir = TestEnv::scratchDir(QStringLiteral("cipher"));
        QFile ini(dir + QStringLiteral("/installation.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[installation]\npassword_key=00112233445566778899aabbccddeeff\n");
        // Closing flushes the text to disk; it has to be there before the settings are read from
        // this path.
        ini.close();
        InstallSettings::setFilePath(ini.fileName());
        const QString other = ZelqControl::encrypt_password(QStringLiteral("secret"));
        QVERIFY(other != stored);
        QCOMPARE(ZelqControl::decrypt_password(other), QStringLiteral("secret"));
        // A password stored under one key does not come back under another, so changing the
        // setting makes the remembered ones unreadable.
        QVERIFY(ZelqControl::decrypt_password(stored) != QStringLiteral("secret"));
    }

    void keyOfAnotherLengthIsRefused_data()
    {
        QTest::addColumn<QByteArray>("line"); // empty: no key at all
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("empty") << QByteArray("password_key=\n");
        // 15 bytes, one too few; the next row has 17.
        QTest::newRow("short") << QByteArray("password_key=00112233445566778899aabbccddee\n");
        QTest::newRow("long") << QByteArray("password_key=00112233445566778899aabbccddeeff00\n");
        // 32 characters, the right count, but the last is no hexadecimal digit: a check of the
        // text's length alone would let it through.
        QTest::newRow("no hexadecimal") << QByteArray("password_key=00112233445566778899aabbccddeefg\n");
    }

    // Nothing is enciphered under a made-up key (all zeros, or padded): the
    // password is not stored, and the log says why.
    void keyOfAnotherLengthIsRefused()
    {
        QFETCH(QByteArray, line);
        // Made while the good key is still in force, so that the later refusal to decipher is
        // tested on a valid stored form and not on an empty one.
        const QString stored = ZelqControl::encrypt_password(QStringLiteral("secret"));
        QVERIFY(!stored.isEmpty());
        const QString dir = TestEnv::scratchDir(QStringLiteral("cipher"));
        QFile ini(dir + QStringLiteral("/installation.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[installation]\n" + line);
        ini.close();
        InstallSettings::setFilePath(ini.fileName());

        using namespace simpleqtlogger;
        std::unique_ptr<SimpleQtLogger> logger(SimpleQtLogger::createInstance(nullptr));
        // Attached after the first, successful call, so it records just the two refused calls that
        // follow.
        QSignalSpy records(logger.get(), &SimpleQtLogger::signalLog);
        QCOMPARE(ZelqControl::encrypt_password(QStringLiteral("secret")), QString());
        QCOMPARE(ZelqControl::decrypt_password(stored), QString());
        // One record for each refused call, in call order. In a record, argument 2 is the text and
        // argument 3 the level.
        QCOMPARE(records.count(), 2);
        QCOMPARE(records.at(0).at(3).value<LogLevel>(), LogLevel_ERROR);
        QVERIFY2(records.at(0).at(2).toString().startsWith(QLatin1String("password not stored")),
                 qPrintable(records.at(0).at(2).toString()));
        QCOMPARE(records.at(1).at(3).value<LogLevel>(), LogLevel_ERROR);
    }
};

// Runs without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TestCipher)
#include "tst_cipher.moc"
