/*
 * Maintains a folder of symbolic links into /proc by comparing, on each refresh, the processes
 * that should be listed with the links present. A timer on a separate thread repeats this until
 * stop() ends the thread.
 */
#include "processmirror.h"

#include "core/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QTimer>

ProcessMirror::ProcessMirror(const QString &view, const QString &programs) : m_view(view), m_programs(programs) {}

ProcessMirror::~ProcessMirror()
{
    stop();
}

void ProcessMirror::refresh()
{
    QSet<QString> wanted;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(entry));
        // Compares the program's immediate folder as text, so programs in subfolders do not match.
        if (QFileInfo(exe).path() == m_programs)
            wanted.insert(entry);
    }
    // QDir::System also lists dangling links. Without it the link of a process that has ended
    // would be overlooked and never removed.
    const QStringList present = QDir(m_view).entryList(QDir::System | QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString &entry : present)
        if (!wanted.contains(entry))
            QFile::remove(m_view + QLatin1Char('/') + entry);
    for (const QString &entry : qAsConst(wanted))
        if (!present.contains(entry))
            QFile::link(QStringLiteral("/proc/") + entry, m_view + QLatin1Char('/') + entry);
}

void ProcessMirror::start()
{
    if (m_thread)
        return;
    QDir().mkpath(m_view);
    // The view is filled before the process checks are pointed at it, so they do not start with an
    // empty one.
    refresh();
    Platform::setProcRoot(m_view);
    m_thread = new QThread;
    auto *tick = new QTimer;
    tick->setInterval(10);
    tick->moveToThread(m_thread);
    // Direct: the timer lives on the mirror's thread and refreshes there.
    QObject::connect(
        tick, &QTimer::timeout, tick, [this] { refresh(); }, Qt::DirectConnection);
    // A timer must be started on the thread it lives on, hence from the thread's started signal.
    QObject::connect(m_thread, &QThread::started, tick, qOverload<>(&QTimer::start));
    // Deleted on its own thread as that ends (finished comes from there).
    QObject::connect(
        m_thread, &QThread::finished, tick, [tick] { delete tick; }, Qt::DirectConnection);
    m_thread->start();
}

void ProcessMirror::stop()
{
    if (!m_thread)
        return;
    m_thread->quit();
    m_thread->wait(5000);
    delete m_thread;
    m_thread = nullptr;
}
