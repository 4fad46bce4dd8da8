/*
 * Makes a key pair with OpenSSL's EVP interface on construction and holds it until destruction.
 * Construction reports failure only through state: the key stays null or the public key stays
 * empty, which ok() tests. Signing and PEM export then answer with an empty array. The two static
 * functions use no key and return fixed bytes.
 */
#include "ed25519signer.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

Ed25519Signer::Ed25519Signer()
{
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX *)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                EVP_PKEY_CTX_free);
    EVP_PKEY *key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &key) != 1)
        return;
    m_key = key;
    QByteArray raw(32, '\0');
    size_t length = size_t(raw.size());
    // length goes in as the buffer's capacity and comes back as the bytes written.
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(raw.data()), &length) == 1 && length == 32)
        m_public = raw;
}

Ed25519Signer::~Ed25519Signer()
{
    // EVP_PKEY_free accepts null, so a failed key generation needs no case here.
    EVP_PKEY_free(static_cast<EVP_PKEY *>(m_key));
}

QByteArray Ed25519Signer::sign(const QByteArray &message) const
{
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so the digest argument has to be null.
    if (!m_key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, static_cast<EVP_PKEY *>(m_key)) != 1)
        return QByteArray();
    QByteArray signature(64, '\0');
    size_t length = size_t(signature.size());
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size())) != 1 ||
        length != 64)
        return QByteArray();
    return signature;
}

QByteArray Ed25519Signer::privatePem() const
{
    std::unique_ptr<BIO, int (*)(BIO *)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!m_key || !bio ||
        PEM_write_bio_PrivateKey(bio.get(), static_cast<EVP_PKEY *>(m_key), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return QByteArray();
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // Copies the bytes, since data points into memory that bio frees on return.
    return QByteArray(data, int(size));
}

QByteArray Ed25519Signer::neutralForgery()
{
    QByteArray s(64, '\0');
    s[0] = 1;
    return s;
}

QByteArray Ed25519Signer::neutralPoint()
{
    QByteArray p(32, '\0');
    p[0] = 1;
    return p;
}
