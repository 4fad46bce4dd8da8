/*
 * Derives the client's identity, reads, writes and clears files, checks and sorts IPv4 texts, and
 * answers questions about routes, interfaces, ports and processes. Questions about the machine
 * UUID, routes and processes go to Platform, whose results are passed on or given the client's own
 * form. The client id runs from the machine UUID, or a MAC address when that is too short, through
 * a 32-bit FNV-1a hash to eight hexadecimal digits. The object keeps no state, so the methods need
 * no order of calls. They do their work on the caller's thread, except checkProcessByNameLater,
 * which uses Qt's pool and reports back through a watcher.
 */
#include "core/qutils.h"

#include "core/installsettings.h"
#include "core/platform.h"
#include "core/simpleqtlogger.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QNetworkInterface>
#include <QProcess>
#include <QtConcurrent>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The 32-bit FNV-1a parameters. Client ids are made from this hash, so another value here would
// give an installation a different id.
constexpr quint32 kFnvOffsetBasis = 2166136261u;
constexpr quint32 kFnvPrime = 16777619u;

// The XOR comes before the multiplication, which is what makes this the 1a variant; the product
// wraps modulo 2^32 by design. With length 0 no byte is read, so a null pointer is fine then, and
// the result is the offset basis 0x811c9dc5.
quint32 fnv1a(const unsigned char *bytes, size_t length)
{
    quint32 hash = kFnvOffsetBasis;
    for (size_t i = 0; i < length; ++i) {
        hash ^= bytes[i];
        hash *= kFnvPrime;
    }
    return hash;
}

// Removes everything below an open folder without ever following a symbolic
// link: a link is removed as a link, and folders are entered only through
// O_NOFOLLOW, so a link swapped in while we work is not entered either.
// Whatever cannot be removed is left and reported; nothing is retried.
bool removeContentAt(int dirFd)
{
    // closedir() also closes the descriptor that fdopendir() took over, so the listing works on a
    // duplicate and dirFd stays usable for the calls below. Both share one read position, so dirFd
    // must be freshly opened for the listing to start at the first entry.
    const int listFd = ::dup(dirFd);
    if (listFd < 0)
        return false;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return false;
    }
    // The names are gathered before anything is removed, because readdir() makes no promise about
    // entries that change while it runs. It also closes the listing before the recursion, so a
    // level of nesting holds one descriptor rather than two.
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QByteArray(entry->d_name));
    }
    ::closedir(dir);

    bool ok = true;
    for (const QByteArray &name : names) {
        struct stat st;
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished since the listing is already gone, which is what was wanted,
            // so it is no failure.
            if (errno != ENOENT)
                ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                ok = false;
                continue;
            }
            if (!removeContentAt(sub))
                ok = false;
            ::close(sub);
            // Tried even when the subfolder could not be emptied; the system refuses to remove a
            // folder that still has entries, and ok is false already.
            if (::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) != 0)
                ok = false;
        } else if (::unlinkat(dirFd, name.constData(), 0) != 0) {
            ok = false;
        }
    }
    return ok;
}

// open(2) flags for a C library mode text ("r", "w+", "ab", "wx" ...).
bool openFlagsForMode(const char *mode, int &flags)
{
    if (!mode)
        return false;
    // The plus may stand anywhere after the first letter, so "r+b" and "rb+" mean the same.
    const bool plus = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r':
        flags = plus ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        return false;
    }
    // O_EXCL makes the open fail when the file exists. It has a defined meaning only together with
    // O_CREAT, which "r" does not set, so an x is ignored there.
    if (mode[0] != 'r' && std::strchr(mode, 'x'))
        flags |= O_EXCL;
    return true;
}

// Text that is no number, or does not fit an int, leaves 0 in value, so value is set in every
// case. The callers here ignore the returned flag and rely on that 0.
bool decimalPart(const QString &part, int &value)
{
    bool ok = false;
    value = part.toInt(&ok);
    if (!ok)
        value = 0;
    return ok;
}

} // namespace

QUtils::QUtils(QObject *parent) : QObject(parent) {}
QUtils::~QUtils() = default;

// The path is returned even when the folder could not be made; the log line is the only sign of
// that, and a caller notices when it opens a file there.
QString QUtils::getUserDataDir()
{
    const QString dir = Platform::userDataLocation();
    // The parent folder is missing on a fresh account, so the whole path is
    // made.
    if (!QDir().mkpath(dir))
        QTLOG_ERROR(QStringLiteral("cannot create the data folder %1").arg(dir));
    return dir;
}

QString QUtils::getMachineID()
{
    return Platform::parseMachineUuid(Platform::machineUuidText());
}

// Copies Qt's interface list into plain records so that Platform::selectInterface can choose
// without touching the system. The result has no colons, AA:BB:CC:DD:EE:FF becoming AABBCCDDEEFF,
// and is empty when no interface qualifies.
QString QUtils::gethostMac(int index)
{
    QList<Platform::NetInterface> list;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        Platform::NetInterface entry;
        const auto flags = iface.flags();
        entry.name = iface.name();
        entry.humanReadableName = iface.humanReadableName();
        entry.type = int(iface.type());
        entry.up = flags & QNetworkInterface::IsUp;
        entry.running = flags & QNetworkInterface::IsRunning;
        entry.loopback = flags & QNetworkInterface::IsLoopBack;
        entry.hardwareAddress = iface.hardwareAddress();
        list.append(entry);
    }
    const int chosen = Platform::selectInterface(list, index);
    // The log covers the interfaces up to and including the chosen one, or the whole list when
    // none was chosen: a choice at position 2 logs three lines.
    const int walked = chosen < 0 ? list.size() : chosen + 1;
    for (int i = 0; i < walked; ++i) {
        const Platform::NetInterface &e = list.at(i);
        // One pass: a "%" in an interface's name must not take a later value.
        QTLOG_INFO(QStringLiteral("name=%1,humanReadableName=%2, type=%3, mac=%4")
                       .arg(e.name, e.humanReadableName, QString::number(e.type), e.hardwareAddress));
    }
    return chosen < 0 ? QString() : QString(list.at(chosen).hardwareAddress).remove(QLatin1Char(':'));
}

QString QUtils::generateClientID(int index)
{
    QString id = getMachineID();
    // Fewer than 8 characters counts as no usable UUID, and index matters only in this case. If
    // there is no MAC address either, the hash runs over no bytes and the id is mac/811c9dc5.
    if (id.size() < 8)
        id = gethostMac(index);
    const QByteArray bytes = id.toLatin1();
    const quint32 hash = fnv1a(reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()));
    // Padding with zeros keeps the id at a fixed length: a hash of 0x1a2b gives mac/00001a2b.
    return QStringLiteral("mac/%1").arg(hash, 8, 16, QLatin1Char('0'));
}

// This form carries the MAC address itself instead of a hash, and never looks at the machine UUID.
// Without a qualifying interface it is just "mac/".
QString QUtils::getOldClientID(int index)
{
    return QStringLiteral("mac/") + gethostMac(index);
}

// The file is emptied on opening, so a write that fails later leaves it empty or partly written,
// not with its former content.
bool QUtils::writeFile(const QString &path, const QString &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTLOG_ERROR(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    const QByteArray bytes = content.toUtf8();
    bool ok = file.write(bytes) == bytes.size();
    // QFile buffers, so a full disk may show up only at the flush. flush() stands first in the
    // expression so that it runs even after a short write.
    ok = file.flush() && ok;
    file.close();
    if (!ok)
        QTLOG_ERROR(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return ok;
}

bool QUtils::readFile(const QString &path, QString &content)
{
    // Cleared before the open, so a caller that ignores a false result sees empty text and not
    // what the string held before.
    content.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    // The text ends at the first NUL byte, as a C string would: the bytes "ab", NUL, "cd" are read
    // as "ab".
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    content = QString::fromUtf8(bytes);
    return true;
}

// Nothing is asked: what and append are ignored, and mode alone decides how the file is opened.
// perms is reduced by the process's mask, so 0666 under a mask of 022 gives 0644. The caller
// closes the returned stream with fclose(); on failure it gets null.
FILE *QUtils::ask_and_open(const char *filename, const char *what, const char *mode, bool append, int perms)
{
    Q_UNUSED(what);
    Q_UNUSED(append);
    int flags = 0;
    if (!filename || !*filename || !openFlagsForMode(mode, flags)) {
        errno = EINVAL;
        return nullptr;
    }
    // The file gets its final mode when it is created, so a private key is
    // never readable by others, not even for a moment; a symbolic link in its
    // place is refused rather than followed to some other file.
    const mode_t finalMode = mode_t(perms) & 07777 & ~mode_t(Platform::fileCreationMask());
    const int fd = ::open(filename, flags | O_NOFOLLOW | O_CLOEXEC, finalMode);
    if (fd < 0) {
        QTLOG_ERROR(QStringLiteral("cannot open %1: %2")
                        .arg(QFile::decodeName(filename), QString::fromLocal8Bit(std::strerror(errno))));
        return nullptr;
    }
    // A file that existed keeps its old mode through open(2).
    if (::fchmod(fd, finalMode) != 0) {
        // Logging and close() may change errno, so the cause is kept aside and put back for the
        // caller.
        const int err = errno;
        QTLOG_ERROR(QStringLiteral("cannot set the mode of %1: %2")
                        .arg(QFile::decodeName(filename), QString::fromLocal8Bit(std::strerror(err))));
        ::close(fd);
        errno = err;
        return nullptr;
    }
    // On success the stream owns the descriptor, and fclose() closes both. On failure the
    // descriptor is still ours and must be closed here.
    FILE *file = ::fdopen(fd, mode);
    if (!file) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return file;
}

// Empties the folder but keeps the folder itself. A folder that cannot be opened, a missing one
// included, gives false without a log line; a partial removal gives false with a warning.
bool QUtils::removeFolderContent(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = removeContentAt(fd);
    ::close(fd);
    if (!ok)
        QTLOG_WARNING(QStringLiteral("could not remove everything in %1").arg(path));
    return ok;
}

char *QUtils::fnv1a_hash(const unsigned char *bytes, size_t length)
{
    // A length of 0 means text that ends with a NUL, so its length is measured here. Binary data
    // needs its real length passed in. Null bytes hash as no data and give "811c9dc5".
    if (bytes && length == 0)
        length = std::strlen(reinterpret_cast<const char *>(bytes));
    const quint32 hash = fnv1a(bytes, bytes ? length : 0);
    // The caller releases it with free().
    char *text = static_cast<char *>(std::malloc(9));
    if (text)
        std::snprintf(text, 9, "%08x", unsigned(hash));
    return text;
}

bool QUtils::isIPAddress(const char *ip)
{
    if (!ip || !*ip)
        return false;
    // The text is digits and dots only, and it starts with four decimal
    // numbers below 256 joined by dots; what follows the fourth is not
    // looked at beyond that (1.2.3.4.5 passes, so do leading zeros).
    for (const char *c = ip; *c; ++c)
        if ((*c < '0' || *c > '9') && *c != '.')
            return false;
    const char *p = ip;
    for (int part = 1; part <= 4; ++part) {
        if (part > 1) {
            if (*p != '.')
                return false;
            ++p;
        }
        if (*p < '0' || *p > '9')
            return false;
        long value = 0;
        while (*p >= '0' && *p <= '9') {
            // For "99999" the value goes 9, 99, 999 and then stays, while the loop still skips the
            // remaining digits; 999 is rejected below.
            if (value < 256) // no overflow: anything past 255 is too big
                value = value * 10 + (*p - '0');
            ++p;
        }
        if (value > 255)
            return false;
    }
    return true;
}

// Accepts one spelling for an address, unlike isIPAddress: exactly four parts, no leading zeros,
// nothing after the fourth. split() keeps empty parts, so "1.2.3." has four and fails on the empty
// last one.
bool QUtils::isStrictIPv4(const QString &address)
{
    const QStringList parts = address.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &p : parts) {
        // The cap of three digits also keeps toInt() below from overflowing, which would yield 0
        // and pass the range check.
        if (p.isEmpty() || p.size() > 3)
            return false;
        for (const QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        if (p.size() > 1 && p.at(0) == QLatin1Char('0'))
            return false;
        if (p.toInt() > 255)
            return false;
    }
    return true;
}

quint32 QUtils::ipStringToInteger(const QString &ip)
{
    const QStringList parts = ip.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return 0;
    int v[4];
    for (int i = 0; i < 4; ++i)
        decimalPart(parts.at(i), v[i]);
    return (quint32(v[0]) << 24) | (quint32(v[1]) << 16) | (quint32(v[2]) << 8) | quint32(v[3]);
}

QString QUtils::formatNetworkAddr(const QString &addr)
{
    switch (addr.split(QLatin1Char('.')).size()) {
    case 1:
        return addr + QStringLiteral(".0.0.0");
    case 2:
        return addr + QStringLiteral(".0.0");
    case 3:
        return addr + QStringLiteral(".0");
    case 4:
        return addr;
    default:
        return QString();
    }
}

QStringList QUtils::ipListSort(const QStringList &list)
{
    using Key = std::array<int, 4>;
    QList<QPair<Key, QString>> keyed;
    for (const QString &entry : list) {
        const QStringList parts = entry.split(QLatin1Char('.'));
        if (parts.size() != 4)
            return QStringList();
        Key key;
        for (int i = 0; i < 4; ++i)
            decimalPart(parts.at(i), key[size_t(i)]);
        // Only entries written as plain decimal numbers take part, as when
        // the sorted numbers are joined again and looked up in the input.
        const QString spelled = QStringLiteral("%1.%2.%3.%4").arg(key[0]).arg(key[1]).arg(key[2]).arg(key[3]);
        if (spelled == entry)
            keyed.append(qMakePair(key, entry));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const QPair<Key, QString> &a, const QPair<Key, QString> &b) { return a.first < b.first; });
    QStringList sorted;
    for (const auto &item : keyed)
        sorted.append(item.second);
    return sorted;
}

bool QUtils::portCheck(const QString &addr, int port)
{
    in_addr address;
    // The range is checked before the cast to quint16 below, where 65537 would turn into port 1.
    // inet_pton() takes numeric addresses only, so a host name is refused and no name lookup takes
    // place.
    if (port < 0 || port > 65535 || ::inet_pton(AF_INET, addr.toLatin1().constData(), &address) != 1)
        return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(quint16(port));
    sa.sin_addr = address;
    // The socket is a blocking one, so an address that does not answer holds the caller until the
    // system gives up.
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) == 0;
    if (!connected && errno == EINTR) {
        // The connection goes on in the background; wait for its outcome.
        pollfd pfd{fd, POLLOUT, 0};
        int r;
        do {
            r = ::poll(&pfd, 1, -1);
        } while (r < 0 && errno == EINTR);
        // A socket becomes writable when the connection fails as well, so only SO_ERROR tells
        // whether it was made.
        int err = 0;
        socklen_t len = sizeof err;
        connected = r > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    ::close(fd);
    return connected;
}

void QUtils::getRouteTable(QList<ROUTE_INFO> &routes)
{
    QTLOG_FUNCTION;
    routes.clear();
    const QByteArray text = Platform::routeTableText();
    if (text.isEmpty())
        return;
    routes = Platform::parseRouteTable(text);
}

bool QUtils::checkProcessByName(const char *name)
{
    if (!name || !*name)
        return false;
    return Platform::processRunning(QFile::decodeName(name));
}

void QUtils::checkProcessByNameLater(const char *name, QObject *context, std::function<void(bool)> then)
{
    // The name is copied because the caller's pointer may no longer be valid when the pool thread
    // gets to it. A null name becomes an empty one, for which the check answers false.
    const QByteArray program(name ? name : "");
    // The watcher is a child of context and goes away with it, so then is not called once context
    // is gone. A child must be created in its parent's thread, so this is to be called on
    // context's thread.
    auto *watcher = new QFutureWatcher<bool>(context);
    QObject::connect(watcher, &QFutureWatcher<bool>::finished, context, [watcher, then] {
        const bool running = watcher->result();
        watcher->deleteLater();
        if (then)
            then(running);
    });
    // Set only after the connection is made, so that even a check that ends at once still reaches
    // the handler.
    watcher->setFuture(QtConcurrent::run([program] { return checkProcessByName(program.constData()); }));
}

bool QUtils::checkProcessByCommandLine(const char *word)
{
    if (!word || !*word)
        return false;
    return Platform::processWithWordRunning(QString::fromUtf8(word));
}

// Compares part by part as numbers, so 1.10.0 is newer than 1.9.3 and gives 1. Different part
// counts, as in 1.2 against 1.2.0, give 2, meaning not comparable; a caller must test for 1 and
// not for any positive value.
int QUtils::compareVersion(const QString &a, const QString &b)
{
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    if (pa.size() != pb.size())
        return 2;
    for (int i = 0; i < pa.size(); ++i) {
        int x, y;
        decimalPart(pa.at(i), x);
        decimalPart(pb.at(i), y);
        if (x < y)
            return -1;
        if (x > y)
            return 1;
    }
    return 0;
}

// A prefix outside 0 to 32 is moved to the nearer bound.
QString QUtils::calculateMask(int prefix)
{
    prefix = qBound(0, prefix, 32);
    QStringList parts;
    for (int i = 0; i < 4; ++i) {
        // Each part takes up to 8 of the remaining bits. Prefix 20 gives 8, 8, 4 and 0; for 4
        // bits, 0xff00 >> 4 is 0xff0, whose low byte is 0xf0, so the mask is 255.255.240.0.
        const int bits = qBound(0, prefix - 8 * i, 8);
        parts.append(QString::number((0xff00 >> bits) & 0xff));
    }
    return parts.join(QLatin1Char('.'));
}

int QUtils::getNetcardIndex(const QString &name)
{
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        QTLOG_INFO(QStringLiteral("index=%1 isValid=%2 hardwareAddress=%3 humanReadableName=%4")
                       .arg(iface.index())
                       .arg(iface.isValid())
                       .arg(iface.hardwareAddress(), iface.humanReadableName()));
        if (iface.humanReadableName() == name)
            return iface.index();
    }
    // Interface numbers start at 1, so 0 can stand for not found.
    return 0;
}

QString QUtils::getNetcardIp(const QString &name)
{
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (iface.humanReadableName() != name)
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            qDebug() << "IPV4 Address:" << entry.ip().toString();
            qDebug() << "Netmask: " << entry.netmask().toString();
            qDebug() << "Broadcast:" << entry.broadcast().toString();
            return entry.ip().toString();
        }
        // The first interface of that name decides: if it has no IPv4 address the answer is empty,
        // and later interfaces are not tried.
        return QString();
    }
    return QString();
}

bool QUtils::runCommandPrivilege(const QString &command)
{
    // The same escaping as the prompt runner's: the line is one AppleScript
    // string, so a quote or backslash in it cannot end the string early.
    const QString script = QStringLiteral("do shell script \"%1\" with administrator privileges")
                               .arg(appleScriptEscape(command));
    QProcess interpreter;
    // Only the script's result counts; the prompt's errors (a cancel among
    // them) go where ours go and are no result.
    interpreter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    interpreter.start(InstallSettings::adminPromptProgram(), {QStringLiteral("-l"), QStringLiteral("AppleScript")},
                      QIODevice::ReadWrite);
    // The waits have no time limit, since a person may take long to answer the prompt; the calling
    // thread is blocked meanwhile.
    if (!interpreter.waitForStarted(-1))
        return false;
    interpreter.write(script.toUtf8());
    // The script arrives on standard input, and closing that channel tells the interpreter that it
    // is complete.
    interpreter.closeWriteChannel();
    interpreter.waitForReadyRead(-1);
    const QByteArray output = interpreter.readAllStandardOutput();
    qDebug().noquote() << "the result of the script is" << QString::fromUtf8(output);
    if (interpreter.state() != QProcess::NotRunning) {
        interpreter.kill();
        interpreter.waitForFinished(-1);
    }
    // Success means that something was printed on standard output; the exit code is not consulted.
    return !output.isEmpty();
}

// Puts a backslash before each backslash and double quote in a single pass, so the added ones are
// not escaped again: say "hi" becomes say \"hi\".
QString QUtils::appleScriptEscape(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}
