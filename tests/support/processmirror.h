#ifndef PROCESSMIRROR_H
#define PROCESSMIRROR_H

#include <QString>

class QThread;

// Keeps a folder of links to the /proc entries of the processes whose program
// lies in one folder, and points the client's process checks at it
// (Platform::setProcRoot), so they see this run's engines and daemons and
// nobody else's. It refreshes on a thread of its own, since the client's
// threads block in waits.
class ProcessMirror
{
public:
    // view: the folder of links (created); programs: the program folder whose
    // processes are mirrored.
    ProcessMirror(const QString &view, const QString &programs);
    ~ProcessMirror();
    ProcessMirror(const ProcessMirror &) = delete;
    ProcessMirror &operator=(const ProcessMirror &) = delete;

    // One refresh now, then every 10 ms; the process checks look at the view
    // from here on.
    void start();
    // Stops refreshing (the view stays as it was last).
    void stop();

    QString view() const { return m_view; }
    // Brings the view in line with /proc once.
    void refresh();

private:
    QString m_view;
    QString m_programs;
    QThread *m_thread = nullptr;
};

#endif // PROCESSMIRROR_H
