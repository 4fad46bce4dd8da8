/*
 * Decides whether a signature file vouches for a package of a given kind, version and hash.
 * checkStatement rebuilds the signed text with statement() and hands it to check(), which drops
 * the keys keyProblem() refuses and tries the rest with verifyEd25519(). The checking functions
 * return a reason, so an empty string means success there, while an empty result of statement()
 * means failure. If the crypto module cannot be had, no key is usable and the check fails.
 */
#include "core/updatesignature.h"

#include "core/cryptolibrary.h"

#include <QRegularExpression>

// The curve arithmetic and the verification are libcrypto's, inside the
// crypto module (crypto/ed25519openssl.cpp), loaded with the first key
// checked.

QByteArray UpdateSignature::statement(const QString &kind, const QString &version, const QByteArray &sha256Hex)
{
    // \A and \z bind the pattern to the whole string. With $ a final newline would still match and
    // end up inside the statement.
    static const QRegularExpression versionForm(QStringLiteral("\\A[A-Za-z0-9._-]{1,%1}\\z").arg(kMaxVersionSize));
    static const QRegularExpression hashForm(QStringLiteral("\\A[0-9a-f]{64}\\z"));
    if (kind != kindEngine() && kind != kindInstaller())
        return QByteArray();
    if (!versionForm.match(version).hasMatch() || !hashForm.match(QString::fromLatin1(sha256Hex)).hasMatch())
        return QByteArray();
    // The values are plain ASCII without line breaks by now, so toLatin1 loses nothing and no
    // value can add a line. The signature covers these exact bytes: changing the order, a space or
    // the last newline invalidates existing signatures.
    return QByteArrayLiteral("zelq-update/1\n") + "kind=" + kind.toLatin1() + "\nversion=" + version.toLatin1() +
           "\nsha256=" + sha256Hex + "\n";
}

QString UpdateSignature::checkStatement(const QString &kind, const QString &version, const QByteArray &packageSha256Hex,
                                        const QByteArray &signatureFile, const QList<QByteArray> &trustedKeys)
{
    const QByteArray text = statement(kind, version, packageSha256Hex);
    // The values are cut for the log; 65 characters of the version are enough to show that it
    // exceeds 64.
    if (text.isEmpty())
        return QStringLiteral("no statement can be made for kind \"%1\", version \"%2\" and hash \"%3\"")
            .arg(kind.left(32), version.left(kMaxVersionSize + 1), QString::fromLatin1(packageSha256Hex.left(80)));
    return check(text, signatureFile, trustedKeys);
}

QString UpdateSignature::keyProblem(const QByteArray &rawKey)
{
    // The size comes first because the module reads 32 bytes through a bare pointer.
    if (rawKey.size() != kKeySize)
        return QStringLiteral("the key has %1 bytes, not %2").arg(rawKey.size()).arg(kKeySize);
    const ZelqCryptoFunctions *crypto = CryptoLibrary::functions();
    if (!crypto)
        return QStringLiteral("the key could not be checked");
    switch (crypto->ed25519KeyCheck(reinterpret_cast<const unsigned char *>(rawKey.constData()))) {
    case ZelqEd25519KeyGood:
        return QString();
    case ZelqEd25519KeyNotLoadable:
        return QStringLiteral("OpenSSL cannot load the key as an Ed25519 public key");
    case ZelqEd25519KeyNotCanonical:
        return QStringLiteral("the key is no canonical encoding of a curve point");
    case ZelqEd25519KeyNotOnCurve:
        return QStringLiteral("the key is no point of the curve");
    case ZelqEd25519KeySmallOrder:
        return QStringLiteral("the key is a point of small order, which makes one signature valid for many messages");
    // Leaves the switch for the same answer as a missing module: a check that could not run never
    // counts as a good key.
    case ZelqEd25519KeyUnchecked:
        break;
    }
    return QStringLiteral("the key could not be checked");
}

bool UpdateSignature::verifyEd25519(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature)
{
    if (publicKey.size() != kKeySize || signature.size() != kSignatureSize)
        return false;
    const ZelqCryptoFunctions *crypto = CryptoLibrary::functions();
    return crypto && crypto->ed25519Verify(reinterpret_cast<const unsigned char *>(publicKey.constData()),
                                           reinterpret_cast<const unsigned char *>(message.constData()),
                                           size_t(message.size()),
                                           reinterpret_cast<const unsigned char *>(signature.constData()));
}

QString UpdateSignature::check(const QByteArray &data, const QByteArray &signature,
                               const QList<QByteArray> &trustedKeys)
{
    // Keys are sorted out before the signature is looked at, so an installation without a usable
    // key reports that and not a signature fault.
    QList<QByteArray> usable;
    for (const QByteArray &key : trustedKeys)
        if (keyProblem(key).isEmpty())
            usable << key;
    if (usable.isEmpty())
        return trustedKeys.isEmpty() ? QStringLiteral("no publisher key is trusted by this installation")
                                     : QStringLiteral("no publisher key is trusted by this installation: every "
                                                      "configured key was refused");
    if (signature.isEmpty())
        return QStringLiteral("the signature is missing");
    if (signature.size() != kSignatureSize)
        return QStringLiteral("the signature is malformed: %1 bytes, not %2").arg(signature.size()).arg(kSignatureSize);
    // One matching key is enough, so old and new keys can be trusted side by side.
    for (const QByteArray &key : usable)
        if (verifyEd25519(key, data, signature))
            return QString();
    return QStringLiteral("the signature is not valid for any trusted publisher key");
}
