/*
 * Enciphers and deciphers 16-byte blocks with AES-128, in place in the caller's buffer. The lookup
 * tables are computed and spot-checked at compile time. At run time KeyExpansion must fill the
 * round keys first; cipher then walks them forwards and invCipher backwards. ECB calls these two
 * directly, CBC chains each block to the cipher block before it, and CTR uses cipher alone to make
 * a key stream. CBC and CTR advance ctx->Iv, so a call's result depends on earlier calls on the
 * same context.
 */
#include "core/aes.h"

#include <array>
#include <cstring>

namespace {

constexpr int Nb = 4;  // columns of the state
constexpr int Nk = 4;  // words of the key
constexpr int Nr = 10; // rounds

// Multiplication by x in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t xtime(uint8_t a)
{
    // A set top bit would become x^8, which the polynomial replaces by 0x1b: 0x80 shifts to 0x100,
    // the cast drops that bit, and 0x1b is left.
    return uint8_t((a << 1) ^ ((a & 0x80) ? 0x1b : 0x00));
}

constexpr uint8_t gmul(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
    // Adding is xor here: each set bit of b puts a, doubled once per bit passed, into the product.
    // gmul(0x80, 3) takes 0x80, then xtime(0x80) = 0x1b, and gives 0x9b.
    while (b) {
        if (b & 1)
            product ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

constexpr uint8_t rotl8(uint8_t v, int s)
{
    return uint8_t((v << s) | (v >> (8 - s)));
}

// The substitution tables are derived at compile time from their definition
// (multiplicative inverse, then the affine map with constant 0x63) instead of
// being typed in: a wrong digit in a 256-entry table is easy to miss.
struct SBoxes {
    std::array<uint8_t, 256> forward{};
    std::array<uint8_t, 256> inverse{};
    constexpr SBoxes()
    {
        for (int i = 0; i < 256; ++i) {
            uint8_t inv = 0;
            // Zero has no inverse and stays 0, so forward[0] is the affine constant 0x63 alone.
            if (i != 0) {
                // a^254 is the inverse of a in GF(2^8).
                uint8_t result = 1;
                uint8_t base = uint8_t(i);
                int exponent = 254;
                // Square and multiply: 254 is 11111110 in binary, so the result gathers the powers
                // 2, 4 and so on up to 128 of the base.
                while (exponent) {
                    if (exponent & 1)
                        result = gmul(result, base);
                    base = gmul(base, base);
                    exponent >>= 1;
                }
                inv = result;
            }
            const uint8_t s = uint8_t(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
            forward[size_t(i)] = s;
            inverse[s] = uint8_t(i);
        }
    }
};

constexpr SBoxes kBoxes;
static_assert(kBoxes.forward[0x00] == 0x63 && kBoxes.forward[0x53] == 0xed && kBoxes.forward[0xff] == 0x16,
              "S-box differs from FIPS-197");
static_assert(kBoxes.inverse[0x63] == 0x00 && kBoxes.inverse[0xed] == 0x53, "inverse S-box differs from FIPS-197");

constexpr std::array<uint8_t, 11> makeRcon()
{
    std::array<uint8_t, 11> r{};
    uint8_t v = 0x01;
    r[0] = 0x8d; // never used: round constants start at index 1
    for (size_t i = 1; i < r.size(); ++i) {
        r[i] = v;
        v = xtime(v);
    }
    return r;
}
constexpr std::array<uint8_t, 11> kRcon = makeRcon();
static_assert(kRcon[10] == 0x36, "round constants differ from FIPS-197");

using State = uint8_t[16]; // byte i is row i % 4, column i / 4

void addRoundKey(int round, uint8_t *state, const uint8_t *roundKey)
{
    const uint8_t *k = roundKey + round * Nb * 4;
    for (int i = 0; i < 16; ++i)
        state[i] ^= k[i];
}

void subBytes(uint8_t *state)
{
    for (int i = 0; i < 16; ++i)
        state[i] = kBoxes.forward[state[i]];
}

void invSubBytes(uint8_t *state)
{
    for (int i = 0; i < 16; ++i)
        state[i] = kBoxes.inverse[state[i]];
}

// Row r moves r places to the left.
void shiftRows(uint8_t *state)
{
    State t;
    // The copy keeps source bytes from being overwritten before they are read. With c = 3 and r =
    // 1, byte 13 is taken from byte 1; invShiftRows puts it back.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            t[r + 4 * c] = state[r + 4 * ((c + r) % 4)];
    std::memcpy(state, t, 16);
}

void invShiftRows(uint8_t *state)
{
    State t;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            t[r + 4 * ((c + r) % 4)] = state[r + 4 * c];
    std::memcpy(state, t, 16);
}

void mixColumns(uint8_t *state)
{
    for (int c = 0; c < 4; ++c) {
        uint8_t *col = state + 4 * c;
        // The old bytes are kept because each output byte needs all four of them. The factors 2,
        // 3, 1, 1 xor to 1, so a column of four equal bytes comes out unchanged.
        const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = uint8_t(gmul(a0, 2) ^ gmul(a1, 3) ^ a2 ^ a3);
        col[1] = uint8_t(a0 ^ gmul(a1, 2) ^ gmul(a2, 3) ^ a3);
        col[2] = uint8_t(a0 ^ a1 ^ gmul(a2, 2) ^ gmul(a3, 3));
        col[3] = uint8_t(gmul(a0, 3) ^ a1 ^ a2 ^ gmul(a3, 2));
    }
}

void invMixColumns(uint8_t *state)
{
    for (int c = 0; c < 4; ++c) {
        uint8_t *col = state + 4 * c;
        const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = uint8_t(gmul(a0, 14) ^ gmul(a1, 11) ^ gmul(a2, 13) ^ gmul(a3, 9));
        col[1] = uint8_t(gmul(a0, 9) ^ gmul(a1, 14) ^ gmul(a2, 11) ^ gmul(a3, 13));
        col[2] = uint8_t(gmul(a0, 13) ^ gmul(a1, 9) ^ gmul(a2, 14) ^ gmul(a3, 11));
        col[3] = uint8_t(gmul(a0, 11) ^ gmul(a1, 13) ^ gmul(a2, 9) ^ gmul(a3, 14));
    }
}

void cipher(uint8_t *state, const uint8_t *roundKey)
{
    addRoundKey(0, state, roundKey);
    for (int round = 1; round < Nr; ++round) {
        subBytes(state);
        shiftRows(state);
        mixColumns(state);
        addRoundKey(round, state, roundKey);
    }
    subBytes(state);
    shiftRows(state);
    addRoundKey(Nr, state, roundKey);
}

void invCipher(uint8_t *state, const uint8_t *roundKey)
{
    addRoundKey(Nr, state, roundKey);
    for (int round = Nr - 1; round > 0; --round) {
        invShiftRows(state);
        invSubBytes(state);
        // The key goes in before invMixColumns because cipher added it after mixColumns; with the
        // two swapped, the round keys would have to be transformed as well.
        addRoundKey(round, state, roundKey);
        invMixColumns(state);
    }
    invShiftRows(state);
    invSubBytes(state);
    addRoundKey(0, state, roundKey);
}

void xorBlock(uint8_t *buf, const uint8_t *with)
{
    for (int i = 0; i < AES_BLOCKLEN; ++i)
        buf[i] ^= with[i];
}

} // namespace

void KeyExpansion(uint8_t *roundKey, const uint8_t *key)
{
    std::memcpy(roundKey, key, Nk * 4);
    // Word i is word i - 4 xor the word before it, which is scrambled first when i is a multiple
    // of 4, so the words must be made in ascending order. There i / Nk runs from 1 to 10, within
    // kRcon.
    for (int i = Nk; i < Nb * (Nr + 1); ++i) {
        uint8_t temp[4];
        std::memcpy(temp, roundKey + (i - 1) * 4, 4);
        if (i % Nk == 0) {
            // RotWord, SubWord, then the round constant in the first byte.
            const uint8_t first = temp[0];
            temp[0] = uint8_t(kBoxes.forward[temp[1]] ^ kRcon[size_t(i / Nk)]);
            temp[1] = kBoxes.forward[temp[2]];
            temp[2] = kBoxes.forward[temp[3]];
            temp[3] = kBoxes.forward[first];
        }
        for (int j = 0; j < 4; ++j)
            roundKey[i * 4 + j] = uint8_t(roundKey[(i - Nk) * 4 + j] ^ temp[j]);
    }
}

// Leaves ctx->Iv as it was; CBC and CTR need AES_ctx_set_iv as well.
void AES_init_ctx(AES_ctx *ctx, const uint8_t *key)
{
    KeyExpansion(ctx->RoundKey, key);
}

void AES_init_ctx_iv(AES_ctx *ctx, const uint8_t *key, const uint8_t *iv)
{
    KeyExpansion(ctx->RoundKey, key);
    std::memcpy(ctx->Iv, iv, AES_BLOCKLEN);
}

void AES_ctx_set_iv(AES_ctx *ctx, const uint8_t *iv)
{
    std::memcpy(ctx->Iv, iv, AES_BLOCKLEN);
}

void AES_ECB_encrypt(const AES_ctx *ctx, uint8_t *buf)
{
    cipher(buf, ctx->RoundKey);
}

void AES_ECB_decrypt(const AES_ctx *ctx, uint8_t *buf)
{
    invCipher(buf, ctx->RoundKey);
}

void AES_CBC_encrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t length)
{
    const uint8_t *previous = ctx->Iv;
    for (size_t i = 0; i + AES_BLOCKLEN <= length; i += AES_BLOCKLEN) {
        xorBlock(buf + i, previous);
        cipher(buf + i, ctx->RoundKey);
        // Points at the cipher block just written into buf, so nothing is copied until the loop
        // ends.
        previous = buf + i;
    }
    if (previous != ctx->Iv)
        std::memcpy(ctx->Iv, previous, AES_BLOCKLEN);
}

void AES_CBC_decrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t length)
{
    uint8_t previous[AES_BLOCKLEN];
    std::memcpy(previous, ctx->Iv, AES_BLOCKLEN);
    for (size_t i = 0; i + AES_BLOCKLEN <= length; i += AES_BLOCKLEN) {
        uint8_t cipherBlock[AES_BLOCKLEN];
        // invCipher overwrites the block in place, but the next block must still be xored with its
        // cipher form.
        std::memcpy(cipherBlock, buf + i, AES_BLOCKLEN);
        invCipher(buf + i, ctx->RoundKey);
        xorBlock(buf + i, previous);
        std::memcpy(previous, cipherBlock, AES_BLOCKLEN);
    }
    std::memcpy(ctx->Iv, previous, AES_BLOCKLEN);
}

// Xor undoes itself, so the same call enciphers and deciphers if it starts from the same Iv. A
// length of 20 uses two counter values and drops the last 12 stream bytes, so data split over
// several calls matches one call only if every part but the last is a multiple of 16 bytes.
void AES_CTR_xcrypt_buffer(AES_ctx *ctx, uint8_t *buf, size_t length)
{
    uint8_t stream[AES_BLOCKLEN];
    for (size_t i = 0; i < length; ++i) {
        if (i % AES_BLOCKLEN == 0) {
            std::memcpy(stream, ctx->Iv, AES_BLOCKLEN);
            cipher(stream, ctx->RoundKey);
            // Adds one with carry from the last byte: an Iv ending in 00 ff then ends in 01 00,
            // and sixteen bytes of ff wrap to zero.
            for (int b = AES_BLOCKLEN - 1; b >= 0; --b) {
                if (++ctx->Iv[b] != 0)
                    break;
            }
        }
        buf[i] ^= stream[i % AES_BLOCKLEN];
    }
}
