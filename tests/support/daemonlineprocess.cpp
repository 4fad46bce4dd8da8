/*
 * Runs a child program and collects its standard output as whole lines that a test can search.
 * Both the ready-read signal and the wait loops feed m_lines through readOut(). waitForLine()
 * moves m_cursor past its match, so successive calls walk forward, while seen(), waitSeen() and
 * countLines() search from the first line and leave the cursor alone. The wait loops give up on
 * time-out or once the program is not running.
 */
#include "daemonlineprocess.h"

#include <QElapsedTimer>
#include <QTest>

DaemonLineProcess::DaemonLineProcess(QObject *parent) : QObject(parent)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &DaemonLineProcess::readOut);
}

DaemonLineProcess::~DaemonLineProcess()
{
    stop();
}

bool DaemonLineProcess::start(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                              const QString &workDir)
{
    m_process.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        m_process.setWorkingDirectory(workDir);
    m_process.start(program, args);
    return m_process.waitForStarted(30000);
}

void DaemonLineProcess::send(const QByteArray &line)
{
    m_process.write(line + '\n');
    m_process.waitForBytesWritten(1000);
}

bool DaemonLineProcess::command(const QByteArray &line, int timeoutMs)
{
    send(line);
    // For "open a b" the verb is "open" and the wait is for "@done open". Event lines before that
    // reply end up behind m_cursor, so look for them with seen().
    const QByteArray verb = line.split(' ').value(0);
    return !waitForLine(QStringLiteral("@done ") + QString::fromUtf8(verb), timeoutMs).isNull();
}

void DaemonLineProcess::readOut()
{
    // A chunk may end in the middle of a line; the rest stays in m_partial until its line feed
    // arrives.
    m_partial += m_process.readAllStandardOutput();
    int lf;
    while ((lf = m_partial.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_partial.left(lf));
        m_partial.remove(0, lf + 1);
    }
}

QString DaemonLineProcess::waitForLine(const QString &prefix, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        // Reading before the state check lets lines printed just before the program ended still
        // match.
        readOut();
        for (int i = m_cursor; i < m_lines.size(); ++i) {
            if (m_lines.at(i).startsWith(prefix)) {
                m_cursor = i + 1;
                return m_lines.at(i);
            }
        }
        if (t.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
            return QString();
        QTest::qWait(10);
    }
}

bool DaemonLineProcess::waitSeen(const QString &prefix, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        readOut();
        if (seen(prefix))
            return true;
        if (t.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
            return false;
        QTest::qWait(10);
    }
}

bool DaemonLineProcess::seen(const QString &prefix) const
{
    return countLines(prefix) > 0;
}

int DaemonLineProcess::countLines(const QString &prefix) const
{
    int n = 0;
    for (const QString &l : m_lines)
        if (l.startsWith(prefix))
            ++n;
    return n;
}

void DaemonLineProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(30000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}
