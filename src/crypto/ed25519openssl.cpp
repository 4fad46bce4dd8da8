// The Ed25519 side of the publisher's signatures over libcrypto, inside the
// crypto module: whether a raw public key is one to trust and the bare
// verification. UpdateSignature (core/updatesignature.cpp) calls these
// through the module's table and words the verdicts.
#include "crypto/cryptofunctions.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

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
    Decoded decode(const unsigned char *raw, Bn &x, Bn &y)
    {
        unsigned char bytes[32];
        memcpy(bytes, raw, 32);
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

} // namespace

ZelqEd25519Key ed25519KeyCheck(const unsigned char *raw)
{
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw, 32));
    if (!key)
        return ZelqEd25519KeyNotLoadable;
    Curve curve;
    if (!curve.ok())
        return ZelqEd25519KeyUnchecked;
    Bn x, y;
    switch (curve.decode(raw, x, y)) {
    case Curve::Decoded::Point:
        break;
    case Curve::Decoded::NotCanonical:
        return ZelqEd25519KeyNotCanonical;
    case Curve::Decoded::NotOnCurve:
        return ZelqEd25519KeyNotOnCurve;
    case Curve::Decoded::Failed:
        return ZelqEd25519KeyUnchecked;
    }
    for (int i = 0; i < 3; ++i)
        if (!curve.twice(x, y))
            return ZelqEd25519KeyUnchecked;
    if (BN_is_zero(x.get()) && BN_is_one(y.get()))
        return ZelqEd25519KeySmallOrder;
    return ZelqEd25519KeyGood;
}

bool ed25519Verify(const unsigned char *publicKey, const unsigned char *message, size_t length,
                   const unsigned char *signature)
{
    // OpenSSL takes a key of small order as any other, and with the neutral
    // point one signature holds for every message: such keys verify nothing.
    if (ed25519KeyCheck(publicKey) != ZelqEd25519KeyGood)
        return false;
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey, 32));
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 hashes internally: no digest is named, and the message goes in
    // whole, in one call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), signature, 64, message, length) == 1;
}
