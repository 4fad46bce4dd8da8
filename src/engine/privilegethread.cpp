#include "engine/privilegethread.h"

#include "core/installsettings.h"
#include "core/qutils.h"

#include <QProcess>

PrivilegeThread::PrivilegeThread() : QThread(nullptr) {}

PrivilegeThread::~PrivilegeThread()
{
    // A command that keeps running (the daemon does) would hold the thread
    // for ever; ending the prompt program lets the thread go.
    m_stop.storeRelaxed(1);
    wait();
}

void PrivilegeThread::startThread(const QString &commandLine)
{
    if (isRunning())
        return;
    m_command = commandLine;
    m_stop.storeRelaxed(0);
    start(QThread::InheritPriority);
}

QString PrivilegeThread::shellQuote(const QString &word)
{
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString PrivilegeThread::shellLine(const QStringList &words)
{
    QStringList quoted;
    quoted.reserve(words.size());
    for (const QString &w : words)
        quoted << shellQuote(w);
    return quoted.join(QLatin1Char(' '));
}

QString PrivilegeThread::buildScript(const QString &commandLine, const QString &prompt)
{
    return QStringLiteral("do shell script \"%1\" with prompt \"%2\" with administrator privileges")
        .arg(QUtils::appleScriptEscape(commandLine), QUtils::appleScriptEscape(prompt));
}

void PrivilegeThread::run()
{
    const QString prompt = tr("Zelq APP needs create virtual network.");
    const QString script = buildScript(m_command, prompt);

    QProcess interpreter;
    // The prompt's own messages (and those of what it runs) go where ours go.
    interpreter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    interpreter.start(InstallSettings::adminPromptProgram(), {QStringLiteral("-l"), QStringLiteral("AppleScript")},
                      QIODevice::ReadWrite);
    if (!interpreter.waitForStarted(-1))
        return;
    interpreter.write(script.toUtf8());
    interpreter.closeWriteChannel();
    // No time-out: the prompt lasts as long as the command it runs. The short
    // slices only let the destructor end a run that would never end.
    while (interpreter.state() != QProcess::NotRunning) {
        if (interpreter.waitForFinished(100))
            break;
        interpreter.readAllStandardOutput(); // not used; keeps the buffer small
        if (m_stop.loadRelaxed()) {
            interpreter.kill();
            interpreter.waitForFinished(-1);
            break;
        }
    }
}
