#include "ui/window/keypairjob.h"

#include <QMetaObject>

#include <utility>

KeyPairJob::KeyPairJob(QObject *parent) : QObject(parent) {}

KeyPairJob::~KeyPairJob()
{
    if (m_thread.joinable())
        m_thread.join();
}

void KeyPairJob::start(std::function<void()> work)
{
    if (m_thread.joinable())
        m_thread.join();
    m_pending = true;
    m_thread = std::thread([this, work = std::move(work)]() {
        work();
        // Dropped when the job is gone by the time the loop would deliver it.
        QMetaObject::invokeMethod(
            this, [this]() { emit finished(); }, Qt::QueuedConnection);
    });
}

bool KeyPairJob::take()
{
    if (m_thread.joinable())
        m_thread.join();
    const bool was = m_pending;
    m_pending = false;
    return was;
}
