/*
 * Reads a zip archive held in memory and writes its members into a folder, removing them again if
 * one cannot be written. unpack() drives the work: readDirectory() turns the central directory
 * into entries, checkEntries() holds them against the expected names, extract() yields each
 * member's verified bytes, and after that the files are created. le16() and le32() do not check
 * bounds themselves, so a bounds test has to come before each read. Failures travel as false plus
 * a text in an optional error string. The digest functions for files on disk stand apart from this
 * path.
 */
#include "engine/enginepackage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>

#include <zlib.h>

namespace {

// Record signatures as little-endian numbers: in the file each starts with the bytes "PK".
constexpr quint32 kEndRecord = 0x06054b50;
constexpr quint32 kCentralRecord = 0x02014b50;
constexpr quint32 kLocalRecord = 0x04034b50;
// Sizes of the fixed parts only; names, extra fields and comments follow them with lengths of
// their own.
constexpr int kEndSize = 22;
constexpr int kCentralSize = 46;
constexpr int kLocalSize = 30;

// File-type bits of a Unix mode, in octal. Entries carry the mode in the upper 16 bits of their
// external attributes.
constexpr quint32 kTypeMask = 0170000;
constexpr quint32 kTypeRegular = 0100000;
constexpr quint32 kTypeFolder = 0040000;
constexpr quint32 kTypeLink = 0120000;

quint16 le16(const QByteArray &b, qint64 at)
{
    // The uchar casts matter where char is signed: 0x90 would widen to a negative number and
    // overwrite the high byte. Bytes 0x90 0x01 give 0x0190.
    return quint16(uchar(b.at(int(at)))) | quint16(uchar(b.at(int(at + 1)))) << 8;
}

quint32 le32(const QByteArray &b, qint64 at)
{
    return quint32(le16(b, at)) | quint32(le16(b, at + 2)) << 16;
}

bool fits(const QByteArray &b, qint64 at, qint64 length)
{
    // 64-bit arguments let two 32-bit fields add up without wrapping: 0xfffffff0 plus 0x20 would
    // be 0x10 in 32 bits and seem to fit.
    return at >= 0 && length >= 0 && at + length <= b.size();
}

// Returns false so that callers can report and leave in one statement; error may be null.
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// Reads through the device rather than loading the whole file. An empty result means the file
// could not be opened or read; an empty file still has a digest.
QByteArray fileDigest(const QString &path, QCryptographicHash::Algorithm algorithm)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(algorithm);
    if (!hash.addData(&file))
        return QByteArray();
    return hash.result().toHex();
}

} // namespace

bool EnginePackage::Entry::isLink() const
{
    // The upper byte of madeBy names the system, and 3 is Unix; for others the upper attribute
    // bits are not a mode. Attributes 0xA1FF0000 give mode 0120777, whose type bits are those of a
    // link.
    return (madeBy >> 8) == 3 && ((externalAttributes >> 16) & kTypeMask) == kTypeLink;
}

bool EnginePackage::Entry::isFolder() const
{
    // 0x10 is the DOS folder attribute. It and the trailing slash count whatever system made the
    // entry.
    if (name.endsWith(QLatin1Char('/')) || (externalAttributes & 0x10))
        return true;
    return (madeBy >> 8) == 3 && ((externalAttributes >> 16) & kTypeMask) == kTypeFolder;
}

bool EnginePackage::Entry::isSpecial() const
{
    if ((madeBy >> 8) != 3)
        return false;
    const quint32 type = (externalAttributes >> 16) & kTypeMask;
    // Type 0 passes, since some archivers store permissions without a type. What remains is
    // devices, pipes and sockets.
    return type != 0 && type != kTypeRegular && type != kTypeFolder && type != kTypeLink;
}

bool EnginePackage::readDirectory(const QByteArray &zip, QList<Entry> &entries, QString *error)
{
    entries.clear();
    // The end record sits at the end, behind a comment of at most 65535 bytes.
    qint64 end = -1;
    // Searches backwards and accepts a signature only if its comment ends exactly at the end of
    // the data, so a chance match inside a comment is normally passed over. Data shorter than 22
    // bytes never enters the loop.
    for (qint64 at = zip.size() - kEndSize; at >= 0 && at >= zip.size() - kEndSize - 65535; --at) {
        if (le32(zip, at) == kEndRecord && at + kEndSize + le16(zip, at + 20) == zip.size()) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return fail(error, QStringLiteral("no zip end record"));
    const quint16 disk = le16(zip, end + 4);
    const quint16 cdDisk = le16(zip, end + 6);
    const quint16 onDisk = le16(zip, end + 8);
    const quint16 total = le16(zip, end + 10);
    const quint32 cdSize = le32(zip, end + 12);
    const quint32 cdOffset = le32(zip, end + 16);
    if (disk != 0 || cdDisk != 0 || onDisk != total)
        return fail(error, QStringLiteral("split archives are not supported"));
    // These all-ones values are how a zip says that the real numbers are in a ZIP64 record.
    if (total == 0xffff || cdSize == 0xffffffffu || cdOffset == 0xffffffffu)
        return fail(error, QStringLiteral("ZIP64 archives are not supported"));
    // The directory must also end before the end record, not merely inside the data.
    if (!fits(zip, cdOffset, cdSize) || qint64(cdOffset) + cdSize > end)
        return fail(error, QStringLiteral("central directory out of bounds"));

    qint64 at = cdOffset;
    for (int i = 0; i < total; ++i) {
        // The record count comes from the archive, so each record is tested for room and signature
        // before its fields are read. On failure the entries read so far stay in the list, and the
        // caller must not use them.
        if (!fits(zip, at, kCentralSize) || le32(zip, at) != kCentralRecord)
            return fail(error, QStringLiteral("bad central directory record %1").arg(i));
        Entry e;
        e.madeBy = le16(zip, at + 4);
        e.flags = le16(zip, at + 8);
        e.method = le16(zip, at + 10);
        e.crc = le32(zip, at + 16);
        e.compressedSize = le32(zip, at + 20);
        e.size = le32(zip, at + 24);
        const quint16 nameLength = le16(zip, at + 28);
        const quint16 extraLength = le16(zip, at + 30);
        const quint16 commentLength = le16(zip, at + 32);
        e.externalAttributes = le32(zip, at + 38);
        e.localOffset = le32(zip, at + 42);
        // The three lengths are tested together, which covers both the name copied next and the
        // step to the following record.
        if (!fits(zip, at + kCentralSize, qint64(nameLength) + extraLength + commentLength))
            return fail(error, QStringLiteral("central directory record %1 out of bounds").arg(i));
        const QByteArray rawName = zip.mid(int(at + kCentralSize), nameLength);
        // Names are taken as bytes the way unzip would write them; a NUL
        // would cut the name short on the file system.
        if (rawName.contains('\0'))
            return fail(error, QStringLiteral("member name with a NUL byte"));
        // Flag 0x800 marks a UTF-8 name. extract() must decode the local name by the same rule, or
        // equal bytes could compare as different.
        e.name = (e.flags & 0x800) ? QString::fromUtf8(rawName) : QString::fromLatin1(rawName);
        entries.append(e);
        at += kCentralSize + nameLength + extraLength + commentLength;
    }
    return true;
}

// Returns the reason for the first refusal, or an empty text when the entries match the expected
// names exactly, each once. unpack() relies on this when it uses the names as file paths.
QString EnginePackage::checkEntries(const QList<Entry> &entries, const QStringList &expected)
{
    QSet<QString> seen;
    for (const Entry &e : entries) {
        const QString &n = e.name;
        if (n.isEmpty())
            return QStringLiteral("a member without a name");
        if (n.startsWith(QLatin1Char('/')) || n.startsWith(QLatin1Char('\\')) ||
            (n.size() > 1 && n.at(1) == QLatin1Char(':')))
            return QStringLiteral("member \"%1\" has an absolute path").arg(n);
        // Works on a copy because replace() changes its string. Backslashes count as separators,
        // so "a\..\b" is refused, while "a..b" passes because whole parts are compared.
        const QStringList parts = QString(n).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
        if (parts.contains(QStringLiteral("..")))
            return QStringLiteral("member \"%1\" leads out of its folder").arg(n);
        if (e.isLink())
            return QStringLiteral("member \"%1\" is a link").arg(n);
        if (e.isFolder())
            return QStringLiteral("member \"%1\" is a folder").arg(n);
        if (e.isSpecial())
            return QStringLiteral("member \"%1\" is no plain file").arg(n);
        if (!expected.contains(n))
            return QStringLiteral("unexpected member \"%1\"").arg(n);
        if (seen.contains(n))
            return QStringLiteral("member \"%1\" appears twice").arg(n);
        if (e.flags & 0x1)
            return QStringLiteral("member \"%1\" is encrypted").arg(n);
        // 0 is stored and 8 is deflate, the two methods extract() handles.
        if (e.method != 0 && e.method != 8)
            return QStringLiteral("member \"%1\" uses compression method %2").arg(n).arg(e.method);
        if (e.size > kMaxMemberSize)
            return QStringLiteral("member \"%1\" is too large").arg(n);
        seen.insert(n);
    }
    // Unexpected and repeated names are already ruled out, so this completes the one-to-one match.
    for (const QString &name : expected)
        if (!seen.contains(name))
            return QStringLiteral("member \"%1\" is missing").arg(name);
    return QString();
}

bool EnginePackage::extract(const QByteArray &zip, const Entry &entry, QByteArray &content, QString *error)
{
    content.clear();
    // Sizes, method and CRC are taken from the directory entry; a local header may hold zeros
    // there when the archive was written as a stream.
    const qint64 at = entry.localOffset;
    if (!fits(zip, at, kLocalSize) || le32(zip, at) != kLocalRecord)
        return fail(error, QStringLiteral("bad local header of \"%1\"").arg(entry.name));
    const quint16 nameLength = le16(zip, at + 26);
    const quint16 extraLength = le16(zip, at + 28);
    if (!fits(zip, at + kLocalSize, nameLength))
        return fail(error, QStringLiteral("local header of \"%1\" out of bounds").arg(entry.name));
    // A local name that differs from the directory's would let two readers
    // of one archive see different files.
    const QByteArray localName = zip.mid(int(at + kLocalSize), nameLength);
    const QString local = (entry.flags & 0x800) ? QString::fromUtf8(localName) : QString::fromLatin1(localName);
    if (local != entry.name)
        return fail(error, QStringLiteral("local name \"%1\" differs from \"%2\"").arg(local, entry.name));
    // The local extra field can differ in length from the directory's, so the local one counts. It
    // needs no test of its own, as the next check covers everything up to the end of the data.
    const qint64 data = at + kLocalSize + nameLength + extraLength;
    if (!fits(zip, data, entry.compressedSize))
        return fail(error, QStringLiteral("data of \"%1\" out of bounds").arg(entry.name));
    // Repeated from checkEntries() because the announced size is allocated below before a byte is
    // inflated.
    if (entry.size > kMaxMemberSize)
        return fail(error, QStringLiteral("member \"%1\" is too large").arg(entry.name));

    if (entry.method == 0) {
        if (entry.compressedSize != entry.size)
            return fail(error, QStringLiteral("stored member \"%1\" with two sizes").arg(entry.name));
        content = zip.mid(int(data), int(entry.size));
    } else if (entry.method == 8) {
        content.resize(int(entry.size));
        z_stream z{};
        // Negative window bits select raw deflate, since zip members carry no zlib header.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            return fail(error, QStringLiteral("inflate could not start"));
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zip.constData() + data));
        z.avail_in = entry.compressedSize;
        // One byte more than announced shows a member that grows beyond its size.
        QByteArray spare(1, '\0');
        z.next_out = reinterpret_cast<Bytef *>(content.data());
        z.avail_out = entry.size;
        int rc = inflate(&z, Z_FINISH);
        // With 100 bytes announced and 101 in the stream, the first call fills the buffer and the
        // second puts a byte into spare, so total_out is 101 and the member is refused. A stream
        // that merely had its end mark left to read finishes here with 100.
        if (rc == Z_BUF_ERROR && z.avail_out == 0) {
            z.next_out = reinterpret_cast<Bytef *>(spare.data());
            z.avail_out = 1;
            rc = inflate(&z, Z_FINISH);
        }
        const uLong produced = z.total_out;
        // Released before the result is judged, so success and failure both free zlib's state.
        inflateEnd(&z);
        if (rc != Z_STREAM_END || produced != entry.size)
            return fail(error, QStringLiteral("member \"%1\" does not inflate to its size").arg(entry.name));
    } else {
        return fail(error,
                    QStringLiteral("member \"%1\" uses compression method %2").arg(entry.name).arg(entry.method));
    }
    const uLong crc =
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(content.constData()), uInt(content.size()));
    if (quint32(crc) != entry.crc) {
        // Emptied so that a caller cannot go on with bytes that failed the check.
        content.clear();
        return fail(error, QStringLiteral("member \"%1\" fails its CRC").arg(entry.name));
    }
    return true;
}

bool EnginePackage::unpack(const QByteArray &zip, const QStringList &expected, const QString &folder,
                           QMap<QString, QByteArray> *sha256, QString *error)
{
    QList<Entry> entries;
    if (!readDirectory(zip, entries, error))
        return false;
    const QString refused = checkEntries(entries, expected);
    if (!refused.isEmpty())
        return fail(error, refused);

    // Everything is extracted and checked before the first file is written.
    QMap<QString, QByteArray> contents;
    for (const Entry &e : entries) {
        QByteArray content;
        if (!extract(zip, e, content, error))
            return false;
        contents.insert(e.name, content);
    }

    // The folder must already exist; it is not created here.
    const QDir dir(folder);
    QStringList written;
    // Removes only what this call created: a file that was already there and made the open fail is
    // not in the list.
    const auto undo = [&] {
        for (const QString &name : written)
            QFile::remove(dir.filePath(name));
    };
    for (auto it = contents.constBegin(); it != contents.constEnd(); ++it) {
        QFile out(dir.filePath(it.key()));
        // NewOnly: a file (or a link) already in its place is not written through.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            undo();
            return fail(error, QStringLiteral("cannot create %1: %2").arg(out.fileName(), out.errorString()));
        }
        // Noted before the first byte is written, so undo() also removes a file left half written.
        written << it.key();
        // flush() brings a full disk to light here, while the failure can still be reported;
        // write() alone may only fill a buffer. The permissions are 0755, so the files can be run.
        if (out.write(it.value()) != it.value().size() || !out.flush() ||
            !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                QFileDevice::ExeOther)) {
            // Closed before undo(), because Windows does not delete a file that is still open.
            out.close();
            undo();
            return fail(error, QStringLiteral("cannot write %1").arg(out.fileName()));
        }
        out.close();
        // Hashes the verified bytes in memory rather than reading the file back. After a later
        // failure the map still holds names whose files were removed, so it counts only when the
        // call returns true.
        if (sha256)
            sha256->insert(it.key(), QCryptographicHash::hash(it.value(), QCryptographicHash::Sha256).toHex());
    }
    return true;
}

// 32 lower-case hex characters, or empty when the file cannot be read, so a caller must not take
// two empty results for a match.
QByteArray EnginePackage::fileMd5(const QString &path)
{
    return fileDigest(path, QCryptographicHash::Md5);
}

// As fileMd5(), but with 64 hex characters, the same form unpack() puts in its map.
QByteArray EnginePackage::fileSha256(const QString &path)
{
    return fileDigest(path, QCryptographicHash::Sha256);
}
