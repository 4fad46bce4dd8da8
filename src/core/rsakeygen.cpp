/*
 * Gives the engine RSA generation, PEM reading and writing, keys from hexadecimal numbers and raw
 * encryption as plain functions, each a thin layer over the table that CryptoLibrary::functions()
 * returns. A null table means the module could not be loaded and becomes null, false or 0 here. A
 * key comes from a generate, read or set function, passes through the size, write and raw calls,
 * and ends in rsa_free, directly or through RsaKeyDeleter.
 */
#include "core/rsakeygen.h"

#include "core/cryptolibrary.h"

#include <atomic>

#include <QByteArray>

// The work is libcrypto's, inside the crypto module (crypto/rsakeyopenssl.cpp),
// loaded with the first of these calls that needs it. When it cannot be
// loaded (the reason is logged), each function fails as it does when
// libcrypto fails.

namespace {
// Atomic because one thread may set the hook while another is generating.
std::atomic<RsaGenerateHook> generateHook{nullptr};
} // namespace

void RsaKeyDeleter::operator()(rsa_t *rsa) const
{
    rsa_free(rsa);
}

// Passed to rsaGenerate as its progress callback. The mark starts as "?", so stage 3 with a count
// such as 2 still prints something.
int indicator(int stage, int count, void *cb)
{
    (void)cb;
    const char *mark = "?";
    switch (stage) {
    case 0:
        mark = ".";
        break;
    case 1:
        mark = "+";
        break;
    case 2:
        mark = "-";
        break;
    case 3:
        if (count == 0)
            mark = " p\n";
        else if (count == 1)
            mark = " q\n";
        break;
    default:
        break;
    }
    std::fputs(mark, stderr);
    std::fflush(stderr);
    return 1;
}

void rsa_set_generate_hook(RsaGenerateHook hook)
{
    generateHook.store(hook);
}

rsa_t *rsa_generate(size_t bits, unsigned long exponent)
{
    // The hook is loaded once into a local, so clearing it between the test and the call cannot
    // lead to a call through null. It runs even when the module then fails to load.
    if (const RsaGenerateHook hook = generateHook.load())
        hook();
    if (const ZelqCryptoFunctions *crypto = CryptoLibrary::functions())
        return crypto->rsaGenerate(bits, exponent, indicator);
    std::fputs("Error during key generation!\n", stderr);
    return nullptr;
}

bool rsa_write_pem_private_key(rsa_t *rsa, FILE *fp)
{
    const ZelqCryptoFunctions *crypto = rsa ? CryptoLibrary::functions() : nullptr;
    return crypto && crypto->rsaWritePemPrivateKey(rsa, fp);
}

bool rsa_write_pem_public_key(rsa_t *rsa, FILE *fp)
{
    const ZelqCryptoFunctions *crypto = rsa ? CryptoLibrary::functions() : nullptr;
    return crypto && crypto->rsaWritePemPublicKey(rsa, fp);
}

namespace {

// Reports only a module that did not load.
void printUnreadable(const char *what)
{
    std::printf("Unable to read RSA %s key: %s\n", what, CryptoLibrary::loadError().toLocal8Bit().constData());
    std::fflush(stdout);
}

} // namespace

// A null stream returns null without a message and without loading the module.
rsa_t *rsa_read_pem_public_key(FILE *fp)
{
    if (!fp)
        return nullptr;
    if (const ZelqCryptoFunctions *crypto = CryptoLibrary::functions())
        return crypto->rsaReadPemPublicKey(fp);
    printUnreadable("public");
    return nullptr;
}

rsa_t *rsa_read_pem_private_key(FILE *fp)
{
    if (!fp)
        return nullptr;
    if (const ZelqCryptoFunctions *crypto = CryptoLibrary::functions())
        return crypto->rsaReadPemPrivateKey(fp);
    printUnreadable("private");
    return nullptr;
}

rsa_t *rsa_set_hex_public_key(const char *n, const char *e)
{
    const ZelqCryptoFunctions *crypto = CryptoLibrary::functions();
    return crypto ? crypto->rsaSetHexKey(n, e, nullptr) : nullptr;
}

rsa_t *rsa_set_hex_private_key(const char *n, const char *e, const char *d)
{
    // The public form passes a null d to the same rsaSetHexKey, so a missing private exponent is
    // refused here rather than taken as a request for a public key.
    if (!d)
        return nullptr;
    const ZelqCryptoFunctions *crypto = CryptoLibrary::functions();
    return crypto ? crypto->rsaSetHexKey(n, e, d) : nullptr;
}

// A key exists only once the module made it, so the calls below that take
// one find the module loaded.

size_t rsa_size(rsa_t *rsa)
{
    const ZelqCryptoFunctions *crypto = rsa ? CryptoLibrary::functions() : nullptr;
    return crypto ? crypto->rsaSize(rsa) : 0;
}

bool rsa_public_encrypt(rsa_t *rsa, const void *in, size_t len, void *out)
{
    // A null key fails before the module is asked for. The last argument of rsaRaw picks the
    // direction: true here, false in rsa_private_decrypt.
    const ZelqCryptoFunctions *crypto = rsa ? CryptoLibrary::functions() : nullptr;
    return crypto && crypto->rsaRaw(rsa, in, len, out, true);
}

bool rsa_private_decrypt(rsa_t *rsa, const void *in, size_t len, void *out)
{
    const ZelqCryptoFunctions *crypto = rsa ? CryptoLibrary::functions() : nullptr;
    return crypto && crypto->rsaRaw(rsa, in, len, out, false);
}

bool rsa_active(rsa_t *rsa)
{
    return rsa != nullptr;
}

void rsa_free(rsa_t *rsa)
{
    if (!rsa)
        return;
    if (const ZelqCryptoFunctions *crypto = CryptoLibrary::functions())
        crypto->rsaFree(rsa);
}
