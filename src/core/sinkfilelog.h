#ifndef SINKFILELOG_H
#define SINKFILELOG_H

#include "core/sink.h"

#include <QFile>

#include <memory>

namespace simpleqtlogger {

// Writes records to a log file in UTF-8 and rolls it to numbered backups
// (name_01.log, name_02.log, ...) once a check after a write finds that it
// has reached the rotation size.
class SinkFileLog : public Sink
{
    Q_OBJECT
public:
    static const int DEFAULT_ACTIVITY_CHECK_MS = 5000;

    SinkFileLog(const QString &role, QObject *parent);
    ~SinkFileLog() override;

    // Takes a name ending in ".log", a rotation size (at least 100 bytes) and
    // a number of backups (1 to 99), and opens the file.
    bool setLogFileName(const QString &logFileName, quint32 logFileRotationSize, quint32 logFileMaxNumber);
    bool checkLogFileOpen();
    void checkLogFileRolling();

    QString getRole() const { return m_role; }
    QString getLogFileName() const { return m_logFileName; }
    quint32 getLogFileRotationSize() const { return m_logFileRotationSize; }
    quint32 getLogFileMaxNumber() const { return m_logFileMaxNumber; }
    bool isLogFileOpen() const { return m_logFile != nullptr; }
    // Name of backup n: the ".log" ending replaced by "_NN.log".
    QString backupFileName(quint32 n) const;

    // How long after an open, a check or a rolling the next activity check
    // runs. Takes effect for checks started from then on.
    void setActivityCheckInterval(int msec) { m_activityCheckMs = msec; }
    int activityCheckInterval() const { return m_activityCheckMs; }

public slots:
    void slotLog(const QString &ts, const QString &tid, const QString &text, simpleqtlogger::LogLevel logLevel,
                 const QString &functionName, const QString &fileName, unsigned int lineNumber);
    void slotCheckLogFileActivity();

private:
    void startActivityCheck();
    void logInternal(const QString &text);
    // Opens the file for appending; a file that does not exist yet is created
    // readable by its owner only, since lines carry cloud answers.
    static bool openPrivate(QFile &file, const QString &fileName);

    QString m_role;
    QString m_logFileName;
    quint32 m_logFileRotationSize = 0;
    quint32 m_logFileMaxNumber = 1;
    std::unique_ptr<QFile> m_logFile;
    // Kept from one line to the next, so a line costs no allocation.
    QString m_line;
    QByteArray m_bytes;
    bool m_logFileActivity = false;
    bool m_startLogMessage = false;
    int m_activityCheckMs = DEFAULT_ACTIVITY_CHECK_MS;
};

} // namespace simpleqtlogger

#endif // SINKFILELOG_H
