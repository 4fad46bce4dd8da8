#ifndef DIAGNOSISDOUBLES_H
#define DIAGNOSISDOUBLES_H

// Stand-ins for the engine controller and the helper-daemon client in the
// singleton places. The diagnosis connects to them by signature, so the
// slots declared here are the ones it reaches.
#include "engine/daemonclient.h"
#include "engine/diagnosistool.h"
#include "engine/zelqcontrol.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>
#include <QtTest>
#include <QVariant>

class AnsweringEngine : public ZelqControl
{
    Q_OBJECT
public:
    using ZelqControl::ZelqControl;

    // How the engine answers "is_connected", and how many times.
    void setEngineRunning(bool running, int answers = 1)
    {
        QMutexLocker lock(&mutex);
        engineRunning = running;
        answerCount = answers;
    }
    QStringList requests() const
    {
        QMutexLocker lock(&mutex);
        return received;
    }

public slots:
    void slot_zelqRequest(QString fun, QVariant params)
    {
        Q_UNUSED(params)
        bool running = false;
        int answers = 0;
        {
            QMutexLocker lock(&mutex);
            received.append(fun);
            running = engineRunning;
            answers = answerCount;
        }
        if (fun != QLatin1String("is_connected"))
            return;
        // Unrelated reports may arrive first; the diagnosis must ignore them.
        emit sig_tinc_data_return(QStringLiteral("getTraffic"), QString());
        for (int i = 0; i < answers; ++i)
            emit sig_tinc_data_return(QStringLiteral("is_connected"), i == 0 ? running : !running);
    }

private:
    mutable QMutex mutex;
    QStringList received;
    bool engineRunning = false;
    int answerCount = 1;
};

class RecordingDaemon : public DaemonClient
{
    Q_OBJECT
public:
    using DaemonClient::DaemonClient;
    QStringList commands;
    QList<QThread *> threads;

public slots:
    void slot_deamonRequest(const QString &cmd)
    {
        commands.append(cmd);
        threads.append(QThread::currentThread());
    }
};

// Runs the tool to its end step and collects its reports as "step:result"
// in order. False when step 7 does not come within 15 s or the thread does
// not end.
inline bool runToEnd(DiagnosisTool &tool, QStringList &reports)
{
    QMutex mutex;
    QObject::connect(
        &tool, &DiagnosisTool::sig_diagnosis_stateChanged, &tool,
        [&](int state, int result) {
            QMutexLocker lock(&mutex);
            reports.append(QStringLiteral("%1:%2").arg(state).arg(result));
        },
        Qt::DirectConnection);
    tool.start();
    const bool ended = QTest::qWaitFor(
        [&]() {
            QMutexLocker lock(&mutex);
            return !reports.isEmpty() && reports.last().startsWith(QLatin1String("7:"));
        },
        30000);
    return tool.wait(30000) && ended;
}

#endif // DIAGNOSISDOUBLES_H
