#include "engineinstall.h"

#include "descriptor.h"
#include "enginezip.h"
#include "publishersignature.h"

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

// An update installed and waiting for the client's report.
struct Pending {
    bool active = false;
    QString version;
    QStringList kept;  // programs whose old copy is kept as .previous
    QStringList added; // programs that had no old copy
};
Pending &pending()
{
    static Pending p;
    return p;
}

// Reads the file `name` of the folder `folder` once: the folder and the file
// each opened without following a link, the file a regular one with one name
// owned by uid, at most maxBytes, counted as it is read.
bool readUserFile(const QString &path, qint64 uid, qint64 maxBytes, QByteArray *bytes, QString *reason)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QByteArray folder = encoded(slash <= 0 ? QStringLiteral("/") : path.left(slash));
    const QByteArray name = encoded(path.mid(slash + 1));
    const Fd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (dir.fd < 0 || ::fstat(dir.fd, &st) != 0) {
        *reason = QStringLiteral("folder of %1: %2").arg(path, errorText());
        return false;
    }
    if (qint64(st.st_uid) != uid) {
        *reason = QStringLiteral("%1 is not in a folder of the served user").arg(path);
        return false;
    }
    const Fd file(::openat(dir.fd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0) {
        *reason = QStringLiteral("%1: %2").arg(path, errorText());
        return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || qint64(st.st_uid) != uid) {
        *reason = QStringLiteral("%1 is no regular file with one name of the served user").arg(path);
        return false;
    }
    return readBounded(file.fd, maxBytes, path, bytes, reason);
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

bool writeRecord(const QString &programDir, const QString &version, QString *reason)
{
    const Fd dir(openProgramFolder(programDir));
    if (dir.fd < 0) {
        *reason = QStringLiteral("%1: %2").arg(programDir, errorText());
        return false;
    }
    const QString temp = QStringLiteral(".") + recordName() + QStringLiteral(".new");
    if (!writeNew(dir.fd, temp, version.toUtf8() + '\n', 0644, reason))
        return false;
    if (::renameat(dir.fd, encoded(temp).constData(), dir.fd, encoded(recordName()).constData()) != 0) {
        *reason = QStringLiteral("%1: %2").arg(recordName(), errorText());
        ::unlinkat(dir.fd, encoded(temp).constData(), 0);
        return false;
    }
    ::fsync(dir.fd);
    return true;
}

// Puts the kept copies back over the programs and removes those that had
// none; what is left undone is logged.
void restore(int dirFd, const QStringList &kept, const QStringList &added)
{
    for (const QString &p : kept) {
        if (::renameat(dirFd, encoded(p + QLatin1String(kPrevious)).constData(), dirFd, encoded(p).constData()) != 0)
            qWarning().noquote() << "engine update: could not put back" << p << ":" << errorText();
    }
    for (const QString &p : added)
        ::unlinkat(dirFd, encoded(p).constData(), 0);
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
    if (dir.fd < 0)
        return defaultVersion();
    const Fd file(::openat(dir.fd, encoded(recordName()).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 022) != 0 || st.st_size > kMaxRecordBytes)
        return defaultVersion();
    char buf[kMaxRecordBytes + 1];
    const ssize_t n = ::read(file.fd, buf, sizeof buf);
    if (n <= 0)
        return defaultVersion();
    const QString version = QString::fromUtf8(buf, int(n)).trimmed();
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
    if (pending().active) {
        *reason = QStringLiteral("engine %1 waits for its outcome").arg(pending().version);
        return false;
    }
    if (!isEngineVersion(version)) {
        *reason = QStringLiteral("\"%1\" is no engine version").arg(version);
        return false;
    }
    QByteArray package, signature;
    if (!readUserFile(packagePath, context.clientUid, kMaxPackageBytes, &package, reason) ||
        !readUserFile(signaturePath, context.clientUid, kMaxSignatureBytes, &signature, reason))
        return false;
    // Everything from here on works on these bytes only.
    const QString unsigned_ = PublisherSignature::checkPackage(QStringLiteral("engine"), version, package, signature,
                                                               trustedKeys(context.programDir));
    if (!unsigned_.isEmpty()) {
        *reason = QStringLiteral("publisher signature: ") + unsigned_;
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

    const Fd dir(openProgramFolder(context.programDir));
    if (dir.fd < 0) {
        *reason = QStringLiteral("%1: %2").arg(context.programDir, errorText());
        return false;
    }
    // The new programs beside their places first; nothing else changes
    // until both are written.
    for (const QString &p : programs()) {
        if (!writeNew(dir.fd, tempName(p), contents.value(p), 0755, reason)) {
            for (const QString &q : programs())
                ::unlinkat(dir.fd, encoded(tempName(q)).constData(), 0);
            return false;
        }
    }
    Pending next;
    next.version = version;
    for (const QString &p : programs()) {
        const QByteArray kept = encoded(p + QLatin1String(kPrevious));
        // A copy left by an update whose outcome never came is of no use:
        // what runs now is the installed engine.
        ::unlinkat(dir.fd, kept.constData(), 0);
        bool had = exists(dir.fd, p);
        // A second name, not a move: zelqd is there at every moment.
        if (had && ::linkat(dir.fd, encoded(p).constData(), dir.fd, kept.constData(), 0) != 0) {
            *reason = QStringLiteral("%1 could not be kept: %2").arg(p, errorText());
            restore(dir.fd, next.kept, next.added);
            for (const QString &q : programs())
                ::unlinkat(dir.fd, encoded(tempName(q)).constData(), 0);
            return false;
        }
        if (::renameat(dir.fd, encoded(tempName(p)).constData(), dir.fd, encoded(p).constData()) != 0) {
            *reason = QStringLiteral("%1 could not be put in place: %2").arg(p, errorText());
            if (had)
                ::unlinkat(dir.fd, kept.constData(), 0);
            restore(dir.fd, next.kept, next.added);
            for (const QString &q : programs())
                ::unlinkat(dir.fd, encoded(tempName(q)).constData(), 0);
            return false;
        }
        (had ? next.kept : next.added) << p;
    }
    ::fsync(dir.fd);
    next.active = true;
    pending() = next;
    qDebug().noquote() << "engine" << version << "installed, the old programs kept until its outcome";
    return true;
}

bool outcome(bool good, const Context &context, QString *reason)
{
    Pending &p = pending();
    if (!p.active) {
        *reason = QStringLiteral("no engine update waits for its outcome");
        return false;
    }
    const Fd dir(openProgramFolder(context.programDir));
    if (dir.fd < 0) {
        *reason = QStringLiteral("%1: %2").arg(context.programDir, errorText());
        return false;
    }
    const Pending done = p;
    p = Pending();
    if (!good) {
        restore(dir.fd, done.kept, done.added);
        ::fsync(dir.fd);
        qDebug().noquote() << "engine" << done.version << "failed: the old programs are back";
        return true;
    }
    for (const QString &name : done.kept)
        ::unlinkat(dir.fd, encoded(name + QLatin1String(kPrevious)).constData(), 0);
    if (!writeRecord(context.programDir, done.version, reason))
        return false;
    qDebug().noquote() << "engine" << done.version << "kept";
    return true;
}

void restoreAtStart(const QString &programDir)
{
    const Fd dir(openProgramFolder(programDir));
    if (dir.fd < 0)
        return;
    for (const QString &p : programs()) {
        if (exists(dir.fd, p) || !exists(dir.fd, p + QLatin1String(kPrevious)))
            continue;
        if (::renameat(dir.fd, encoded(p + QLatin1String(kPrevious)).constData(), dir.fd, encoded(p).constData()) == 0)
            qDebug().noquote() << "engine program" << p << "restored from its kept copy";
    }
}

} // namespace EngineInstall
