#ifndef ED25519SIGNER_H
#define ED25519SIGNER_H

#include <QByteArray>

// A fresh Ed25519 key pair made in the test process, to sign statements the
// publisher would sign (and ones it never would) without a key file.
class Ed25519Signer
{
public:
    Ed25519Signer();
    ~Ed25519Signer();
    Ed25519Signer(const Ed25519Signer &) = delete;
    Ed25519Signer &operator=(const Ed25519Signer &) = delete;

    bool ok() const { return !m_public.isEmpty(); }
    // The raw 32-byte public key.
    QByteArray publicKey() const { return m_public; }
    // The raw 64-byte signature of message; empty on failure.
    QByteArray sign(const QByteArray &message) const;
    // The private key as PEM (PKCS#8), for programs that read a key file.
    QByteArray privatePem() const;

    // The signature that verifies for every message under the neutral point
    // 0100..00 as public key: R is the neutral point, S is zero, and
    // [0]B = R + [k]O whatever the hash k.
    static QByteArray neutralForgery();
    static QByteArray neutralPoint();

private:
    void *m_key = nullptr; // EVP_PKEY
    QByteArray m_public;
};

#endif // ED25519SIGNER_H
