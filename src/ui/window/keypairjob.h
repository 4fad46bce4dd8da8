#ifndef KEYPAIRJOB_H
#define KEYPAIRJOB_H

// A piece of work run on a thread of its own, for the engine's key pair of a
// first start: the primes are searched for while the window comes up. Who
// needs what the work makes calls take() first, which waits for it.

#include <QObject>

#include <functional>
#include <thread>

class KeyPairJob : public QObject
{
    Q_OBJECT
public:
    explicit KeyPairJob(QObject *parent = nullptr);
    // Waits for work still under way.
    ~KeyPairJob() override;

    // Runs work on a new thread; finished() follows on this object's thread.
    // Work already under way is waited for first.
    void start(std::function<void()> work);
    // Waits for the work started last. True once per start(): the first
    // caller after it gets true, every later one (and the one that comes
    // with finished()) false.
    bool take();
    bool pending() const { return m_pending; }

signals:
    void finished();

private:
    std::thread m_thread;
    bool m_pending = false;
};

#endif // KEYPAIRJOB_H
