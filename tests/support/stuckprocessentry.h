#ifndef STUCKPROCESSENTRY_H
#define STUCKPROCESSENTRY_H

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// A process entry of a test's process view (Platform::setProcRoot) whose file
// `file` ("stat", "cmdline") hangs whoever reads it until the test lets it
// go; it then reads as `content`, for that reader and every later one.
//
// It shows whether a process check runs off the window's thread: a helper
// thread holds the reader in its read; waitWhileStuck(), on the window's
// thread, tells whether that thread still ran its events meanwhile. When the
// reader is the window's thread itself, nothing there can answer: the entry
// lets it go after a bound and waitWhileStuck() says false.
class StuckProcessEntry
{
public:
    // exeTarget: where the entry's exe link points (empty: no link).
    StuckProcessEntry(const QString &procRoot, const QString &pid, const QString &exeTarget, const QString &file,
                      const QByteArray &content, int unansweredBoundMs = 10000);
    ~StuckProcessEntry();
    StuckProcessEntry(const StuckProcessEntry &) = delete;
    StuckProcessEntry &operator=(const StuckProcessEntry &) = delete;

    bool isValid() const { return m_valid; }
    QString error() const { return m_error; }
    // Runs this thread's events until a reader hangs in the entry (at most
    // timeoutMs), answers it from here, then waits until it was let go.
    // True when this thread answered while the reader still hung.
    bool waitWhileStuck(int timeoutMs);
    bool released() const { return m_released; }

private:
    void hold();

    QString m_path;
    QByteArray m_content;
    int m_boundMs;
    bool m_valid = false;
    QString m_error;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_answered = false;
    bool m_answeredWhileStuck = false;
    bool m_quit = false;
    std::atomic<bool> m_stuck{false};
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

#endif // STUCKPROCESSENTRY_H
