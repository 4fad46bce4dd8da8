/*
 * Appends accepted records to a log file and shifts it into numbered backups when it has grown too
 * large. slotLog only writes and marks activity; the size is looked at later, by a single-shot
 * timer that needs a running event loop. slotCheckLogFileActivity either waits another round or
 * hands over to checkLogFileRolling, which arms the timer itself or does so by reopening the file.
 */
#include "core/sinkfilelog.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace simpleqtlogger {

SinkFileLog::SinkFileLog(const QString &role, QObject *parent) : Sink(parent), m_role(role) {}

SinkFileLog::~SinkFileLog()
{
    if (m_logFile)
        m_logFile->close();
}

bool SinkFileLog::setLogFileName(const QString &logFileName, quint32 logFileRotationSize, quint32 logFileMaxNumber)
{
    // Refused before anything is stored, so a bad name leaves the former file and limits in use.
    // backupFileName relies on this ending when it cuts off four characters.
    if (!logFileName.endsWith(QLatin1String(".log"), Qt::CaseSensitive)) {
        qWarning() << "Name of log-file not ending with '.log'" << logFileName << "role" << m_role;
        return false;
    }
    m_logFileName = logFileName;
    m_logFileRotationSize = logFileRotationSize < 100 ? 100 : logFileRotationSize;
    // The upper limit keeps the backup number within its two digits: 0 becomes 1 and 250 becomes
    // 99.
    if (logFileMaxNumber == 0)
        m_logFileMaxNumber = 1;
    else if (logFileMaxNumber >= 100)
        m_logFileMaxNumber = 99;
    else
        m_logFileMaxNumber = logFileMaxNumber;
    return checkLogFileOpen();
}

bool SinkFileLog::openPrivate(QFile &file, const QString &fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    // O_APPEND puts each write at the current end of the file, and O_CLOEXEC keeps the descriptor
    // from programs started by this process.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    // A file left by an older copy may still be readable by others; what it
    // gets from now on must not be.
    struct stat st;
    // Only the owner's bits are kept: 0644 becomes 0600.
    if (::fstat(fd, &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        ::fchmod(fd, st.st_mode & S_IRWXU);
    // Unbuffered: every line goes to the file in the one write that ends
    // its slotLog, with no copy into a buffer of QFile's first.
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool SinkFileLog::checkLogFileOpen()
{
    // The old file is let go first, so after a failed open m_logFile is null and slotLog drops
    // records until a later open succeeds.
    if (m_logFile) {
        m_logFile->close();
        m_logFile.reset();
    }
    auto file = std::make_unique<QFile>();
    if (!openPrivate(*file, m_logFileName)) {
        qWarning() << "Open log-file failed!" << m_logFileName << "role" << m_role;
        return false;
    }
    m_logFile = std::move(file);
    if (ENABLE_CONSOLE_LOG_FILE_STATE)
        qDebug() << "Current log-file:" << m_logFileName << "role" << m_role;
    startActivityCheck();
    if (!m_startLogMessage) {
        // Tried once only: when the sink is switched off now, the line is
        // lost for good.
        m_startLogMessage = true;
        logInternal(QStringLiteral("Start file-log '%1'").arg(m_role));
    }
    return true;
}

void SinkFileLog::startActivityCheck()
{
    // Fires once, so whoever handles the check must arm the next one. With this as context, a
    // pending check lapses when the sink is destroyed.
    QTimer::singleShot(m_activityCheckMs, this, &SinkFileLog::slotCheckLogFileActivity);
}

void SinkFileLog::logInternal(const QString &text)
{
    // A direct call of the slot: the note goes to this sink's file alone and still has to pass its
    // level switch.
    slotLog(SimpleQtLogger::timeStamp(), SimpleQtLogger::threadId(), text, LogLevel_INTERNAL, QString(), QString(), 0);
}

void SinkFileLog::slotLog(const QString &ts, const QString &tid, const QString &text, LogLevel logLevel,
                          const QString &functionName, const QString &fileName, unsigned int lineNumber)
{
    if (!ENABLE_LOG_SINK_FILE || int(logLevel) < 0 || int(logLevel) > 7 || !accepts(logLevel, text))
        return;
    if (!m_logFile)
        return;
    buildLineInto(m_line, ts, tid, text, logLevel, functionName, fileName, lineNumber);
    m_line += QLatin1Char('\n');
    // Most lines are plain ASCII, whose UTF-8 is the same bytes; anything
    // else goes through the codec.
    const int size = m_line.size();
    m_bytes.resize(size);
    const ushort *from = m_line.utf16();
    char *to = m_bytes.data();
    int i = 0;
    while (i < size && from[i] < 0x80) {
        to[i] = char(from[i]);
        ++i;
    }
    // Stopping early means a character outside ASCII. The bytes copied so far are dropped and the
    // whole line is encoded, since lengths differ: "ü" is one QChar but two bytes.
    if (i < size)
        m_bytes = m_line.toUtf8();
    // The file is unbuffered: the line is in the file when write returns.
    m_logFile->write(m_bytes);
    m_logFileActivity = true;
}

void SinkFileLog::slotCheckLogFileActivity()
{
    if (!m_logFile)
        return;
    if (m_logFileActivity) {
        // Cleared before the check, so that lines written during a rolling count as activity for
        // the next one.
        m_logFileActivity = false;
        checkLogFileRolling();
    } else {
        startActivityCheck();
    }
}

QString SinkFileLog::backupFileName(quint32 n) const
{
    // The number is filled in before the name is joined on, so a "%1" in the name is left alone.
    // "app.log" with 3 gives "app_03.log".
    return m_logFileName.left(m_logFileName.size() - 4) + QStringLiteral("_%1.log").arg(n, 2, 10, QLatin1Char('0'));
}

void SinkFileLog::checkLogFileRolling()
{
    if (!m_logFile)
        return;
    const qint64 size = m_logFile->size();
    if (size < qint64(m_logFileRotationSize)) {
        startActivityCheck();
        return;
    }
    // Written before the move, so it closes the old file, which becomes backup 1.
    logInternal(QStringLiteral("Current log-file '%1' size=%2 (rotation-size=%3) --> rolling")
                    .arg(m_role)
                    .arg(size)
                    .arg(m_logFileRotationSize));
    QElapsedTimer stopwatch;
    stopwatch.start();

    // QFile::rename does not overwrite, so the oldest backup has to go first and the others move
    // from the highest number down. With three backups: 03 is removed, 02 becomes 03, 01 becomes
    // 02, and the current file becomes 01.
    const QString last = backupFileName(m_logFileMaxNumber);
    if (QFile::exists(last)) {
        if (!QFile::remove(last))
            qWarning() << "ERROR: Remove" << last;
        else if (ENABLE_CONSOLE_LOG_FILE_STATE)
            qDebug() << "Removed" << last;
    }
    auto move = [](const QString &from, const QString &to) {
        if (!QFile::rename(from, to))
            qWarning() << "ERROR: Move" << from << "to" << to;
        else if (ENABLE_CONSOLE_LOG_FILE_STATE)
            qDebug() << "Moved" << from << "to" << to;
    };
    // With one backup n starts at 0 and the loop is skipped; stopping at 1 also keeps the unsigned
    // n from wrapping.
    for (quint32 n = m_logFileMaxNumber - 1; n >= 1; --n) {
        const QString from = backupFileName(n);
        if (QFile::exists(from))
            move(from, backupFileName(n + 1));
    }
    m_logFile->close();
    if (QFile::exists(m_logFileName))
        move(m_logFileName, backupFileName(1));

    // Creates a fresh file under the old name and arms the next check. If the move failed, the old
    // file is opened again and appended to.
    checkLogFileOpen();
    logInternal(
        QStringLiteral("Log-file '%1' rolling done (time elapsed: %2 ms)").arg(m_role).arg(stopwatch.elapsed()));
}

} // namespace simpleqtlogger
