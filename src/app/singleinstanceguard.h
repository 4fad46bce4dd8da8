#ifndef SINGLEINSTANCEGUARD_H
#define SINGLEINSTANCEGUARD_H

#include <QSharedMemory>
#include <QString>
#include <QSystemSemaphore>

// Keeps a second client from running beside the first on the same machine.
// A running client holds a one-byte shared-memory marker; a named system
// semaphore makes the check and the creation of the marker one step between
// processes, so two clients starting at once cannot both run. The marker is
// held for as long as the guard lives.
class SingleInstanceGuard
{
public:
    static const char SEMAPHORE_KEY[];
    static const char MARKER_KEY[];
    static const char ALREADY_RUNNING_TEXT[];

    explicit SingleInstanceGuard(const QString &semaphoreKey = QString::fromLatin1(SEMAPHORE_KEY),
                                 const QString &markerKey = QString::fromLatin1(MARKER_KEY));
    ~SingleInstanceGuard();

    // True when another instance holds the marker; otherwise this guard now
    // holds it.
    bool anotherInstanceRuns();

    // Tells the user that the client runs already (a modal warning box
    // without parent) and returns the exit status of a refused start, 1.
    static int showAlreadyRunning();

    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

private:
    QSystemSemaphore m_semaphore;
    // Only clears a marker that an instance left behind when it ended
    // without detaching.
    QSharedMemory m_staleMarker;
    // Holds the marker for the life of the process.
    QSharedMemory m_marker;
};

#endif // SINGLEINSTANCEGUARD_H
