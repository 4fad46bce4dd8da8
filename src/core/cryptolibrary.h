#ifndef CRYPTOLIBRARY_H
#define CRYPTOLIBRARY_H

#include "crypto/cryptofunctions.h"

#include <QString>

// The client's crypto module, loaded with the first call that needs it: only
// the engine's key pair and the update signatures use libcrypto, and loading
// it costs every start some 1.4 MiB of memory. The module is found through
// the program's library path (the program folder of the build).
namespace CryptoLibrary {

// The module's table, loaded on the first call from whichever thread; null
// when the module cannot be loaded, which is logged once with the reason.
const ZelqCryptoFunctions *functions();

// Why the module could not be loaded; empty when it was, or was not tried.
QString loadError();

} // namespace CryptoLibrary

#endif // CRYPTOLIBRARY_H
