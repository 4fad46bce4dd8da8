// The engine's RSA key pair over libcrypto, inside the crypto module; the
// client's rsa_* functions (core/rsakeygen.cpp) call these through the
// module's table.
#include "crypto/cryptofunctions.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

namespace {

// These deleters release the OpenSSL objects on every early return; only the raw keys handed to
// callers need freeing by hand.
struct PkeyCtxDeleter {
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct BignumDeleter {
    void operator()(BIGNUM *bn) const { BN_free(bn); }
};
struct EncoderCtxDeleter {
    void operator()(OSSL_ENCODER_CTX *ctx) const { OSSL_ENCODER_CTX_free(ctx); }
};
struct DecoderCtxDeleter {
    void operator()(OSSL_DECODER_CTX *ctx) const { OSSL_DECODER_CTX_free(ctx); }
};
struct ParamBldDeleter {
    void operator()(OSSL_PARAM_BLD *bld) const { OSSL_PARAM_BLD_free(bld); }
};
struct ParamDeleter {
    void operator()(OSSL_PARAM *params) const { OSSL_PARAM_free(params); }
};

using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;
using BignumPtr = std::unique_ptr<BIGNUM, BignumDeleter>;
using EncoderCtxPtr = std::unique_ptr<OSSL_ENCODER_CTX, EncoderCtxDeleter>;
using DecoderCtxPtr = std::unique_ptr<OSSL_DECODER_CTX, DecoderCtxDeleter>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, ParamBldDeleter>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, ParamDeleter>;

// What the generation's progress callback finds in the key context: the
// client's progress display and the primes found so far.
struct Progress {
    // May be null; keygenProgress then lets the generation run on without showing anything.
    int (*show)(int stage, int count, void *cb);
    int primesFound;
};

// libcrypto reports generation progress through the key context; the stage
// and the count are its first two keygen values. Its FIPS 186-4 generation
// (2048 bits and more) reports each found prime with count 0, so the found
// primes are counted here: the first is p, the second q.
int keygenProgress(EVP_PKEY_CTX *ctx)
{
    const int stage = EVP_PKEY_CTX_get_keygen_info(ctx, 0);
    int count = EVP_PKEY_CTX_get_keygen_info(ctx, 1);
    auto *progress = static_cast<Progress *>(EVP_PKEY_CTX_get_app_data(ctx));
    // Returning 1 tells libcrypto to go on, and 0 would stop the generation. The display's own
    // return value is passed on with the same meaning.
    if (!progress)
        return 1;
    // Stage 3 reports a found prime: the post-increment gives 0 for the first and 1 for the
    // second, whatever count libcrypto sent.
    if (stage == 3)
        count = progress->primesFound++;
    return progress->show ? progress->show(stage, count, nullptr) : 1;
}

// "type-specific" is what makes the encoder write the PKCS#1 structures; the
// default structures of OpenSSL 3 are PKCS#8 and SubjectPublicKeyInfo, which
// the engine does not read.
bool writePem(EVP_PKEY *rsa, FILE *fp, int selection)
{
    if (!rsa || !fp || EVP_PKEY_get_base_id(rsa) != EVP_PKEY_RSA)
        return false;
    EncoderCtxPtr ctx(OSSL_ENCODER_CTX_new_for_pkey(rsa, selection, "PEM", "type-specific", nullptr));
    // A context is created even when no encoder fits the key and selection, so the encoders are
    // counted as well.
    if (!ctx || OSSL_ENCODER_CTX_get_num_encoders(ctx.get()) == 0)
        return false;
    // Buffered output can still fail on its way to the file, so success is reported only after the
    // flush. The file stays open for the caller.
    return OSSL_ENCODER_to_fp(ctx.get(), fp) == 1 && std::fflush(fp) == 0;
}

// Reads from the stream's current position; the caller owns the key returned. A failed attempt can
// move the stream too, so a second one has to seek back first.
EVP_PKEY *readPem(FILE *fp, const char *structure, int selection)
{
    EVP_PKEY *pkey = nullptr;
    DecoderCtxPtr ctx(OSSL_DECODER_CTX_new_for_pkey(&pkey, "PEM", structure, "RSA", selection, nullptr, nullptr));
    if (!ctx || OSSL_DECODER_CTX_get_num_decoders(ctx.get()) == 0)
        return nullptr;
    if (OSSL_DECODER_from_fp(ctx.get(), fp) != 1) {
        EVP_PKEY_free(pkey);
        return nullptr;
    }
    return pkey;
}

// ERR_get_error takes the oldest entry off OpenSSL's error queue, not the newest.
void printLastError(const char *what)
{
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    std::printf("Unable to read RSA %s key: %s\n", what, text);
    std::fflush(stdout);
}

BignumPtr hexNumber(const char *hex)
{
    if (!hex || !*hex)
        return nullptr;
    // BN_hex2bn accepts a leading minus and stops at the first foreign character: "-5" would
    // become negative and "12g4" would become 0x12. This scan refuses both. The cast is needed
    // because isxdigit is undefined for negative char values.
    for (const char *p = hex; *p; ++p)
        if (!std::isxdigit(static_cast<unsigned char>(*p)))
            return nullptr;
    BIGNUM *bn = nullptr;
    const int digits = BN_hex2bn(&bn, hex);
    // Owned before the check, so a refusal frees the number too. "1f" gives 31 with digits 2,
    // which equals the string's length.
    BignumPtr owned(bn);
    if (digits <= 0 || size_t(digits) != std::strlen(hex))
        return nullptr;
    return owned;
}

EVP_PKEY *keyFromHex(const char *n, const char *e, const char *d)
{
    BignumPtr bn = hexNumber(n), be = hexNumber(e), bd;
    if (!bn || !be)
        return nullptr;
    // A null d asks for a public key; an empty or malformed d is an error and does not fall back
    // to one.
    if (d && !(bd = hexNumber(d)))
        return nullptr;
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    // The builder refers to the numbers until OSSL_PARAM_BLD_to_param has run, so bn, be and bd
    // must live at least that long.
    if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, be.get()) ||
        (bd && !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, bd.get())))
        return nullptr;
    ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0)
        return nullptr;
    EVP_PKEY *pkey = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &pkey, bd ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return nullptr;
    return pkey;
}

bool rawRsa(EVP_PKEY *rsa, const void *in, size_t len, void *out, bool encrypt)
{
    if (!rsa || !in || !out)
        return false;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(rsa, nullptr));
    if (!ctx)
        return false;
    if ((encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) <= 0)
        return false;
    // outLen goes in as the capacity of out and comes back as the bytes written. The caller's
    // buffer must therefore hold a full modulus whatever len is, 256 bytes for a 2048-bit key.
    const int size = EVP_PKEY_get_size(rsa);
    size_t outLen = size > 0 ? size_t(size) : 0;
    const auto *src = static_cast<const unsigned char *>(in);
    auto *dst = static_cast<unsigned char *>(out);
    const int rc = encrypt ? EVP_PKEY_encrypt(ctx.get(), dst, &outLen, src, len)
                           : EVP_PKEY_decrypt(ctx.get(), dst, &outLen, src, len);
    // Without padding the result is as long as the modulus, so only full blocks pass: with a
    // 2048-bit key len 256 fits, while 255 gives false.
    return rc > 0 && outLen == len;
}

EVP_PKEY *rsaGenerate(size_t bits, unsigned long exponent, int (*show)(int, int, void *))
{
    BignumPtr e(BN_new());
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    // Running out of memory here ends the process; the failures below return null.
    if (!e || !ctx)
        std::abort();
    // The order matters: size and exponent can be set only after EVP_PKEY_keygen_init. The range
    // test protects the narrowing of bits to int.
    bool ok = bits <= size_t(INT_MAX) && BN_set_word(e.get(), exponent) == 1 && EVP_PKEY_keygen_init(ctx.get()) > 0 &&
              EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), int(bits)) > 0 &&
              EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) > 0;
    EVP_PKEY *pkey = nullptr;
    // Living on this frame is enough, because the callback runs only inside EVP_PKEY_keygen.
    Progress progress{show, 0};
    if (ok) {
        EVP_PKEY_CTX_set_app_data(ctx.get(), &progress);
        EVP_PKEY_CTX_set_cb(ctx.get(), keygenProgress);
        ok = EVP_PKEY_keygen(ctx.get(), &pkey) > 0;
    }
    if (!ok) {
        std::fputs("Error during key generation!\n", stderr);
        EVP_PKEY_free(pkey);
        return nullptr;
    }
    return pkey;
}

bool rsaWritePemPrivateKey(EVP_PKEY *rsa, FILE *fp)
{
    return writePem(rsa, fp, EVP_PKEY_KEYPAIR);
}

bool rsaWritePemPublicKey(EVP_PKEY *rsa, FILE *fp)
{
    return writePem(rsa, fp, EVP_PKEY_PUBLIC_KEY);
}

EVP_PKEY *rsaReadPemPublicKey(FILE *fp)
{
    if (!fp)
        return nullptr;
    // Remembered so that the second attempt starts where the first did, even when the key is not
    // at the beginning of the file.
    const long start = std::ftell(fp);
    if (EVP_PKEY *key = readPem(fp, "type-specific", EVP_PKEY_PUBLIC_KEY))
        return key;
    std::fseek(fp, start < 0 ? 0 : start, SEEK_SET);
    if (EVP_PKEY *key = readPem(fp, "SubjectPublicKeyInfo", EVP_PKEY_PUBLIC_KEY))
        return key;
    printLastError("public");
    return nullptr;
}

EVP_PKEY *rsaReadPemPrivateKey(FILE *fp)
{
    if (!fp)
        return nullptr;
    // Only the PKCS#1 form is tried here, so no position has to be restored.
    if (EVP_PKEY *key = readPem(fp, "type-specific", EVP_PKEY_KEYPAIR))
        return key;
    printLastError("private");
    return nullptr;
}

size_t rsaSize(EVP_PKEY *rsa)
{
    if (!rsa)
        return 0;
    // Zero or less means failure and becomes 0; cast directly, a negative value would turn into a
    // huge size.
    const int size = EVP_PKEY_get_size(rsa);
    return size > 0 ? size_t(size) : 0;
}

void rsaFree(EVP_PKEY *rsa)
{
    if (rsa)
        EVP_PKEY_free(rsa);
}

} // namespace

// The module's table (see ed25519openssl.cpp for the signature checks).
ZelqEd25519Key ed25519KeyCheck(const unsigned char *key);
bool ed25519Verify(const unsigned char *key, const unsigned char *message, size_t length,
                   const unsigned char *signature);

// The client finds this function by name, so it needs C linkage, default visibility and the
// spelling in ZELQ_CRYPTO_ENTRY.
extern "C" __attribute__((visibility("default"))) const ZelqCryptoFunctions *zelq_crypto_functions(int version)
{
    // Filled by position: the order must follow the fields of ZelqCryptoFunctions. keyFromHex
    // serves as rsaSetHexKey and rawRsa as rsaRaw. The table is static, so callers must not free
    // it.
    static const ZelqCryptoFunctions functions = {
        rsaGenerate,  rsaWritePemPrivateKey, rsaWritePemPublicKey, rsaReadPemPublicKey, rsaReadPemPrivateKey,
        keyFromHex,   rsaSize,               rawRsa,               rsaFree,             ed25519KeyCheck,
        ed25519Verify,
    };
    return version == ZELQ_CRYPTO_VERSION ? &functions : nullptr;
}
