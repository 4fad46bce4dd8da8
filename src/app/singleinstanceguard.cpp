#include "app/singleinstanceguard.h"

#include <QMessageBox>

const char SingleInstanceGuard::SEMAPHORE_KEY[] = "SingleAppZelqSemaphore";
const char SingleInstanceGuard::MARKER_KEY[] = "SingleAppZelq";
const char SingleInstanceGuard::ALREADY_RUNNING_TEXT[] = "The Zelqnet is already running.";

SingleInstanceGuard::SingleInstanceGuard(const QString &semaphoreKey, const QString &markerKey)
    : m_semaphore(semaphoreKey, 1, QSystemSemaphore::Open), m_staleMarker(markerKey), m_marker(markerKey)
{
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

bool SingleInstanceGuard::anotherInstanceRuns()
{
    // Failures of the semaphore are not fatal: the check then runs unguarded.
    m_semaphore.acquire();

    // The client's quit paths end the process without detaching, which leaves
    // the segment behind with no user. Detaching the last attachment deletes
    // it; while a running instance holds it, it stays.
    if (m_staleMarker.attach(QSharedMemory::ReadWrite))
        m_staleMarker.detach();

    bool running = m_marker.attach(QSharedMemory::ReadWrite);
    if (!running) {
        // When this fails the client runs without a marker; a later start
        // then cannot see it, which is the lesser harm than not starting.
        m_marker.create(1, QSharedMemory::ReadWrite);
    }

    m_semaphore.release(1);
    return running;
}

int SingleInstanceGuard::showAlreadyRunning()
{
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(QString::fromLatin1(ALREADY_RUNNING_TEXT));
    box.exec();
    return 1;
}
