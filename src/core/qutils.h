#ifndef QUTILS_H
#define QUTILS_H

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>

// One IPv4 route through the engine's virtual interface.
struct ROUTE_INFO {
    QByteArray destination;
    QByteArray mask;
    QByteArray netif;
    QByteArray gateway;
    int metric = -1;
};
Q_DECLARE_METATYPE(ROUTE_INFO)

// Static system utilities shared by every part of the client.
class QUtils : public QObject
{
    Q_OBJECT
public:
    explicit QUtils(QObject *parent = nullptr);
    ~QUtils() override;

    // Identity, data folder and files.
    static QString getUserDataDir();
    static QString getMachineID();
    static QString gethostMac(int index);
    static QString generateClientID(int index);
    static QString getOldClientID(int index);
    static bool writeFile(const QString &path, const QString &content);
    static bool readFile(const QString &path, QString &content);
    static FILE *ask_and_open(const char *filename, const char *what, const char *mode, bool append, int perms);
    static bool removeFolderContent(const QString &path);
    static char *fnv1a_hash(const unsigned char *bytes, size_t length);

    // Addresses, routes, processes and versions.
    // The reset-IP dialog's loose test: four numbers below 256 first, digits
    // and dots only. Unlike isStrictIPv4 it lets leading zeros and a tail
    // such as ".5" or "." pass, so it never decides what reaches the cloud,
    // the engine or the daemon.
    static bool isIPAddress(const char *ip);
    // The one check for every address that reaches the cloud, the engine or
    // the daemon: exactly four dot-separated decimal numbers 0-255, without
    // blanks, signs or leading zeros (some tools read a leading zero as
    // octal).
    static bool isStrictIPv4(const QString &address);
    static quint32 ipStringToInteger(const QString &ip);
    static QString formatNetworkAddr(const QString &addr);
    static QStringList ipListSort(const QStringList &list);
    static bool portCheck(const QString &addr, int port);
    static void getRouteTable(QList<ROUTE_INFO> &routes);
    static bool checkProcessByName(const char *name);
    // The same check off the calling thread, for the window's thread, which
    // must not wait on a walk over every process (on macOS a ps run).
    // then(running) comes back queued on the thread of context, which the
    // caller is on; it is never called once context is gone.
    static void checkProcessByNameLater(const char *name, QObject *context, std::function<void(bool)> then);
    // Whether a process's command line holds `word` as a whole word, such as
    // the installer that was opened with a package of that file name.
    static bool checkProcessByCommandLine(const char *word);
    // Runs a shell line with administrator rights through the administrator
    // prompt, without a prompt text of the client's own. Build the line with
    // PrivilegeThread::shellLine so that every word reaches the shell as it
    // is; it is escaped for the prompt's script here. Blocks until the prompt
    // program has output or has ended; true when it wrote something.
    static bool runCommandPrivilege(const QString &command);
    // The body of an AppleScript string literal holding text: each backslash
    // and double quote preceded by a backslash.
    static QString appleScriptEscape(const QString &text);
    static int compareVersion(const QString &a, const QString &b);
    static QString calculateMask(int prefix);
    static int getNetcardIndex(const QString &name);
    static QString getNetcardIp(const QString &name);
};

#endif // QUTILS_H
