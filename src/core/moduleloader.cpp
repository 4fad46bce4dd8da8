/*
 * Wraps dlopen, dlsym and dlclose for the load template, which chains them to fetch a module's
 * table.
 */
#include "core/moduleloader.h"

#include <dlfcn.h>

namespace ModuleLoader {

void *open(const char *module, QString *loadError)
{
    // RTLD_NOW makes an unresolved function fail here instead of at its first call.
    void *handle = ::dlopen(module, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = ::dlerror();
        *loadError = QString::fromLocal8Bit(why && *why ? why : "unknown error");
    }
    return handle;
}

void *symbol(void *handle, const char *name)
{
    return ::dlsym(handle, name);
}

void close(void *handle)
{
    ::dlclose(handle);
}

} // namespace ModuleLoader
