#ifndef SINGLEINSTANCE_H
#define SINGLEINSTANCE_H

// One daemon per installation: an exclusive advisory write lock on the lock
// file, held for the life of the process.
namespace SingleInstance {

// Returns 0 when this process now holds the lock (the file then holds this
// process's id and a NUL byte), 1 when another process holds it. Any other
// failure is written to the system log and ends the process with status 1.
int already_running(const char *lockPath);

// For a daemon that is to take the place of the one holding the lock: asks
// the holder to end (SIGTERM, SIGKILL after half the bound), when it runs
// this same program as this same user, and takes the lock once it is free,
// as already_running() does. 0 when this process holds the lock within
// timeoutMs; -1 otherwise (nothing is changed then).
int take_over(const char *lockPath, int timeoutMs);

// Takes the same whole-file write lock on an open descriptor; returns the
// result of the lock call.
int lockfile(int fd);

} // namespace SingleInstance

#endif // SINGLEINSTANCE_H
