#ifndef AES_H
#define AES_H

// AES-128 block cipher (FIPS-197): key expansion and single 16-byte blocks,
// plus CBC and CTR over whole buffers. Our own code, so the stored password
// form does not depend on which crypto library a machine has.

#include <cstddef>
#include <cstdint>

#define AES_BLOCKLEN 16
#define AES_KEYLEN 16
#define AES_keyExpSize 176

struct AES_ctx {
    // The 11 round keys of AES-128, 16 bytes each, as the key schedule
    // produces them (44 four-byte words).
    uint8_t RoundKey[AES_keyExpSize];
    // Chaining value of CBC, counter of CTR; ECB leaves it alone.
    uint8_t Iv[AES_BLOCKLEN];
};

// Expands a 16-byte key into 176 bytes of round keys.
void KeyExpansion(uint8_t *roundKey, const uint8_t *key);

void AES_init_ctx(AES_ctx *ctx, const uint8_t *key);
void AES_init_ctx_iv(AES_ctx *ctx, const uint8_t *key, const uint8_t *iv);
void AES_ctx_set_iv(AES_ctx *ctx, const uint8_t *iv);

// One 16-byte block in place. No padding, no chaining, no state between calls.
void AES_ECB_encrypt(const AES_ctx *ctx, uint8_t *buf);
void AES_ECB_decrypt(const AES_ctx *ctx, uint8_t *buf);

// CBC in place over the whole blocks of length bytes (a trailing partial
// block is left untouched); the last cipher block becomes the context's iv.
void AES_CBC_encrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t length);
void AES_CBC_decrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t length);

// CTR in place for any length. The iv is a 128-bit big-endian counter; every
// call starts a fresh key-stream block.
void AES_CTR_xcrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t length);

#endif // AES_H
