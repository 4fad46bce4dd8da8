#include "engineinstall.h"

#include "descriptor.h"
#include "enginezip.h"
#include "publishersignature.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace EngineInstall {

namespace {

// Larger than any engine package; the bound keeps a read from going on
// without end (a file that keeps growing while it is read).
constexpr qint64 kMaxPackageBytes = 512LL * 1024 * 1024;
constexpr qint64 kMaxSignatureBytes = 4096;
constexpr qint64 kMaxRecordBytes = 256;

const char kPrevious[] = ".previous";

QByteArray encoded(const QString &name)
{
    return QFile::encodeName(name);
}

// An update installed and waiting for the client's report. It lives on disk
// (pendingName() in the program folder), written before the first program
// is replaced: a daemon that ends before the report, for whatever reason,
// leaves the next one enough to put the old programs back.
struct Pending {
    QString version;
    QStringList kept;  // programs whose old copy is kept as .previous
    QStringList added; // programs that had no old copy
};
const char kKeptWord[] = "kept";
const char kAddedWord[] = "added";
constexpr qint64 kMaxPendingBytes = 1024;

// Opens the file `name` of the folder `folder`: the folder and the file each
// opened without following a link, the file a regular one with one name
// owned by uid. -1 with the reason when it is none such.
int openUserFile(const QString &path, qint64 uid, QString *reason)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QByteArray folder = encoded(slash <= 0 ? QStringLiteral("/") : path.left(slash));
    const QByteArray name = encoded(path.mid(slash + 1));
    const Fd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (dir.fd < 0 || ::fstat(dir.fd, &st) != 0) {
        *reason = QStringLiteral("folder of %1: %2").arg(path, errorText());
        return -1;
    }
    if (qint64(st.st_uid) != uid) {
        *reason = QStringLiteral("%1 is not in a folder of the served user").arg(path);
        return -1;
    }
    Fd file(::openat(dir.fd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0) {
        *reason = QStringLiteral("%1: %2").arg(path, errorText());
        return -1;
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || qint64(st.st_uid) != uid) {
        *reason = QStringLiteral("%1 is no regular file with one name of the served user").arg(path);
        return -1;
    }
    const int fd = file.fd;
    file.fd = -1;
    return fd;
}

// Reads such a file once, at most maxBytes, counted as it is read.
bool readUserFile(const QString &path, qint64 uid, qint64 maxBytes, QByteArray *bytes, QString *reason)
{
    const Fd file(openUserFile(path, uid, reason));
    return file.fd >= 0 && readBounded(file.fd, maxBytes, path, bytes, reason);
}

// The SHA-256 of an open file read to its end in pieces, and the count of
// bytes it was taken over: nothing of the file is held beyond one piece.
// False once more than maxBytes were read.
bool hashBounded(int fd, qint64 maxBytes, const QString &shown, QByteArray *hex, qint64 *size, QString *reason)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    *size = 0;
    if (!readPieces(fd, maxBytes, shown, reason, [&](const char *piece, int n) {
            hash.addData(piece, n);
            *size += n;
        }))
        return false;
    *hex = hash.result().toHex();
    return true;
}

// The size bytes of an open file from its start, and the file has no more;
// false when it holds other bytes by now.
bool readExactly(int fd, qint64 size, const QString &shown, QByteArray *out, QString *reason)
{
    out->resize(int(size));
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out->data() + done, size_t(size - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *reason = n < 0 ? QStringLiteral("%1: %2").arg(shown, errorText())
                            : QStringLiteral("%1 became shorter while it was read").arg(shown);
            out->clear();
            return false;
        }
        done += n;
    }
    char more;
    ssize_t n;
    while ((n = ::pread(fd, &more, 1, off_t(size))) < 0 && errno == EINTR) {
    }
    if (n != 0) {
        *reason = QStringLiteral("%1 became longer while it was read").arg(shown);
        out->clear();
        return false;
    }
    return true;
}

int openProgramFolder(const QString &programDir)
{
    return ::open(encoded(programDir).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool exists(int dirFd, const QString &name)
{
    struct stat st;
    return ::fstatat(dirFd, encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Writes content as a new file of its own under name; false with the reason.
bool writeNew(int dirFd, const QString &name, const QByteArray &content, mode_t mode, QString *reason)
{
    const QByteArray n = encoded(name);
    ::unlinkat(dirFd, n.constData(), 0);
    const Fd out(::openat(dirFd, n.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) {
        *reason = QStringLiteral("%1: %2").arg(name, errorText());
        return false;
    }
    for (qint64 done = 0; done < content.size();) {
        const ssize_t w = ::write(out.fd, content.constData() + done, size_t(content.size() - done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            *reason = QStringLiteral("%1: %2").arg(name, errorText());
            return false;
        }
        done += w;
    }
    if (::fchmod(out.fd, mode) != 0 || ::fsync(out.fd) != 0) {
        *reason = QStringLiteral("%1: %2").arg(name, errorText());
        return false;
    }
    return true;
}

QString tempName(const QString &program)
{
    return QStringLiteral(".%1.install").arg(program);
}

// Replaces the small root-owned file name of the folder by content as a
// whole: a new file under a second name, renamed over, the folder synced.
bool writeWhole(int dirFd, const QString &name, const QByteArray &content, QString *reason)
{
    const QString temp = QStringLiteral(".") + name + QStringLiteral(".new");
    if (!writeNew(dirFd, temp, content, 0644, reason))
        return false;
    if (::renameat(dirFd, encoded(temp).constData(), dirFd, encoded(name).constData()) != 0) {
        *reason = QStringLiteral("%1: %2").arg(name, errorText());
        ::unlinkat(dirFd, encoded(temp).constData(), 0);
        return false;
    }
    if (::fsync(dirFd) != 0) {
        *reason = QStringLiteral("%1: %2").arg(name, errorText());
        return false;
    }
    return true;
}

bool writeRecord(int dirFd, const QString &version, QString *reason)
{
    return writeWhole(dirFd, recordName(), version.toUtf8() + '\n', reason);
}

// The content of a small file of the folder that only root can have
// written: a regular file of our own user that neither group nor others may
// write, of at most maxBytes. False when there is none such.
bool readRootFile(int dirFd, const QString &name, qint64 maxBytes, QByteArray *content)
{
    const Fd file(::openat(dirFd, encoded(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 022) != 0 || st.st_size > maxBytes)
        return false;
    QString ignored;
    return readBounded(file.fd, maxBytes, name, content, &ignored);
}

QByteArray pendingText(const Pending &p)
{
    QByteArray text = p.version.toUtf8() + '\n';
    for (const QString &name : p.kept)
        text += QByteArray(kKeptWord) + ' ' + encoded(name) + '\n';
    for (const QString &name : p.added)
        text += QByteArray(kAddedWord) + ' ' + encoded(name) + '\n';
    return text;
}

enum class PendingState { None, Read, Unreadable };

// The install waiting for its outcome, as recorded in the folder.
PendingState readPending(int dirFd, Pending *p)
{
    *p = Pending();
    if (!exists(dirFd, pendingName()))
        return PendingState::None;
    QByteArray text;
    if (!readRootFile(dirFd, pendingName(), kMaxPendingBytes, &text) || !text.endsWith('\n'))
        return PendingState::Unreadable;
    text.chop(1);
    const QList<QByteArray> lines = text.split('\n');
    p->version = QString::fromUtf8(lines.first());
    if (!isEngineVersion(p->version))
        return PendingState::Unreadable;
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> words = lines.at(i).split(' ');
        const QString name = words.size() == 2 ? QFile::decodeName(words.at(1)) : QString();
        if (!programs().contains(name) || p->kept.contains(name) || p->added.contains(name))
            return PendingState::Unreadable;
        if (words.at(0) == kKeptWord)
            p->kept << name;
        else if (words.at(0) == kAddedWord)
            p->added << name;
        else
            return PendingState::Unreadable;
    }
    return PendingState::Read;
}

bool forgetPending(int dirFd, QString *reason)
{
    if (::unlinkat(dirFd, encoded(pendingName()).constData(), 0) != 0 && errno != ENOENT) {
        *reason = QStringLiteral("%1: %2").arg(pendingName(), errorText());
        return false;
    }
    ::fsync(dirFd);
    return true;
}

// Puts the kept copies back over the programs and removes those that had
// none; what is left undone is logged. It holds at any point of an install
// cut short: a program not yet moved aside has no kept copy and is still
// the old one, a program not yet put in place is not there.
void restore(int dirFd, const QStringList &kept, const QStringList &added)
{
    for (const QString &p : kept) {
        const QByteArray previous = encoded(p + QLatin1String(kPrevious));
        if (!exists(dirFd, p + QLatin1String(kPrevious)))
            continue;
        if (::renameat(dirFd, previous.constData(), dirFd, encoded(p).constData()) != 0)
            qWarning().noquote() << "engine update: could not put back" << p << ":" << errorText();
        // Where the new program never came, both names are one file and the
        // rename leaves both: the second name goes.
        ::unlinkat(dirFd, previous.constData(), 0);
    }
    for (const QString &p : added)
        ::unlinkat(dirFd, encoded(p).constData(), 0);
    ::fsync(dirFd);
}

void removeKeptCopies(int dirFd, const QStringList &kept)
{
    for (const QString &name : kept)
        ::unlinkat(dirFd, encoded(name + QLatin1String(kPrevious)).constData(), 0);
    ::fsync(dirFd);
}

} // namespace

const QStringList &programs()
{
    static const QStringList names{QStringLiteral("zelqd"), QStringLiteral("zelqcli")};
    return names;
}

QString defaultVersion()
{
    return QStringLiteral("133_g08c40084");
}

QString recordName()
{
    return QStringLiteral("zelqd-installed.version");
}

QString pendingName()
{
    return QStringLiteral("zelqd-pending.version");
}

bool isVersionText(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    return form.match(text).hasMatch();
}

bool isEngineVersion(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[0-9]{1,20}_g[0-9a-f]{1,40}$"));
    return form.match(text).hasMatch();
}

int compareVersions(const QString &a, const QString &b)
{
    if (!isEngineVersion(a) || !isEngineVersion(b))
        return 2;
    const auto number = [](const QString &v) {
        QString n = v.section(QLatin1Char('_'), 0, 0);
        while (n.size() > 1 && n.startsWith(QLatin1Char('0')))
            n.remove(0, 1);
        return n;
    };
    const QString x = number(a), y = number(b);
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    const int c = QString::compare(x, y);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

QString installedVersion(const QString &programDir)
{
    const Fd dir(openProgramFolder(programDir));
    QByteArray text;
    if (dir.fd < 0 || !readRootFile(dir.fd, recordName(), kMaxRecordBytes, &text))
        return defaultVersion();
    const QString version = QString::fromUtf8(text).trimmed();
    return isEngineVersion(version) ? version : defaultVersion();
}

QList<QByteArray> trustedKeys(const QString &programDir)
{
    const PublisherSignature::TrustedKeys trusted =
        PublisherSignature::readTrustedKeys(programDir + QStringLiteral("/installation.ini"));
    for (const QString &problem : trusted.problems)
        qWarning().noquote() << "update key refused:" << problem;
    return trusted.keys;
}

bool install(const QString &packagePath, const QString &signaturePath, const QString &version, const Context &context,
             QString *reason)
{
    if (context.clientUid < 0) {
        *reason = QStringLiteral("the served user is not known");
        return false;
    }
    const Fd dir(openProgramFolder(context.programDir));
    if (dir.fd < 0) {
        *reason = QStringLiteral("%1: %2").arg(context.programDir, errorText());
        return false;
    }
    // The kept copies are the last engine known to work: a second install
    // on top would put the unconfirmed one in their place.
    Pending waiting;
    switch (readPending(dir.fd, &waiting)) {
    case PendingState::None:
        break;
    case PendingState::Read:
        *reason = QStringLiteral("engine %1 waits for its outcome").arg(waiting.version);
        return false;
    case PendingState::Unreadable:
        *reason = QStringLiteral("an engine update waits for its outcome");
        return false;
    }
    if (!isEngineVersion(version)) {
        *reason = QStringLiteral("\"%1\" is no engine version").arg(version);
        return false;
    }
    // The package is hashed as it is read, a piece at a time: nothing of it
    // is held until the publisher's signature says it is theirs.
    const Fd packageFile(openUserFile(packagePath, context.clientUid, reason));
    QByteArray signature, hash;
    qint64 size = 0;
    if (packageFile.fd < 0 || !hashBounded(packageFile.fd, kMaxPackageBytes, packagePath, &hash, &size, reason) ||
        !readUserFile(signaturePath, context.clientUid, kMaxSignatureBytes, &signature, reason))
        return false;
    const QString unsigned_ = PublisherSignature::checkStatement(QStringLiteral("engine"), version, hash, signature,
                                                                 trustedKeys(context.programDir));
    if (!unsigned_.isEmpty()) {
        *reason = QStringLiteral("publisher signature: ") + unsigned_;
        return false;
    }
    // Then the signed size is read whole, and it has to be the signed bytes
    // still: the file is the user's, who may have written to it meanwhile.
    // Everything from here on works on these bytes only.
    QByteArray package;
    if (!readExactly(packageFile.fd, size, packagePath, &package, reason))
        return false;
    if (PublisherSignature::sha256Hex(package) != hash) {
        *reason = QStringLiteral("%1 changed while it was read").arg(packagePath);
        return false;
    }
    const QString installed = installedVersion(context.programDir);
    if (compareVersions(version, installed) != 1) {
        *reason = QStringLiteral("engine %1 is not newer than the installed %2").arg(version, installed);
        return false;
    }
    QMap<QString, QByteArray> contents;
    if (!EngineZip::unpack(package, programs(), &contents, reason)) {
        *reason = QStringLiteral("engine package refused: ") + *reason;
        return false;
    }
    package.clear();

    const auto dropTemps = [&dir] {
        for (const QString &q : programs())
            ::unlinkat(dir.fd, encoded(tempName(q)).constData(), 0);
    };
    // The new programs beside their places first; nothing else changes
    // until both are written.
    for (const QString &p : programs()) {
        if (!writeNew(dir.fd, tempName(p), contents.value(p), 0755, reason)) {
            dropTemps();
            return false;
        }
    }
    Pending next;
    next.version = version;
    for (const QString &p : programs()) {
        // A copy left by an update whose outcome was recorded is of no use:
        // what runs now is the installed engine.
        ::unlinkat(dir.fd, encoded(p + QLatin1String(kPrevious)).constData(), 0);
        (exists(dir.fd, p) ? next.kept : next.added) << p;
    }
    // On disk before the first program changes: whatever ends this daemon
    // from here on, the next one finds what to put back.
    if (!writeWhole(dir.fd, pendingName(), pendingText(next), reason)) {
        dropTemps();
        QString ignored;
        forgetPending(dir.fd, &ignored);
        return false;
    }
    for (const QString &p : programs()) {
        const QByteArray kept = encoded(p + QLatin1String(kPrevious));
        // A second name, not a move: zelqd is there at every moment.
        const bool ok =
            !next.kept.contains(p) || ::linkat(dir.fd, encoded(p).constData(), dir.fd, kept.constData(), 0) == 0;
        if (!ok || ::renameat(dir.fd, encoded(tempName(p)).constData(), dir.fd, encoded(p).constData()) != 0) {
            *reason = QStringLiteral("%1 could not be %2: %3")
                          .arg(p, ok ? QStringLiteral("put in place") : QStringLiteral("kept"), errorText());
            restore(dir.fd, next.kept, next.added);
            dropTemps();
            QString ignored;
            forgetPending(dir.fd, &ignored);
            return false;
        }
    }
    ::fsync(dir.fd);
    qDebug().noquote() << "engine" << version << "installed, the old programs kept until its outcome";
    return true;
}

bool outcome(bool good, const Context &context, QString *reason)
{
    const Fd dir(openProgramFolder(context.programDir));
    if (dir.fd < 0) {
        *reason = QStringLiteral("%1: %2").arg(context.programDir, errorText());
        return false;
    }
    Pending done;
    const PendingState state = readPending(dir.fd, &done);
    if (state == PendingState::None) {
        *reason = QStringLiteral("no engine update waits for its outcome");
        return false;
    }
    if (state == PendingState::Unreadable) {
        // Nothing to go by but the kept copies: the old programs go back.
        restore(dir.fd, programs(), {});
        forgetPending(dir.fd, reason);
        *reason = QStringLiteral("the waiting engine update cannot be read: the old programs are back");
        return false;
    }
    if (good) {
        // The record first: until it is written, the kept copies are what
        // the record speaks of, and a failed write leaves them to go back to.
        QString why;
        if (!writeRecord(dir.fd, done.version, &why)) {
            restore(dir.fd, done.kept, done.added);
            forgetPending(dir.fd, reason);
            *reason = QStringLiteral("engine %1 not kept, the old programs are back: the version record cannot be "
                                     "written: %2")
                          .arg(done.version, why);
            return false;
        }
        removeKeptCopies(dir.fd, done.kept);
        if (!forgetPending(dir.fd, reason))
            return false;
        qDebug().noquote() << "engine" << done.version << "kept";
        return true;
    }
    restore(dir.fd, done.kept, done.added);
    if (!forgetPending(dir.fd, reason))
        return false;
    qDebug().noquote() << "engine" << done.version << "failed: the old programs are back";
    return true;
}

void restoreAtStart(const QString &programDir)
{
    const Fd dir(openProgramFolder(programDir));
    if (dir.fd < 0)
        return;
    Pending waiting;
    QString why;
    switch (readPending(dir.fd, &waiting)) {
    case PendingState::None:
        break;
    case PendingState::Read:
        if (installedVersion(programDir) == waiting.version) {
            // The good outcome was recorded; only its tidying was cut short.
            removeKeptCopies(dir.fd, waiting.kept);
            qDebug().noquote() << "engine" << waiting.version << "was kept";
        } else {
            // Installed, but no outcome came: the engine it replaced is the
            // last one known to work, and the one the record speaks of.
            restore(dir.fd, waiting.kept, waiting.added);
            qDebug().noquote() << "engine" << waiting.version
                               << "had no outcome when the daemon ended: the old programs are back";
        }
        if (!forgetPending(dir.fd, &why))
            qWarning().noquote() << "engine update:" << why;
        break;
    case PendingState::Unreadable:
        restore(dir.fd, programs(), {});
        if (!forgetPending(dir.fd, &why))
            qWarning().noquote() << "engine update:" << why;
        qWarning().noquote() << "engine update: the waiting update cannot be read; the kept copies are back";
        break;
    }
    // A folder left by an update cut short between its steps before its
    // state was recorded may hold a program only as its kept copy.
    for (const QString &p : programs()) {
        ::unlinkat(dir.fd, encoded(tempName(p)).constData(), 0);
        if (exists(dir.fd, p) || !exists(dir.fd, p + QLatin1String(kPrevious)))
            continue;
        if (::renameat(dir.fd, encoded(p + QLatin1String(kPrevious)).constData(), dir.fd, encoded(p).constData()) == 0)
            qDebug().noquote() << "engine program" << p << "restored from its kept copy";
    }
}

} // namespace EngineInstall
