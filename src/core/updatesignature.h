#ifndef UPDATESIGNATURE_H
#define UPDATESIGNATURE_H

#include <QByteArray>
#include <QList>
#include <QString>

// The publisher's signature of a downloaded update. Every package the client
// installs or opens comes with a file of the same location plus ".sig" that
// holds the raw 64-byte Ed25519 signature (RFC 8032) of the package's exact
// bytes; nothing else is accepted in it (no base64, no line end). The package
// counts as the publisher's only when one of the keys the installation
// trusts made that signature: the digests in the release answer come from
// whoever answers, the signature only from whoever holds the private key.
class UpdateSignature
{
public:
    static constexpr int kSignatureSize = 64;
    static constexpr int kKeySize = 32;
    // The largest signature file read; anything longer is no signature.
    static constexpr int kMaxFileSize = 4096;

    // Ed25519 verification of `signature` over `message` with the raw 32-byte
    // public key. False for keys or signatures of the wrong size.
    static bool verifyEd25519(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature);

    // Empty when `signature` (the whole signature file) is the signature of
    // `data` by one of `trustedKeys`; otherwise which check failed, for the
    // log.
    static QString check(const QByteArray &data, const QByteArray &signature, const QList<QByteArray> &trustedKeys);
};

#endif // UPDATESIGNATURE_H
