/*
 * Tries to load the crypto module at most once per process and hands its function table, or null,
 * to the callers. functions() first reads gFunctions without a lock; only callers that find it
 * null go on to gMutex, which guards gTried and gError.
 */
#include "core/cryptolibrary.h"

#include "core/moduleloader.h"
#include "core/simpleqtlogger.h"

#include <QMutex>

#include <atomic>

#ifndef ZELQ_CRYPTO_MODULE
#define ZELQ_CRYPTO_MODULE "libzelqcrypto.so"
#endif

namespace {

QMutex gMutex;
bool gTried = false;
QString gError;
std::atomic<const ZelqCryptoFunctions *> gFunctions{nullptr};

// Called with gMutex held.
const ZelqCryptoFunctions *load()
{
    QString why;
    const auto *table =
        ModuleLoader::load<ZelqCryptoFunctions>(ZELQ_CRYPTO_MODULE, ZELQ_CRYPTO_ENTRY, ZELQ_CRYPTO_VERSION, &why);
    if (table)
        return table;
    if (!why.isEmpty())
        gError = QStringLiteral("cannot load the crypto module %1: %2").arg(QLatin1String(ZELQ_CRYPTO_MODULE), why);
    else
        gError = QStringLiteral("the crypto module %1 is not of this build: it has no table of version %2")
                     .arg(QLatin1String(ZELQ_CRYPTO_MODULE))
                     .arg(ZELQ_CRYPTO_VERSION);
    return nullptr;
}

} // namespace

const ZelqCryptoFunctions *CryptoLibrary::functions()
{
    if (const ZelqCryptoFunctions *table = gFunctions.load(std::memory_order_acquire))
        return table;
    QString error;
    {
        QMutexLocker lock(&gMutex);
        if (gTried)
            return gFunctions.load(std::memory_order_acquire);
        // Set whether or not the load succeeds, so a failure is final and later calls get null
        // without another attempt.
        gTried = true;
        const ZelqCryptoFunctions *table = load();
        gFunctions.store(table, std::memory_order_release);
        if (table)
            return table;
        // Copied under the lock, so that the logger runs after gMutex is released.
        error = gError;
    }
    QTLOG_ERROR(error);
    return nullptr;
}

QString CryptoLibrary::loadError()
{
    QMutexLocker lock(&gMutex);
    return gError;
}
