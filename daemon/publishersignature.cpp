#include "publishersignature.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QVariant>

#include <cstring>
#include <memory>

namespace PublisherSignature {
namespace {

struct PkeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BnFree {
    void operator()(BIGNUM *n) const { BN_free(n); }
};
struct BnCtxFree {
    void operator()(BN_CTX *c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Arithmetic on the curve edwards25519 (-x^2 + y^2 = 1 + d x^2 y^2 over the
// field of p = 2^255 - 19), just enough to decode a public key and see
// whether eight times its point is the neutral element. Speed does not
// matter: it runs once per key when the settings are read.
class Curve
{
public:
    Curve() : m_ctx(BN_CTX_new())
    {
        if (!m_ctx)
            return;
        // p = 2^255 - 19
        if (!BN_set_bit(m_p.get(), 255) || !BN_sub_word(m_p.get(), 19))
            return;
        // d = -121665 / 121666
        Bn num = number(121665), den = number(121666);
        if (!num || !den || !BN_sub(num.get(), m_p.get(), num.get()) ||
            !BN_mod_inverse(den.get(), den.get(), m_p.get(), m_ctx.get()) ||
            !BN_mod_mul(m_d.get(), num.get(), den.get(), m_p.get(), m_ctx.get()))
            return;
        m_ok = true;
    }

    bool ok() const { return m_ok; }

    enum class Decoded { Point, NotCanonical, NotOnCurve, Failed };

    // RFC 8032, 5.1.3, strictly: y below p, x = 0 only with the sign bit clear.
    Decoded decode(const QByteArray &raw, Bn &x, Bn &y)
    {
        unsigned char bytes[32];
        memcpy(bytes, raw.constData(), 32);
        const bool sign = bytes[31] & 0x80;
        bytes[31] &= 0x7f;
        x.reset(BN_new());
        y.reset(BN_lebin2bn(bytes, 32, nullptr));
        if (!x || !y)
            return Decoded::Failed;
        if (BN_cmp(y.get(), m_p.get()) >= 0)
            return Decoded::NotCanonical;
        // x^2 = (y^2 - 1) / (d y^2 + 1)
        Bn y2(BN_new()), u(BN_new()), v(BN_new()), x2(BN_new()), check(BN_new());
        if (!y2 || !u || !v || !x2 || !check || !BN_mod_sqr(y2.get(), y.get(), m_p.get(), m_ctx.get()) ||
            !BN_mod_sub(u.get(), y2.get(), BN_value_one(), m_p.get(), m_ctx.get()) ||
            !BN_mod_mul(v.get(), m_d.get(), y2.get(), m_p.get(), m_ctx.get()) ||
            !BN_mod_add(v.get(), v.get(), BN_value_one(), m_p.get(), m_ctx.get()) ||
            !BN_mod_inverse(v.get(), v.get(), m_p.get(), m_ctx.get()) ||
            !BN_mod_mul(x2.get(), u.get(), v.get(), m_p.get(), m_ctx.get()))
            return Decoded::Failed;
        if (BN_is_zero(x2.get())) {
            BN_zero(x.get());
            return sign ? Decoded::NotCanonical : Decoded::Point;
        }
        // BN_mod_sqrt fails for a non-square; the square is checked again all
        // the same, since a wrong root would make a wrong point.
        if (!BN_mod_sqrt(x.get(), x2.get(), m_p.get(), m_ctx.get())) {
            ERR_clear_error();
            return Decoded::NotOnCurve;
        }
        if (!BN_mod_sqr(check.get(), x.get(), m_p.get(), m_ctx.get()))
            return Decoded::Failed;
        if (BN_cmp(check.get(), x2.get()) != 0)
            return Decoded::NotOnCurve;
        if (bool(BN_is_odd(x.get())) != sign && !BN_sub(x.get(), m_p.get(), x.get()))
            return Decoded::Failed;
        return Decoded::Point;
    }

    // (x, y) := 2 (x, y); the Edwards addition law is complete on this curve,
    // so the denominators are never zero.
    bool twice(Bn &x, Bn &y)
    {
        BIGNUM *p = m_p.get();
        BN_CTX *c = m_ctx.get();
        Bn xx(BN_new()), yy(BN_new()), t(BN_new()), nx(BN_new()), ny(BN_new()), den(BN_new());
        if (!xx || !yy || !t || !nx || !ny || !den)
            return false;
        // t = d x^2 y^2
        if (!BN_mod_sqr(xx.get(), x.get(), p, c) || !BN_mod_sqr(yy.get(), y.get(), p, c) ||
            !BN_mod_mul(t.get(), xx.get(), yy.get(), p, c) || !BN_mod_mul(t.get(), t.get(), m_d.get(), p, c))
            return false;
        // x' = 2xy / (1 + t)
        if (!BN_mod_mul(nx.get(), x.get(), y.get(), p, c) || !BN_mod_add(nx.get(), nx.get(), nx.get(), p, c) ||
            !BN_mod_add(den.get(), BN_value_one(), t.get(), p, c) || !BN_mod_inverse(den.get(), den.get(), p, c) ||
            !BN_mod_mul(nx.get(), nx.get(), den.get(), p, c))
            return false;
        // y' = (y^2 + x^2) / (1 - t)
        if (!BN_mod_add(ny.get(), yy.get(), xx.get(), p, c) || !BN_mod_sub(den.get(), BN_value_one(), t.get(), p, c) ||
            !BN_mod_inverse(den.get(), den.get(), p, c) || !BN_mod_mul(ny.get(), ny.get(), den.get(), p, c))
            return false;
        x = std::move(nx);
        y = std::move(ny);
        return true;
    }

private:
    static Bn number(unsigned long w)
    {
        Bn n(BN_new());
        if (n && !BN_set_word(n.get(), w))
            n.reset();
        return n;
    }

    std::unique_ptr<BN_CTX, BnCtxFree> m_ctx;
    Bn m_p{BN_new()};
    Bn m_d{BN_new()};
    bool m_ok = false;
};

// The texts of the update_keys value: a list when QSettings split it at its
// commas, one text otherwise (a quoted value).
QStringList keyTexts(QSettings &ini)
{
    const QVariant v = ini.value(QStringLiteral("installation/update_keys"));
    const QString joined = v.type() == QVariant::StringList ? v.toStringList().join(QLatin1Char(',')) : v.toString();
    QStringList out;
    for (const QString &part : joined.split(QLatin1Char(','))) {
        const QString key = part.trimmed();
        if (!key.isEmpty())
            out << key;
    }
    return out;
}

// The 32 raw bytes of a key in strict, canonical base64; empty when it is none.
QByteArray decodeKey(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("\\A[A-Za-z0-9+/]{43}=\\z"));
    if (!form.match(text).hasMatch())
        return QByteArray();
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding |
                                                                             QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kKeySize || decoded.decoded.toBase64() != text.toLatin1())
        return QByteArray();
    return decoded.decoded;
}

} // namespace

QByteArray statement(const QString &kind, const QString &version, const QByteArray &sha256Hex)
{
    static const QRegularExpression versionForm(QStringLiteral("\\A[A-Za-z0-9._-]{1,%1}\\z").arg(kMaxVersionSize));
    static const QRegularExpression hashForm(QStringLiteral("\\A[0-9a-f]{64}\\z"));
    if (kind != QLatin1String("engine") && kind != QLatin1String("installer"))
        return QByteArray();
    if (!versionForm.match(version).hasMatch() || !hashForm.match(QString::fromLatin1(sha256Hex)).hasMatch())
        return QByteArray();
    return QByteArrayLiteral("zelq-update/1\n") + "kind=" + kind.toLatin1() + "\nversion=" + version.toLatin1() +
           "\nsha256=" + sha256Hex + "\n";
}

QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QString keyProblem(const QByteArray &rawKey)
{
    if (rawKey.size() != kKeySize)
        return QStringLiteral("the key has %1 bytes, not %2").arg(rawKey.size()).arg(kKeySize);
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(rawKey.constData()), kKeySize));
    if (!key)
        return QStringLiteral("OpenSSL cannot load the key as an Ed25519 public key");
    Curve curve;
    if (!curve.ok())
        return QStringLiteral("the key could not be checked");
    Bn x, y;
    switch (curve.decode(rawKey, x, y)) {
    case Curve::Decoded::Point:
        break;
    case Curve::Decoded::NotCanonical:
        return QStringLiteral("the key is no canonical encoding of a curve point");
    case Curve::Decoded::NotOnCurve:
        return QStringLiteral("the key is no point of the curve");
    case Curve::Decoded::Failed:
        return QStringLiteral("the key could not be checked");
    }
    for (int i = 0; i < 3; ++i)
        if (!curve.twice(x, y))
            return QStringLiteral("the key could not be checked");
    if (BN_is_zero(x.get()) && BN_is_one(y.get()))
        return QStringLiteral("the key is a point of small order, which makes one signature valid for many messages");
    return QString();
}

bool verifyEd25519(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature)
{
    if (publicKey.size() != kKeySize || signature.size() != kSignatureSize)
        return false;
    // OpenSSL takes a key of small order as any other, and with the neutral
    // point one signature holds for every message: such keys verify nothing.
    if (!keyProblem(publicKey).isEmpty())
        return false;
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(publicKey.constData()), kKeySize));
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char *>(message.constData()),
                            size_t(message.size())) == 1;
}

QString checkStatement(const QString &kind, const QString &version, const QByteArray &packageSha256Hex,
                       const QByteArray &signatureFile, const QList<QByteArray> &trustedKeys)
{
    const QByteArray text = statement(kind, version, packageSha256Hex);
    if (text.isEmpty())
        return QStringLiteral("no statement can be made for kind \"%1\", version \"%2\" and hash \"%3\"")
            .arg(kind.left(32), version.left(kMaxVersionSize + 1), QString::fromLatin1(packageSha256Hex.left(80)));
    QList<QByteArray> usable;
    for (const QByteArray &key : trustedKeys)
        if (keyProblem(key).isEmpty())
            usable << key;
    if (usable.isEmpty())
        return trustedKeys.isEmpty() ? QStringLiteral("no publisher key is trusted by this installation")
                                     : QStringLiteral("no publisher key is trusted by this installation: every "
                                                      "configured key was refused");
    if (signatureFile.isEmpty())
        return QStringLiteral("the signature is missing");
    if (signatureFile.size() != kSignatureSize)
        return QStringLiteral("the signature is malformed: %1 bytes, not %2")
            .arg(signatureFile.size())
            .arg(kSignatureSize);
    for (const QByteArray &key : usable)
        if (verifyEd25519(key, text, signatureFile))
            return QString();
    return QStringLiteral("the signature is not valid for any trusted publisher key");
}

QString checkPackage(const QString &kind, const QString &version, const QByteArray &package,
                     const QByteArray &signatureFile, const QList<QByteArray> &trustedKeys)
{
    return checkStatement(kind, version, sha256Hex(package), signatureFile, trustedKeys);
}

TrustedKeys readTrustedKeys(const QString &iniPath)
{
    TrustedKeys out;
    // QSettings reads a missing or unreadable file as an empty one; that
    // would pass for "no keys" without a word in the log.
    const QFileInfo info(iniPath);
    if (!info.isFile() || !info.isReadable()) {
        out.problems << QStringLiteral("%1 cannot be read: no publisher key is trusted").arg(iniPath);
        return out;
    }
    QSettings ini(iniPath, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        out.problems << QStringLiteral("%1 cannot be parsed: no publisher key is trusted").arg(iniPath);
        return out;
    }
    for (const QString &text : keyTexts(ini)) {
        const QByteArray key = decodeKey(text);
        if (key.isEmpty()) {
            out.problems << QStringLiteral("installation value \"update_keys\" in %1 holds \"%2\", which is no "
                                           "base64 Ed25519 public key of 32 bytes")
                                .arg(iniPath, text);
            continue;
        }
        const QString why = keyProblem(key);
        if (!why.isEmpty()) {
            out.problems << QStringLiteral("installation value \"update_keys\" in %1 holds \"%2\", which is "
                                           "refused: %3")
                                .arg(iniPath, text, why);
            continue;
        }
        if (!out.keys.contains(key))
            out.keys << key;
    }
    return out;
}

} // namespace PublisherSignature
