#include "core/cryptolibrary.h"

#include "core/simpleqtlogger.h"

#include <QMutex>

#include <atomic>

#include <dlfcn.h>

#ifndef ZELQ_CRYPTO_MODULE
#define ZELQ_CRYPTO_MODULE "libzelqcrypto.so"
#endif

namespace {

QMutex gMutex;
bool gTried = false;
QString gError;
std::atomic<const ZelqCryptoFunctions *> gFunctions{nullptr};

// Called with gMutex held. dlopen from this program's own code searches the
// program's library path.
const ZelqCryptoFunctions *load()
{
    void *module = ::dlopen(ZELQ_CRYPTO_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char *why = ::dlerror();
        gError = QStringLiteral("cannot load the crypto module %1: %2")
                     .arg(QLatin1String(ZELQ_CRYPTO_MODULE), QString::fromLocal8Bit(why ? why : "unknown error"));
        return nullptr;
    }
    const auto entry = reinterpret_cast<ZelqCryptoEntry>(::dlsym(module, ZELQ_CRYPTO_ENTRY));
    const ZelqCryptoFunctions *table = entry ? entry(ZELQ_CRYPTO_VERSION) : nullptr;
    if (!table) {
        gError = QStringLiteral("the crypto module %1 is not of this build: it has no table of version %2")
                     .arg(QLatin1String(ZELQ_CRYPTO_MODULE))
                     .arg(ZELQ_CRYPTO_VERSION);
        ::dlclose(module);
        return nullptr;
    }
    // Kept for the process's lifetime: keys it made may be in use anywhere.
    return table;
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
        gTried = true;
        const ZelqCryptoFunctions *table = load();
        gFunctions.store(table, std::memory_order_release);
        if (table)
            return table;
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

bool CryptoLibrary::loaded()
{
    return gFunctions.load(std::memory_order_acquire) != nullptr;
}
