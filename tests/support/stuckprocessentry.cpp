/*
 * Puts a FIFO where a process entry would have a plain file, so that a reader blocks until this
 * class writes. The helper thread in hold() waits for a reader, then for an answer, then swaps in
 * a plain file and feeds the held reader. waitWhileStuck() gives that answer from the calling
 * thread while running its events. The mutex guards the answer and quit flags; the atomics are
 * polled without it.
 */
#include "stuckprocessentry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

StuckProcessEntry::StuckProcessEntry(const QString &procRoot, const QString &pid, const QString &exeTarget,
                                     const QString &file, const QByteArray &content, int unansweredBoundMs)
    : m_content(content), m_boundMs(unansweredBoundMs)
{
    const QString dir = procRoot + QLatin1Char('/') + pid;
    m_path = dir + QLatin1Char('/') + file;
    if (!QDir().mkpath(dir)) {
        m_error = QStringLiteral("cannot make %1").arg(dir);
        return;
    }
    if (!exeTarget.isEmpty() && !QFile::link(exeTarget, dir + QStringLiteral("/exe"))) {
        m_error = QStringLiteral("cannot link %1/exe").arg(dir);
        return;
    }
    // mkfifo fails on an existing path, so a leftover file has to go first.
    QFile::remove(m_path);
    if (::mkfifo(QFile::encodeName(m_path).constData(), 0600) != 0) {
        m_error = QStringLiteral("cannot make the FIFO %1").arg(m_path);
        return;
    }
    // The thread starts last, when all it reads is set. After an earlier return it was never
    // started, which the destructor's joinable() check allows for.
    m_valid = true;
    m_thread = std::thread([this] { hold(); });
}

StuckProcessEntry::~StuckProcessEntry()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void StuckProcessEntry::hold()
{
    const QByteArray native = QFile::encodeName(m_path);
    // A write end opens without waiting only once a reader is there; from
    // then on the reader waits in its read for what this end writes.
    int fd = -1;
    for (;;) {
        // With O_NONBLOCK the open fails at once while there is no reader, so the loop can notice
        // m_quit between tries.
        fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            break;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_quit)
            break;
        m_cv.wait_for(lock, std::chrono::milliseconds(5));
        if (m_quit)
            break;
    }
    if (fd >= 0) {
        m_stuck = true;
        std::unique_lock<std::mutex> lock(m_mutex);
        // Ends on an answer, on destruction or after the bound; without an answer
        // m_answeredWhileStuck stays false.
        m_cv.wait_for(lock, std::chrono::milliseconds(m_boundMs), [this] { return m_answered || m_quit; });
        m_answeredWhileStuck = m_answered;
    }
    // Later readers find a plain file; the one held gets the content and
    // its end.
    const QString plain = m_path + QStringLiteral(".plain");
    // The rename comes before the held reader gets its content, so its next open by path finds the
    // plain file. The open descriptor still leads to the FIFO.
    QFile f(plain);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(m_content);
        f.close();
        ::rename(QFile::encodeName(plain).constData(), native.constData());
    }
    if (fd >= 0) {
        qint64 done = 0;
        while (done < m_content.size()) {
            // A non-blocking write may take only part of the content, or none while the pipe is
            // full; the loop goes on from done.
            const ssize_t n = ::write(fd, m_content.constData() + done, size_t(m_content.size() - done));
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        ::close(fd);
    }
    m_released = true;
}

namespace {

// Runs this thread's events for a few milliseconds.
void spin()
{
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

bool StuckProcessEntry::waitWhileStuck(int timeoutMs)
{
    if (!m_valid)
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    // m_released also ends this wait, for a reader that came and was let go between two looks.
    while (!m_stuck && !m_released && !deadline.hasExpired()) {
        spin();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answered = true;
    }
    m_cv.notify_all();
    while (!m_released && !deadline.hasExpired()) {
        spin();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_released && m_answeredWhileStuck;
}
