#ifndef RSAKEYGEN_H
#define RSAKEYGEN_H

// The engine's RSA key pair over libcrypto: generation with a progress display
// on standard error, and the PEM forms the engine reads (PKCS#1, "BEGIN RSA
// PRIVATE KEY" and "BEGIN RSA PUBLIC KEY", never PKCS#8 or SubjectPublicKeyInfo).
// libcrypto comes with the crypto module, loaded by the first of these calls
// that needs it (core/cryptolibrary.h).

#include <cstddef>
#include <cstdio>
#include <memory>

#include <openssl/evp.h>

// An RSA key is libcrypto's key object holding an RSA key pair (or only its
// public half). The function that creates one hands it to its caller, which
// frees it with rsa_free (or holds it in an RsaKeyPtr).
typedef EVP_PKEY rsa_t;

struct RsaKeyDeleter {
    void operator()(rsa_t *rsa) const;
};
using RsaKeyPtr = std::unique_ptr<rsa_t, RsaKeyDeleter>;

// A new key of `bits` bits with the public exponent, or null when generation
// failed ("Error during key generation!" on standard error). The caller
// validates the size. Running out of memory for the generator aborts.
rsa_t *rsa_generate(size_t bits, unsigned long exponent);

// For tests: a function run by rsa_generate on the generating thread before
// each generation, so that a test can hold a generation up; null for none.
using RsaGenerateHook = void (*)();
void rsa_set_generate_hook(RsaGenerateHook hook);

// Progress mark of one generation step on standard error; returns 1 (go on).
// stage 0 ".", 1 "+", 2 "-", 3 with count 0 " p\n", 3 with count 1 " q\n",
// anything else "?".
int indicator(int stage, int count, void *cb);

// PEM of PKCS#1 RSAPrivateKey without cipher, and of PKCS#1 RSAPublicKey.
// Neither closes the stream.
bool rsa_write_pem_private_key(rsa_t *rsa, FILE *fp);
bool rsa_write_pem_public_key(rsa_t *rsa, FILE *fp);

// PKCS#1 PEM public key; failing that, from the start of the stream, a
// SubjectPublicKeyInfo PEM key. Null with "Unable to read RSA public key: ..."
// on standard output when neither reads.
rsa_t *rsa_read_pem_public_key(FILE *fp);
// Unencrypted PKCS#1 PEM private key; null with "Unable to read RSA private
// key: ..." on standard output.
rsa_t *rsa_read_pem_private_key(FILE *fp);

// Keys from hexadecimal numbers; null when a text is not hexadecimal over its
// whole length or the key cannot be built.
rsa_t *rsa_set_hex_public_key(const char *n, const char *e);
rsa_t *rsa_set_hex_private_key(const char *n, const char *e, const char *d);

// Modulus size in bytes.
size_t rsa_size(rsa_t *rsa);
// Raw RSA without padding; true when the output is exactly len bytes.
bool rsa_public_encrypt(rsa_t *rsa, const void *in, size_t len, void *out);
bool rsa_private_decrypt(rsa_t *rsa, const void *in, size_t len, void *out);

bool rsa_active(rsa_t *rsa);
void rsa_free(rsa_t *rsa);

#endif // RSAKEYGEN_H
