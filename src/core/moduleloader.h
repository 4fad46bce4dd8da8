#ifndef MODULELOADER_H
#define MODULELOADER_H

#include <QString>

// The client's own modules (the crypto module, the chart module) each export
// one entry symbol that gives their table of functions for the table's
// version they were built with, or null for any other version. dlopen from
// this program's own code searches the program's library path (the program
// folder of the build).
namespace ModuleLoader {

// The module's handle, or null with dlerror's text (never empty) in
// *loadError.
void *open(const char *module, QString *loadError);
void *symbol(void *handle, const char *name);
void close(void *handle);

// The module's table of `version`. Null when the module cannot be loaded
// (*loadError says why) or has no such table (*loadError stays empty, and
// the module is closed again). A module that gave its table stays for the
// process's lifetime: what it made may be in use anywhere.
template <typename Table>
const Table *load(const char *module, const char *entrySymbol, int version, QString *loadError)
{
    using Entry = const Table *(*)(int);
    loadError->clear();
    void *handle = open(module, loadError);
    if (!handle)
        return nullptr;
    const auto entry = reinterpret_cast<Entry>(symbol(handle, entrySymbol));
    const Table *table = entry ? entry(version) : nullptr;
    if (!table)
        close(handle);
    return table;
}

} // namespace ModuleLoader

#endif // MODULELOADER_H
