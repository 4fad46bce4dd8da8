#ifndef UPDATESIGNATURE_H
#define UPDATESIGNATURE_H

#include <QByteArray>
#include <QList>
#include <QString>

// The publisher's signature of a downloaded update. Every package the client
// installs or opens comes with a file of the same location plus ".sig" that
// holds the raw 64-byte Ed25519 signature (RFC 8032); nothing else is accepted
// in it (no base64, no line end).
//
// What is signed is not the package's bytes but a short statement naming
// what the package is:
//
//     zelq-update/1\n
//     kind=engine\n                (or installer)
//     version=134_g0badc0de\n
//     sha256=<64 lowercase hex digits of the package's SHA-256>\n
//
// The client rebuilds that statement from the release answer and the hash of
// the bytes it downloaded, so a package the publisher once signed cannot be
// offered again as another version or as the other kind: the version every
// later comparison uses is one the publisher signed. The package counts as
// the publisher's only when one of the keys the installation trusts made the
// signature: the digests in the release answer come from whoever answers, the
// signature only from whoever holds the private key.
class UpdateSignature
{
public:
    static constexpr int kSignatureSize = 64;
    static constexpr int kKeySize = 32;
    // The largest signature file read; anything longer is no signature.
    static constexpr int kMaxFileSize = 4096;
    static constexpr int kMaxVersionSize = 64;

    // The statement's kind names.
    static QString kindEngine() { return QStringLiteral("engine"); }
    static QString kindInstaller() { return QStringLiteral("installer"); }
    // The kind of a release answer's "kind": 0 an installer, anything else an
    // engine package.
    static QString kindOfRelease(int releaseKind) { return releaseKind == 0 ? kindInstaller() : kindEngine(); }

    // The exact statement bytes the publisher signs; empty when a value is
    // malformed: a kind other than "engine" or "installer", a version that is
    // empty, longer than kMaxVersionSize or holds anything outside
    // [A-Za-z0-9._-], a hash that is not 64 lowercase hexadecimal digits.
    static QByteArray statement(const QString &kind, const QString &version, const QByteArray &sha256Hex);

    // Empty when `signatureFile` (the whole .sig file) is a signature by one of
    // `trustedKeys` over the statement of this kind, version and package
    // hash; otherwise the reason, for the log. Keys with a keyProblem() are
    // never used.
    static QString checkStatement(const QString &kind, const QString &version, const QByteArray &packageSha256Hex,
                                  const QByteArray &signatureFile, const QList<QByteArray> &trustedKeys);

    // Empty when `rawKey` is an acceptable Ed25519 public key; otherwise why
    // not: not 32 bytes, not loadable by OpenSSL, not the canonical encoding
    // of a point of the curve, or a point of small order. A small-order key
    // (the neutral point above all) makes one fixed signature valid for every
    // message, and OpenSSL's verifier does not refuse it.
    static QString keyProblem(const QByteArray &rawKey);

    // Ed25519 verification of `signature` over `message` with the raw 32-byte
    // public key. False for keys or signatures of the wrong size, and for
    // every key with a keyProblem (the neutral point and the other keys of
    // small order), whatever the signature.
    static bool verifyEd25519(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature);

    // Empty when `signature` (the whole signature file) is the signature of
    // `data` by one of `trustedKeys` (keys with a keyProblem() skipped);
    // otherwise which check failed, for the log. checkStatement builds on it.
    static QString check(const QByteArray &data, const QByteArray &signature, const QList<QByteArray> &trustedKeys);
};

#endif // UPDATESIGNATURE_H
