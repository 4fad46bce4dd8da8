/*
 * Runs one ping of a host as a child process and takes the average round-trip time from its
 * output. Both forms of ping check the host with isValidHost first and leave the verdict to
 * parsePingOutput, which goes by the text, not the exit code. The waiting form reads the output in
 * one go; the background form needs an event loop, gathers the pieces on the process object and
 * judges them in pingDataOver.
 */
#include "core/cping.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>

namespace {
const char kOutputProperty[] = "zelqPingOutput";
}

CPing::CPing(QObject *parent) : QObject(parent) {}
CPing::~CPing() = default;

bool CPing::isValidHost(const QString &host)
{
    if (host.isEmpty() || host.startsWith(QLatin1Char('-')))
        return false;
    QHostAddress address;
    if (address.setAddress(host))
        return true;
    // One character and up to 252 more allow 253 in all. IPv6 addresses hold colons, which this
    // pattern refuses, so they pass only through setAddress.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_]([A-Za-z0-9_.-]{0,252})$"));
    return name.match(host).hasMatch();
}

bool CPing::parsePingOutput(const QByteArray &output, PingReply &reply)
{
    reply.avg = 0;
    const QList<QByteArray> lines = output.split('\n');
    QByteArray last;
    for (const QByteArray &line : lines)
        if (!line.isEmpty())
            last = line;
    // macOS writes "100.0% packet loss", Linux "100% packet loss"; either
    // way the summary line is then the last one and holds no times.
    if (last.isEmpty() || last.contains("100.0% packet loss") || last.contains(" 100% packet loss"))
        return false;
    const QList<QByteArray> parts = last.split('=');
    QByteArray times;
    for (const QByteArray &part : parts)
        if (!part.isEmpty())
            times = part;
    float min = 0, avg = 0, max = 0, dev = 0;
    // All four numbers must be read: from " 10.1/12.5/15.0/1.2 ms", the text after the last equals
    // sign, avg becomes 12.5.
    if (std::sscanf(times.constData(), " %f/%f/%f/%f ms", &min, &avg, &max, &dev) != 4)
        return false;
    reply.avg = avg;
    return true;
}

bool CPing::ping(const QString &host, PingReply &reply)
{
    reply.avg = 0;
    if (!isValidHost(host))
        return false;
    QProcess process;
    process.start(m_program, {QStringLiteral("-c"), QStringLiteral("1"), host}, QIODevice::ReadOnly);
    if (!process.waitForStarted(1500))
        return false;
    if (!process.waitForFinished(1500)) {
        process.kill();
        // Lets the killed process end before its QProcess is destroyed. What it had printed is
        // still parsed, and without a line of times it counts as no answer.
        process.waitForFinished(1000);
    }
    return parsePingOutput(process.readAllStandardOutput(), reply);
}

void CPing::ping(const QString &host)
{
    if (!isValidHost(host)) {
        // Deferred to the event loop, so the signal comes only after this call has returned.
        QTimer::singleShot(0, this, [this] { emit sig_pingResult(false, 0); });
        return;
    }
    auto *process = new QProcess(this);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, &CPing::pingDataOver);
    connect(process, &QProcess::readyRead, this, &CPing::readyPingLineData);
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // A process that failed to start never emits finished, so it is reported here; a crash
        // does emit it and would be reported twice.
        if (error != QProcess::FailedToStart)
            return;
        emit sig_pingResult(false, 0);
        process->deleteLater();
    });
    process->start(m_program, {QStringLiteral("-c"), QStringLiteral("1"), host}, QIODevice::ReadOnly);
}

void CPing::readyPingLineData()
{
    // The output arrives in pieces; it is judged once the ping has ended, so
    // its first line alone never counts as an answer.
    auto *process = qobject_cast<QProcess *>(sender());
    if (!process)
        return;
    const QByteArray so_far = process->property(kOutputProperty).toByteArray();
    process->setProperty(kOutputProperty, so_far + process->readAllStandardOutput());
}

void CPing::pingDataOver(int exitCode, QProcess::ExitStatus exitStatus)
{
    Q_UNUSED(exitCode);
    Q_UNUSED(exitStatus);
    auto *process = qobject_cast<QProcess *>(sender());
    if (!process)
        return;
    const QByteArray output = process->property(kOutputProperty).toByteArray() + process->readAllStandardOutput();
    PingReply reply;
    const bool ok = parsePingOutput(output, reply);
    // The cast cuts the fraction off: 12.5 is reported as 12, and 0.4 as 0 with ok still true.
    emit sig_pingResult(ok, long(reply.avg));
    process->deleteLater();
}
