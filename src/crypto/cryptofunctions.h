#ifndef CRYPTOFUNCTIONS_H
#define CRYPTOFUNCTIONS_H

// What the client's crypto module (libzelqcrypto, the only part of the client
// that links libcrypto) offers: the engine's RSA key pair and the Ed25519
// checks of the publisher's signatures. The client loads the module with the
// first call that needs it (core/cryptolibrary.h), so a start that makes no
// key pair and checks no signature never maps libcrypto. Plain C types only:
// the module links nothing of Qt.

#include <cstddef>
#include <cstdio>

#include <openssl/evp.h>

// The module's one exported symbol: its table, for the table's version it
// was built with, or null for any other version.
#define ZELQ_CRYPTO_ENTRY "zelq_crypto_functions"
#define ZELQ_CRYPTO_VERSION 1

// UpdateSignature::keyProblem's verdicts past the size check.
enum ZelqEd25519Key {
    ZelqEd25519KeyGood = 0,
    ZelqEd25519KeyNotLoadable, // OpenSSL cannot load it as an Ed25519 public key
    ZelqEd25519KeyNotCanonical,
    ZelqEd25519KeyNotOnCurve,
    ZelqEd25519KeySmallOrder,
    ZelqEd25519KeyUnchecked, // the check itself failed
};

struct ZelqCryptoFunctions {
    // As core/rsakeygen.h describes them; rsaGenerate reports its progress
    // through `progress` (indicator's signature).
    EVP_PKEY *(*rsaGenerate)(size_t bits, unsigned long exponent, int (*progress)(int, int, void *));
    bool (*rsaWritePemPrivateKey)(EVP_PKEY *rsa, FILE *fp);
    bool (*rsaWritePemPublicKey)(EVP_PKEY *rsa, FILE *fp);
    EVP_PKEY *(*rsaReadPemPublicKey)(FILE *fp);
    EVP_PKEY *(*rsaReadPemPrivateKey)(FILE *fp);
    // A private key with `d`, a public one without (d null).
    EVP_PKEY *(*rsaSetHexKey)(const char *n, const char *e, const char *d);
    size_t (*rsaSize)(EVP_PKEY *rsa);
    bool (*rsaRaw)(EVP_PKEY *rsa, const void *in, size_t len, void *out, bool encrypt);
    void (*rsaFree)(EVP_PKEY *rsa);

    // The 32 bytes of a raw Ed25519 public key.
    ZelqEd25519Key (*ed25519KeyCheck)(const unsigned char *key);
    // A 32-byte key, a 64-byte signature; false for a key ed25519KeyCheck
    // does not find good.
    bool (*ed25519Verify)(const unsigned char *key, const unsigned char *message, size_t length,
                          const unsigned char *signature);
};

extern "C" {
typedef const ZelqCryptoFunctions *(*ZelqCryptoEntry)(int version);
}

#endif // CRYPTOFUNCTIONS_H
