/*
 * Checks the configuration a client left in its own folder line by line and copies it into the
 * folder where that user's engine runs. readProposal opens the user's folder, picks a form check
 * by file name and gathers name and content in a list; writeAccepted writes that list through the
 * descriptor openUserFolder gave. The bytes that passed a check are the bytes written, so a change
 * in the user's folder after the read has no effect. writeAccepted checks no content itself and
 * relies on readProposal having returned true. Failures come back as false or -1 with a text in
 * *reason.
 */
#include "enginefolder.h"

#include "descriptor.h"
#include "lineforms.h"
#include "trustedpath.h"

#include <QFile>
#include <QSet>
#include <QSettings>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace EngineFolder {

namespace {

// No file the client writes comes near these.
const qint64 kMaxFileBytes = 64 * 1024;
// Bounds the listing of the user's hosts folder. writeAccepted allows twice as many on the
// engine's side, where old and new names can stand together: 4096 old and 4096 other new ones make
// 8192, which still passes.
const int kMaxHosts = 4096;

// Compares ranges by hand, so the locale plays no part and a byte above 0x7f, negative where char
// is signed, simply matches none of them.
bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// With neither dot nor slash among the characters, an accepted name cannot be "..", a hidden file
// or a path; host names become file names in the engine's folder on the strength of this.
bool isPlainName(const QByteArray &text, int maxSize = 128)
{
    if (text.isEmpty() || text.size() > maxSize)
        return false;
    for (const char c : text)
        if (!isNameChar(c))
            return false;
    return true;
}

// Limits the digits before a caller converts them: with maxDigits 5 the largest number is 99999,
// so toInt cannot overflow. Each number has one spelling: "0" passes, "080" does not.
bool isDecimal(const QByteArray &text, int maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return text.size() == 1 || text.at(0) != '0';
}

// The digit count alone is not enough: "65536" has five digits and fails only on the range, "0"
// only on the lower bound.
bool isPort(const QByteArray &text)
{
    return isDecimal(text, 5) && text.toInt() >= 1 && text.toInt() <= 65535;
}

// Latin-1 turns each byte into exactly one character, so the form check sees the text at its full
// length, with nothing merged or dropped.
bool isAddress(const QByteArray &text)
{
    return LineForms::isAddress(QString::fromLatin1(text));
}

bool isSubnet(const QByteArray &text)
{
    return LineForms::isSubnet(QString::fromLatin1(text));
}

// Every byte printable ASCII: no control character, nothing a line reader
// might take for something else.
bool isPrintable(const QByteArray &text)
{
    // A byte of 0x80 or more is refused whether char is signed (negative, so below 0x20) or not
    // (above 0x7e). Empty text passes.
    for (const char c : text)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

// The names of the engine's scripts: the engine starts whatever it finds
// under them, so none is ever copied.
bool isScriptName(const QByteArray &name)
{
    // These are all plain names otherwise, so isHostName needs this second test: "office-up" and
    // "host-a" are refused, "host_a" passes.
    return name.endsWith("-up") || name.endsWith("-down") || name.startsWith("host-") || name.startsWith("subnet-");
}

// The lines of a text (one final line feed allowed, no carriage return).
bool splitLines(const QByteArray &text, QList<QByteArray> *lines, QString *reason)
{
    // The line feeds become blanks in a copy only, so that they alone among the control characters
    // pass; tab and carriage return are refused here.
    if (!isPrintable(QByteArray(text).replace('\n', ' '))) {
        *reason = QStringLiteral("holds a byte that is no printable ASCII");
        return false;
    }
    *lines = text.split('\n');
    // "a\nb\n" splits into "a", "b" and "", and the empty end goes. Only one is dropped, so
    // "a\n\n" keeps an empty line; an empty text becomes an empty list.
    if (!lines->isEmpty() && lines->last().isEmpty())
        lines->removeLast();
    return true;
}

// "Key = value" (blanks around '=' optional): key and value trimmed.
bool option(const QByteArray &line, QByteArray *key, QByteArray *value)
{
    // The first '=' divides the line, so "Name=a=b" gives the value "a=b", left to the caller's
    // form check. A line without '=' or starting with it is no option. An empty value is returned
    // as such.
    const int eq = line.indexOf('=');
    if (eq <= 0)
        return false;
    *key = line.left(eq).trimmed();
    *value = line.mid(eq + 1).trimmed();
    return !key->isEmpty();
}

// Looks at characters and length only. An '=' in a wrong place passes here and is caught when
// isPemBlock decodes the joined body.
bool isBase64Line(const QByteArray &line)
{
    if (line.isEmpty() || line.size() > 76)
        return false;
    for (const char c : line)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
              c == '='))
            return false;
    return true;
}

// One PEM block whose label ends in kind ("PUBLIC KEY", "PRIVATE KEY"):
// BEGIN and END lines of that label and only base64 between them, no
// headers (an enciphered key has them).
bool isPemBlock(const QList<QByteArray> &lines, const QByteArray &kind)
{
    // BEGIN, at least one line of body, END.
    if (lines.size() < 3)
        return false;
    const QByteArray &begin = lines.first();
    const QByteArray beginMark("-----BEGIN ");
    const QByteArray dashes("-----");
    // "-----BEGIN -----" has both marks but no label: its 16 bytes equal 11 + 5, so the size test
    // refuses it and the length taken for the label below is at least 1.
    if (!begin.startsWith(beginMark) || !begin.endsWith(dashes) || begin.size() <= beginMark.size() + dashes.size())
        return false;
    const QByteArray label = begin.mid(beginMark.size(), begin.size() - beginMark.size() - dashes.size());
    // Only the end of the label is compared, so "RSA PRIVATE KEY" passes as well as "PRIVATE KEY".
    // "ENCRYPTED PRIVATE KEY" has the same ending and therefore needs the second test.
    if (!label.endsWith(kind) || label.contains("ENCRYPTED"))
        return false;
    for (const char c : label)
        if (!(c >= 'A' && c <= 'Z') && c != ' ')
            return false;
    // Lines are compared untrimmed: a blank after the closing dashes already refuses the block, as
    // does an END label that differs from the BEGIN one.
    if (lines.last() != "-----END " + label + dashes)
        return false;
    // The lines are joined before decoding, since base64 works in groups of four characters that
    // may run across a line end; only the total has to be a multiple of four.
    QByteArray body;
    for (int i = 1; i < lines.size() - 1; ++i) {
        if (!isBase64Line(lines.at(i)))
            return false;
        body += lines.at(i);
    }
    if (body.size() % 4 != 0)
        return false;
    // Without the abort flag Qt skips characters it cannot decode and returns the rest. Only the
    // encoding is judged here, not what the decoded bytes hold.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(body, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    return decoded && !decoded.decoded.isEmpty();
}

// Cuts at 60 bytes and puts '?' for each unprintable one, so that a refused line cannot bring
// control characters or a text of any length into the reason.
QString shown(const QByteArray &text)
{
    QString out;
    for (const char c : text.left(60))
        out += (c < 0x20 || c > 0x7e) ? QLatin1Char('?') : QLatin1Char(c);
    return text.size() > 60 ? out + QStringLiteral("...") : out;
}

// A regular file of the user with one name, read through its descriptor and
// counted while reading, however its size changes meanwhile.
bool readUserFile(int dirFd, const QByteArray &name, qint64 uid, const QString &shownName, QByteArray *content,
                  QString *reason)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
    // from becoming the daemon's. What kind of file it is gets tested afterwards, on the
    // descriptor, so the file judged is the file read.
    const Fd fd(::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.fd < 0) {
        *reason = QStringLiteral("%1: %2").arg(shownName, errorText());
        return false;
    }
    struct stat st;
    // A second hard link would mean that the same file is also reachable under another name,
    // perhaps in another folder. A count of 0, a file removed since it was opened, is refused too.
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        *reason = QStringLiteral("%1 is no regular file with one name").arg(shownName);
        return false;
    }
    if (qint64(st.st_uid) != uid) {
        *reason = QStringLiteral("%1 is not the served user's").arg(shownName);
        return false;
    }
    // Exactly 65536 bytes still pass, one more is refused; *content is empty after a failure.
    return readBounded(fd.fd, kMaxFileBytes, shownName, content, reason);
}

// The user's folder (or its hosts folder), never a link in its place.
int openUserDir(int at, const QByteArray &path, qint64 uid, const QString &shownName, QString *reason)
{
    // at is AT_FDCWD for the folder itself and the folder's own descriptor for hosts, so hosts is
    // looked up inside the folder already checked. The caller closes the result.
    const int fd = ::openat(at, path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *reason = QStringLiteral("%1: %2").arg(shownName, errorText());
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || qint64(st.st_uid) != uid) {
        *reason = QStringLiteral("%1 is no folder of the served user").arg(shownName);
        ::close(fd);
        return -1;
    }
    return fd;
}

// The names in a folder, "." and ".." left out; false when there are more
// than limit.
bool entries(int dirFd, QList<QByteArray> *names, int limit, QString *reason)
{
    // Opens the folder again because closedir closes the descriptor given to fdopendir: dirFd
    // stays open for the caller, and the listing has a read position of its own.
    const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        // fdopendir takes the descriptor over only when it succeeds; after a failure it is still
        // ours to close.
        if (fd >= 0)
            ::close(fd);
        *reason = QStringLiteral("cannot list the folder: %1").arg(errorText());
        return false;
    }
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        // Tested before the append, so exactly limit names pass and the next one refuses the
        // folder. Names are added to what the list holds, so callers pass an empty one.
        if (names->size() >= limit) {
            ::closedir(dir);
            *reason = QStringLiteral("more than %1 entries").arg(limit);
            return false;
        }
        names->append(name);
    }
    ::closedir(dir);
    return true;
}

// A folder root owns and no one else may write (made with mode 0755 when
// missing) below at.
int openRootDir(int at, const QByteArray &name, const QString &shownName, QString *reason)
{
    // A name that exists already is no error yet: the open and the owner test below decide whether
    // it will do.
    if (::mkdirat(at, name.constData(), 0755) != 0 && errno != EEXIST) {
        *reason = QStringLiteral("%1: %2").arg(shownName, errorText());
        return -1;
    }
    // A link or a plain file under the name makes this open fail instead of being used as the
    // folder.
    const int fd = ::openat(at, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        *reason = QStringLiteral("%1: %2").arg(shownName, errorText());
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    // Compares with the daemon's own user, which is root when it runs as root. The fchmod, reached
    // only for the right owner, sets 0755 exactly: mkdirat's mode is cut by the umask, and an
    // older folder may have had wider rights.
    if (st.st_uid != ::geteuid() || ::fchmod(fd, 0755) != 0) {
        *reason = QStringLiteral("%1 is not root's").arg(shownName);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes a file of root's under a temporary name and renames it over name,
// so that the engine never sees half a file.
bool writeAtomic(int dirFd, const QByteArray &name, const QByteArray &content, mode_t mode, QString *reason)
{
    // "zelq.conf" is written as ".new-zelq.conf". Host names admit no dot, so no host file can
    // have the name of a temporary one. One left from an earlier run is removed first, since
    // O_EXCL would fail on it.
    const QByteArray temp = ".new-" + name;
    ::unlinkat(dirFd, temp.constData(), 0);
    const Fd fd(::openat(dirFd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.fd < 0) {
        *reason = QStringLiteral("%1: %2").arg(QFile::decodeName(name), errorText());
        return false;
    }
    for (int done = 0; done < content.size();) {
        // write may take fewer bytes than asked, so done moves on by what was taken and the rest
        // goes in the next round.
        const ssize_t n = ::write(fd.fd, content.constData() + done, size_t(content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *reason = QStringLiteral("%1: %2").arg(QFile::decodeName(name), errorText());
            ::unlinkat(dirFd, temp.constData(), 0);
            return false;
        }
        done += int(n);
    }
    // The order matters: the mode is set free of the umask and the bytes are on disk before the
    // rename makes the file visible, so name stands for either the old content or the complete new
    // one.
    if (::fchmod(fd.fd, mode) != 0 || ::fsync(fd.fd) != 0 ||
        ::renameat(dirFd, temp.constData(), dirFd, name.constData()) != 0) {
        *reason = QStringLiteral("%1: %2").arg(QFile::decodeName(name), errorText());
        ::unlinkat(dirFd, temp.constData(), 0);
        return false;
    }
    return true;
}

} // namespace

QString configuredRoot(const QString &programDir)
{
    QSettings ini(programDir + QStringLiteral("/installation.ini"), QSettings::IniFormat);
    const QVariant v = ini.value(QStringLiteral("installation/engine_root"));
    // QSettings reads an unquoted ini value with commas as a list: /srv/a,b arrives as "/srv/a"
    // and "b". Joining them gives the path back, where toString on such a list would give an empty
    // text.
    return v.type() == QVariant::StringList ? v.toStringList().join(QLatin1Char(',')) : v.toString();
}

bool checkRoot(const QString &root, QString *reason)
{
    if (root.isEmpty()) {
        *reason = QStringLiteral("no engine_root in the installation settings");
        return false;
    }
    // "/" is refused apart from the form, as the users' folders would then lie directly in the top
    // folder.
    if (!LineForms::isCleanPath(root) || root == QLatin1String("/")) {
        *reason = QStringLiteral("engine_root %1 is no clean absolute folder path").arg(root);
        return false;
    }
    QString why;
    if (!TrustedPath::checkResolved(QFile::encodeName(root), false, &why)) {
        *reason = QStringLiteral("engine_root %1 refused: %2").arg(root, why);
        return false;
    }
    return true;
}

// Builds text only and touches no disk: "/srv/engine" and 1000 give "/srv/engine/1000".
QString userFolder(const QString &root, qint64 uid)
{
    return root + QLatin1Char('/') + QString::number(uid);
}

// The caller owns the descriptor returned; checkConnectFile and writeAccepted take it as
// engineFolder.
int openUserFolder(const QString &root, qint64 uid, QString *reason)
{
    if (uid < 0) {
        *reason = QStringLiteral("the served user is not known");
        return -1;
    }
    // A missing root is made (root's, 0755), where the folder above it is
    // one only root can change.
    struct stat st;
    const QByteArray rootPath = QFile::encodeName(root);
    // lstat does not follow a link, so a link that points nowhere counts as present and no folder
    // is made for it. errno is read straight after lstat, before another call can change it.
    if (LineForms::isCleanPath(root) && root != QLatin1String("/") && ::lstat(rootPath.constData(), &st) != 0 &&
        errno == ENOENT) {
        // "/srv/engine" gives "/srv". For "/engine" the last slash is at 0, and qMax keeps one
        // character, so the parent is "/" and not empty.
        const QByteArray parent = rootPath.left(qMax(1, rootPath.lastIndexOf('/')));
        QString why;
        // The result of mkdir is not needed: whatever stands there now has to pass checkRoot and
        // the open below like a root that existed before.
        if (TrustedPath::checkResolved(parent, false, &why))
            ::mkdir(rootPath.constData(), 0755);
    }
    if (!checkRoot(root, reason))
        return -1;
    const Fd rootFd(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (rootFd.fd < 0) {
        *reason = QStringLiteral("engine_root %1: %2").arg(root, errorText());
        return -1;
    }
    const QString shown = userFolder(root, uid);
    const int fd = openRootDir(rootFd.fd, QByteArray::number(uid), shown, reason);
    if (fd < 0)
        return -1;
    // Opened only to make and check the folder; Fd closes it at the return. fd is a plain int and
    // has to be closed by hand when this fails.
    const Fd hosts(openRootDir(fd, "hosts", shown + QStringLiteral("/hosts"), reason));
    if (hosts.fd < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Serves for file names in hosts and for the Name and ConnectTo values alike, so a node name
// accepted in zelq.conf is also acceptable as a host file.
bool isHostName(const QByteArray &name)
{
    return isPlainName(name, 128) && !isScriptName(name);
}

bool checkConf(const QByteArray &text, QString *reason)
{
    QList<QByteArray> lines;
    if (!splitLines(text, &lines, reason))
        return false;
    // The options the client's configuration (and the engine tool's "init
    // client") write, each with its one value form.
    QSet<QByteArray> seen;
    // Blank lines pass anywhere, comments do not: "# text" has no '=' and is no option line, and
    // "#a=b" is an unknown option.
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        QByteArray key, value;
        if (!option(line, &key, &value)) {
            *reason = QStringLiteral("line \"%1\" is no option line").arg(shown(line));
            return false;
        }
        bool ok = false;
        if (key == "Name" || key == "ConnectTo")
            ok = isHostName(value);
        else if (key == "Zelq")
            ok = isPlainName(value);
        else if (key == "C2pkh")
            ok = isPlainName(value) && !value.contains('_') && !value.contains('-');
        else if (key == "Interface")
            ok = value == "feth0";
        else if (key == "DeviceType")
            ok = value == "feth";
        else if (key == "Mode")
            ok = value == "switch";
        else if (key == "LocalDiscovery")
            ok = value == "yes";
        else if (key == "AddressFamily")
            ok = value == "ipv4";
        else {
            *reason = QStringLiteral("option %1 is none the client writes").arg(shown(key));
            return false;
        }
        if (!ok) {
            *reason = QStringLiteral("option %1 has a value of another form: \"%2\"").arg(shown(key), shown(value));
            return false;
        }
        // ConnectTo alone may repeat, one line for each node to connect to. A second line of
        // another option is refused even when it has the same value.
        if (key != "ConnectTo" && seen.contains(key)) {
            *reason = QStringLiteral("option %1 twice").arg(shown(key));
            return false;
        }
        seen.insert(key);
    }
    // Name is the only option that has to be there, so an empty file, which passes the loop, ends
    // here.
    if (!seen.contains("Name")) {
        *reason = QStringLiteral("no Name");
        return false;
    }
    return true;
}

bool checkHost(const QByteArray &text, QString *reason)
{
    QList<QByteArray> lines;
    if (!splitLines(text, &lines, reason))
        return false;
    // Declared outside the loop because its end value is used: the index of the BEGIN line, or
    // lines.size() when there is no key.
    int i = 0;
    QSet<QByteArray> seen;
    for (; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        // Has to come before option(), which would refuse the BEGIN line for having no '='.
        if (line.startsWith("-----BEGIN "))
            break;
        QByteArray key, value;
        if (!option(line, &key, &value)) {
            *reason = QStringLiteral("line \"%1\" is no option line").arg(shown(line));
            return false;
        }
        bool ok = false;
        if (key == "Address") {
            // simplified turns runs of blanks into one, so extra blanks between address and port
            // do no harm; a value without a port gives one word and is refused.
            const QList<QByteArray> words = value.simplified().split(' ');
            ok = words.size() == 2 && isAddress(words.at(0)) && isPort(words.at(1));
        } else if (key == "Subnet") {
            ok = isAddress(value) || isSubnet(value);
        } else if (key == "Port") {
            // The port the engine, running as root, listens on: never one
            // of the ports only root may bind, which the user would choose.
            ok = isPort(value) && value.toInt() >= 1024;
        } else {
            *reason = QStringLiteral("option %1 is none the client writes").arg(shown(key));
            return false;
        }
        if (!ok) {
            *reason = QStringLiteral("option %1 has a value of another form: \"%2\"").arg(shown(key), shown(value));
            return false;
        }
        // Holds for every option here, Subnet and Address included, unlike ConnectTo in checkConf.
        if (seen.contains(key)) {
            *reason = QStringLiteral("option %1 twice").arg(shown(key));
            return false;
        }
        seen.insert(key);
    }
    if (i == lines.size())
        return true;
    // The node's public key closes the file.
    int end = lines.size();
    // Blank lines after the key are allowed. The loop stops above line i at the latest, as that
    // line is the BEGIN line. An option after the key stays in the block, whose last line is then
    // no END line.
    while (end > i && lines.at(end - 1).trimmed().isEmpty())
        --end;
    if (!isPemBlock(lines.mid(i, end - i), "PUBLIC KEY")) {
        *reason = QStringLiteral("the key is no PEM block of a public key");
        return false;
    }
    return true;
}

// The block has to be the whole file: unlike in checkHost, blank lines before or after it are not
// cut off, and only the one final line feed is allowed.
bool checkPrivateKey(const QByteArray &text, QString *reason)
{
    QList<QByteArray> lines;
    if (!splitLines(text, &lines, reason))
        return false;
    if (!isPemBlock(lines, "PRIVATE KEY")) {
        *reason = QStringLiteral("no PEM block of a private key without cipher");
        return false;
    }
    return true;
}

bool checkPublicKey(const QByteArray &text, QString *reason)
{
    QList<QByteArray> lines;
    if (!splitLines(text, &lines, reason))
        return false;
    if (!isPemBlock(lines, "PUBLIC KEY")) {
        *reason = QStringLiteral("no PEM block of a public key");
        return false;
    }
    return true;
}

bool checkAccount(const QByteArray &text, QString *reason)
{
    // One JSON object of the four texts the client writes, nothing more.
    QList<QByteArray> lines;
    if (!splitLines(text, &lines, reason))
        return false;
    static const QList<QByteArray> keys{"mac", "password", "serverurl", "username"};
    QSet<QByteArray> seen;
    int i = 0;
    // The object is read by lines, not by a JSON parser: "{", each member and "}" need a line of
    // their own, and an object written on one line is refused.
    while (i < lines.size() && lines.at(i).trimmed().isEmpty())
        ++i;
    if (i >= lines.size() || lines.at(i).trimmed() != "{") {
        *reason = QStringLiteral("no JSON object of the account");
        return false;
    }
    for (++i; i < lines.size(); ++i) {
        QByteArray line = lines.at(i).trimmed();
        if (line == "}")
            break;
        // The comma goes first, so that members with and without one are measured alike below.
        if (line.endsWith(','))
            line.chop(1);
        // "name": "value", the value without quote, backslash or control
        // character (escapes are not needed by any value the client writes
        // and would only hide what the engine gets).
        const int colon = line.indexOf("\": \"");
        // In "mac": "ab" the mark is found at 4: the key is the 3 bytes from 1, the value the 11 -
        // 4 - 5 = 2 bytes from 8. A mark at 0 is an empty key and is refused, which also keeps the
        // key's length from being negative, which mid takes as "to the end".
        if (!line.startsWith('"') || !line.endsWith('"') || colon < 1) {
            *reason = QStringLiteral("account line \"%1\" is no member of text").arg(shown(line));
            return false;
        }
        const QByteArray key = line.mid(1, colon - 1);
        const QByteArray value = line.mid(colon + 4, line.size() - colon - 5);
        if (!keys.contains(key) || seen.contains(key)) {
            *reason = QStringLiteral("account member %1 is none the client writes").arg(shown(key));
            return false;
        }
        // This also refuses two members on one line: the value would run from the first one's
        // opening quote to the last quote and hold the quotes between.
        if (value.contains('"') || value.contains('\\')) {
            *reason = QStringLiteral("account member %1 is no plain text").arg(shown(key));
            return false;
        }
        if (key == "serverurl" && !value.startsWith("https://")) {
            *reason = QStringLiteral("account server is no https address");
            return false;
        }
        seen.insert(key);
    }
    // The loop stops at "}" with i on that line; reaching lines.size() means that none was found.
    if (i >= lines.size()) {
        *reason = QStringLiteral("the account object does not end");
        return false;
    }
    for (++i; i < lines.size(); ++i) {
        if (!lines.at(i).trimmed().isEmpty()) {
            *reason = QStringLiteral("text after the account object");
            return false;
        }
    }
    return true;
}

// An empty list is valid, and blanks around an id are ignored.
bool checkConnectList(const QByteArray &text, QString *reason)
{
    QList<QByteArray> lines;
    if (!splitLines(text, &lines, reason))
        return false;
    for (const QByteArray &line : lines) {
        if (!line.trimmed().isEmpty() && !isPlainName(line.trimmed())) {
            *reason = QStringLiteral("\"%1\" is no group id").arg(shown(line));
            return false;
        }
    }
    return true;
}

bool checkConnectFile(int engineFolder, QString *reason)
{
    // The user's own file in root's folder, which the root engine reads at
    // its start: whatever the user wrote there since, it gets only a list of
    // group ids.
    const Fd fd(::openat(engineFolder, "zelq.connect", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // Only a missing file counts as no list. A link under the name fails with another error and is
    // refused below.
    if (fd.fd < 0 && errno == ENOENT)
        return true;
    if (fd.fd < 0) {
        *reason = QStringLiteral("zelq.connect: %1").arg(errorText());
        return false;
    }
    struct stat st;
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        *reason = QStringLiteral("zelq.connect is no regular file with one name");
        return false;
    }
    QByteArray content;
    QString why;
    if (!readBounded(fd.fd, kMaxFileBytes, QStringLiteral("zelq.connect"), &content, reason))
        return false;
    // checkConnectList does not name the file in its reason, so the name is put before it here;
    // readBounded's reason has it already.
    if (!checkConnectList(content, &why)) {
        *reason = QStringLiteral("zelq.connect: %1").arg(why);
        return false;
    }
    return true;
}

bool readProposal(const QString &folder, qint64 uid, QList<File> *files, QString *reason)
{
    // After a false the list may still hold files read before the refusal; only a true makes it
    // fit for writeAccepted.
    files->clear();
    if (uid < 0) {
        *reason = QStringLiteral("the served user is not known");
        return false;
    }
    const Fd dir(openUserDir(AT_FDCWD, QFile::encodeName(folder), uid, folder, reason));
    if (dir.fd < 0)
        return false;
    QList<QByteArray> names;
    // The limit covers all entries of the folder, also hosts and the names skipped below.
    if (!entries(dir.fd, &names, 64, reason))
        return false;
    bool haveConf = false;
    for (const QByteArray &name : qAsConst(names)) {
        const QString shownName = QFile::decodeName(name);
        using Check = bool (*)(const QByteArray &, QString *);
        // Stays null only on the branches that leave this round by themselves; those that set it
        // go on to the shared read and check at the end of the loop.
        Check check = nullptr;
        if (name == "zelq.conf")
            check = checkConf;
        else if (name == "rsa_key.priv")
            check = checkPrivateKey;
        else if (name == "rsa_key.pub")
            check = checkPublicKey;
        else if (name == "user_info.conf")
            check = checkAccount;
        else if (name == "zelq.connect")
            check = checkConnectList;
        else if (name == "zelq-up" || name == "zelq-down" || name == "zelq.pid" || name == "zelqcli" || name == "ping")
            // The client's own: it reads the up script's route lines itself
            // and sends them as lines of their own; the console and ping
            // scripts the user runs in a terminal. None is ever copied.
            continue;
        else if (name == "hosts") {
            const Fd hosts(openUserDir(dir.fd, name, uid, folder + QStringLiteral("/hosts"), reason));
            if (hosts.fd < 0)
                return false;
            QList<QByteArray> hostNames;
            if (!entries(hosts.fd, &hostNames, kMaxHosts, reason))
                return false;
            for (const QByteArray &host : qAsConst(hostNames)) {
                const QString shownHost = QStringLiteral("hosts/") + QFile::decodeName(host);
                // Tested before the file is opened, because writeAccepted uses this name as it is
                // in the engine's hosts folder.
                if (!isHostName(host)) {
                    *reason = QStringLiteral("%1 is no host file the client writes").arg(shownHost);
                    return false;
                }
                // writeAccepted tells host files from the others by this prefix and takes its 6
                // bytes off again.
                File f{"hosts/" + host, {}};
                QString why;
                if (!readUserFile(hosts.fd, host, uid, shownHost, &f.content, reason))
                    return false;
                if (!checkHost(f.content, &why)) {
                    *reason = QStringLiteral("%1: %2").arg(shownHost, why);
                    return false;
                }
                files->append(f);
            }
            // Needed: without it the code below would read hosts as a file and call a null check.
            continue;
        } else {
            *reason = QStringLiteral("%1 is no file the client writes").arg(shownName);
            return false;
        }
        File f{name, {}};
        if (!readUserFile(dir.fd, name, uid, shownName, &f.content, reason))
            return false;
        QString why;
        if (!check(f.content, &why)) {
            *reason = QStringLiteral("%1: %2").arg(shownName, why);
            return false;
        }
        haveConf = haveConf || name == "zelq.conf";
        files->append(f);
    }
    // Of all the files only zelq.conf is required; a proposal without keys or hosts is accepted.
    if (!haveConf) {
        *reason = QStringLiteral("no zelq.conf");
        return false;
    }
    return true;
}

bool writeAccepted(int engineFolder, const QList<File> &files, qint64 uid, QString *reason)
{
    // Expects the hosts folder that openUserFolder made; it is not created here.
    const Fd hosts(::openat(engineFolder, "hosts", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (hosts.fd < 0) {
        *reason = QStringLiteral("hosts: %1").arg(errorText());
        return false;
    }
    QSet<QByteArray> proposedHosts;
    for (const File &f : files) {
        if (f.name.startsWith("hosts/")) {
            const QByteArray host = f.name.mid(6);
            proposedHosts.insert(host);
            if (!writeAtomic(hosts.fd, host, f.content, 0644, reason))
                return false;
        } else if (f.name == "zelq.connect") {
            // The client keeps this list in the engine folder itself; a list
            // from its own folder only seeds a missing one.
            struct stat st;
            // Whatever stands under the name counts as present, a link too, which the O_NOFOLLOW
            // open after the loop then refuses.
            if (::fstatat(engineFolder, "zelq.connect", &st, AT_SYMLINK_NOFOLLOW) == 0)
                continue;
            if (!writeAtomic(engineFolder, f.name, f.content, 0644, reason))
                return false;
        } else {
            // The engine folder has mode 0755, so others on the system can reach its files; the
            // private key and the account with its password are readable by their owner alone.
            const bool secret = f.name == "rsa_key.priv" || f.name == "user_info.conf";
            if (!writeAtomic(engineFolder, f.name, f.content, secret ? 0600 : 0644, reason))
                return false;
        }
    }
    // The client reads and prunes zelq.connect there: it is the user's file
    // in root's folder, where no link or second name can be put in its place.
    const Fd connect(::openat(engineFolder, "zelq.connect",
                              O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
    struct stat st;
    // The tests and the change of owner go by one descriptor, so the file given away is the file
    // tested. The link count matters most here, as fchown would hand over a file that has a second
    // name elsewhere. gid -1 leaves the group as it is.
    if (connect.fd < 0 || ::fstat(connect.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        ::fchown(connect.fd, uid_t(uid), gid_t(-1)) != 0 || ::fchmod(connect.fd, 0644) != 0) {
        *reason = QStringLiteral("zelq.connect cannot be handed to the user: %1").arg(errorText());
        return false;
    }
    QList<QByteArray> present;
    QString why;
    // Comes last, so a failed write above removes nothing. With a and b present and b and c
    // proposed, the folder holds a, b and c by now and a goes. A temporary file left by an earlier
    // run goes too. A listing that fails only skips this step, and the result stays true.
    if (entries(hosts.fd, &present, kMaxHosts * 2, &why)) {
        for (const QByteArray &name : qAsConst(present))
            if (!proposedHosts.contains(name))
                ::unlinkat(hosts.fd, name.constData(), 0);
    }
    return true;
}

} // namespace EngineFolder
