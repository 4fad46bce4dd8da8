#ifndef QUITWATCHDOG_H
#define QUITWATCHDOG_H

#include "engine/zelqcontrol.h"

#include <QObject>
#include <QString>

class QTimer;

// Makes sure a quit ends the client even when the engine controller never
// reports "stop". The controller gives up on an unanswered stop request
// after its own answer wait (30 s) and stop check (1.5 s); once that time
// and a little more has passed without a "stop" report, the quit goes on as
// if it had come: expired() is emitted once and the log says so.
//
// The owner arms it when the quit sends "stop", calls stopReported() on the
// controller's "stop" report (expired() is then never emitted), and ends
// the process on expired() as it does on the report.
class QuitWatchdog : public QObject
{
    Q_OBJECT
public:
    static const int kDefaultTimeoutMs = 32000;

    explicit QuitWatchdog(QObject *parent = nullptr);

    // The wait that outlasts a controller with these timings: its answer
    // wait for the stop request, the pause after it and its stop check, and
    // a little more. The controller's own timings give kDefaultTimeoutMs.
    static int timeoutFor(const ZelqControl::Timings &timings);

    // Tests shorten the wait; it applies from the next arm().
    void setTimeoutMs(int ms);
    int timeoutMs() const;

    // Starts the wait; a second arm() while waiting keeps the first deadline.
    // what names the quit in the log ("Quit", "system quit").
    void arm(const QString &what = QString());
    void stopReported();
    bool isArmed() const;
    bool hasExpired() const { return m_expired; }

signals:
    void expired();

private slots:
    void onTimeout();

private:
    QTimer *m_timer;
    QString m_what;
    bool m_expired = false;
};

#endif // QUITWATCHDOG_H
