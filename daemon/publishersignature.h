#ifndef PUBLISHERSIGNATURE_H
#define PUBLISHERSIGNATURE_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The publisher's signature of an update, checked by the daemon itself before
// root installs anything: the client's word that a package was verified is
// worth nothing to root, since any program of the user can speak as the
// client.
//
// The signature file (<package>.sig) holds the raw 64-byte Ed25519 signature
// over a short statement, not over the package:
//
//     zelq-update/1\n
//     kind=engine\n                (or installer)
//     version=134_g0badc0de\n
//     sha256=<64 lowercase hex digits of the package's SHA-256>\n
//
// so a package the publisher once signed cannot be offered again as a newer
// version or as the other kind. The daemon shares no source with the client;
// this is its own copy of the same rules.
namespace PublisherSignature {

constexpr int kSignatureSize = 64;
constexpr int kKeySize = 32;
constexpr int kMaxVersionSize = 64;

// The exact statement bytes; empty when a value is malformed: a kind other
// than "engine" or "installer", a version that is empty, longer than
// kMaxVersionSize or holds anything outside [A-Za-z0-9._-], a hash that is not
// 64 lowercase hexadecimal digits.
QByteArray statement(const QString &kind, const QString &version, const QByteArray &sha256Hex);

// The lowercase hexadecimal SHA-256 of bytes.
QByteArray sha256Hex(const QByteArray &bytes);

// Empty when signatureFile (the whole .sig file) is a signature by one of
// trustedKeys over the statement of this kind, version and hash; otherwise
// the reason, for the log. Keys with a keyProblem() are never used.
QString checkStatement(const QString &kind, const QString &version, const QByteArray &packageSha256Hex,
                       const QByteArray &signatureFile, const QList<QByteArray> &trustedKeys);
// The same over the package's bytes themselves.
QString checkPackage(const QString &kind, const QString &version, const QByteArray &package,
                     const QByteArray &signatureFile, const QList<QByteArray> &trustedKeys);

// Empty when rawKey is an acceptable Ed25519 public key; otherwise why not:
// not 32 bytes, not loadable by OpenSSL, no canonical encoding of a point of
// the curve, or a point of small order. With a small-order key (the neutral
// point above all) one fixed signature is valid for every message, and
// OpenSSL's verifier does not refuse such keys.
QString keyProblem(const QByteArray &rawKey);

// The Ed25519 verification (RFC 8032) through OpenSSL; false for any key
// with a keyProblem(), whatever the signature.
bool verifyEd25519(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature);

struct TrustedKeys {
    QList<QByteArray> keys; // usable keys, each once, in the order written
    QStringList problems;   // one text per refused key, and for a file that cannot be read
};

// The update_keys of an installation.ini ([installation], base64 of the 32
// raw bytes of each key, separated by commas). The caller passes the file in
// the daemon's own folder and answers for that folder being root's.
TrustedKeys readTrustedKeys(const QString &iniPath);

} // namespace PublisherSignature

#endif // PUBLISHERSIGNATURE_H
