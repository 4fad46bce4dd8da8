#include "core/updatesignature.h"

#include <openssl/evp.h>

#include <memory>

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

} // namespace

bool UpdateSignature::verifyEd25519(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature)
{
    if (publicKey.size() != kKeySize || signature.size() != kSignatureSize)
        return false;
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(publicKey.constData()), kKeySize));
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 hashes internally: no digest is named, and the message goes in
    // whole, in one call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char *>(message.constData()),
                            size_t(message.size())) == 1;
}

QString UpdateSignature::check(const QByteArray &data, const QByteArray &signature,
                               const QList<QByteArray> &trustedKeys)
{
    if (trustedKeys.isEmpty())
        return QStringLiteral("no publisher key is trusted by this installation");
    if (signature.isEmpty())
        return QStringLiteral("the signature is missing");
    if (signature.size() != kSignatureSize)
        return QStringLiteral("the signature is malformed: %1 bytes, not %2").arg(signature.size()).arg(kSignatureSize);
    for (const QByteArray &key : trustedKeys)
        if (verifyEd25519(key, data, signature))
            return QString();
    return QStringLiteral("the signature is not valid for any trusted publisher key");
}
