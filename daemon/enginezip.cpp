/*
 * Unpacks a zip archive held in memory into a map from program name to content, accepting it just
 * when its members are exactly the expected names. The central directory is read first into a list
 * of members, each member is then judged from that list, and extraction starts once the whole list
 * has passed. Each step returns false with a reason at the first problem, and offsets from the
 * archive are bounds-checked before bytes are read through them.
 */
#include "enginezip.h"

#include <QSet>

#include <zlib.h>

namespace EngineZip {

namespace {

constexpr quint32 kEndRecord = 0x06054b50;
constexpr quint32 kCentralRecord = 0x02014b50;
constexpr quint32 kLocalRecord = 0x04034b50;
constexpr qint64 kEndSize = 22;
constexpr qint64 kCentralSize = 46;
constexpr qint64 kLocalSize = 30;

// The file type bits of a Unix mode, in octal: 0100755 masks to 0100000, a regular file, while a
// symbolic link's 0120777 masks to 0120000.
constexpr quint32 kTypeMask = 0170000;
constexpr quint32 kTypeRegular = 0100000;

// One central directory record. Extraction takes method, sizes and CRC from here and not from the
// local header, where a streaming writer may have left sizes and CRC zero.
struct Member {
    QString name;
    quint16 madeBy = 0;
    quint16 flags = 0;
    quint16 method = 0;
    quint32 crc = 0;
    quint32 packedSize = 0;
    quint32 size = 0;
    quint32 attributes = 0;
    quint32 offset = 0;
};

// The sum is made in 64 bits, so a 32-bit offset near the top, such as 0xfffffff0 plus 0x20,
// cannot wrap round to a small value and pass.
bool fits(const QByteArray &b, qint64 at, qint64 length)
{
    return at >= 0 && length >= 0 && at + length <= qint64(b.size());
}

// No bounds check of its own: the caller has to know that the bytes are there. The uchar cast
// keeps a byte such as 0xff from being sign-extended.
quint16 le16(const QByteArray &b, qint64 at)
{
    return quint16(uchar(b.at(int(at)))) | quint16(quint16(uchar(b.at(int(at + 1)))) << 8);
}

quint32 le32(const QByteArray &b, qint64 at)
{
    return quint32(le16(b, at)) | quint32(le16(b, at + 2)) << 16;
}

// Always false, so that a caller can set the reason and return in one statement; reason must not
// be null.
bool refuse(QString *reason, const QString &why)
{
    *reason = why;
    return false;
}

// Flag bit 11 marks a UTF-8 name. Latin-1 maps each byte to one character, so other names stay
// distinct whatever their bytes.
QString nameOf(const QByteArray &raw, quint16 flags)
{
    return (flags & 0x800) ? QString::fromUtf8(raw) : QString::fromLatin1(raw);
}

bool readDirectory(const QByteArray &zip, QList<Member> *members, QString *reason)
{
    qint64 end = -1;
    // Searched backwards because a comment of up to 65535 bytes may follow the record. The
    // signature alone could also occur inside that comment, so the comment length has to lead
    // exactly to the end of the archive. Input under 22 bytes never enters the loop.
    for (qint64 at = zip.size() - kEndSize; at >= 0 && at >= zip.size() - kEndSize - 65535; --at) {
        if (le32(zip, at) == kEndRecord && at + kEndSize + le16(zip, at + 20) == zip.size()) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return refuse(reason, QStringLiteral("no zip end record"));
    const quint16 disk = le16(zip, end + 4);
    const quint16 directoryDisk = le16(zip, end + 6);
    const quint16 onDisk = le16(zip, end + 8);
    const quint16 total = le16(zip, end + 10);
    const quint32 directorySize = le32(zip, end + 12);
    const quint32 directoryOffset = le32(zip, end + 16);
    if (disk != 0 || directoryDisk != 0 || onDisk != total)
        return refuse(reason, QStringLiteral("a split archive"));
    // These all-ones values say that the real number stands in a ZIP64 record, so they must not be
    // used as counts or offsets.
    if (total == 0xffff || directorySize == 0xffffffffu || directoryOffset == 0xffffffffu)
        return refuse(reason, QStringLiteral("a ZIP64 archive"));
    if (!fits(zip, directoryOffset, directorySize) || qint64(directoryOffset) + directorySize > end)
        return refuse(reason, QStringLiteral("central directory out of bounds"));
    qint64 at = directoryOffset;
    for (int i = 0; i < total; ++i) {
        if (!fits(zip, at, kCentralSize) || le32(zip, at) != kCentralRecord)
            return refuse(reason, QStringLiteral("bad central directory record %1").arg(i));
        Member m;
        m.madeBy = le16(zip, at + 4);
        m.flags = le16(zip, at + 8);
        m.method = le16(zip, at + 10);
        m.crc = le32(zip, at + 16);
        m.packedSize = le32(zip, at + 20);
        m.size = le32(zip, at + 24);
        const quint16 nameLength = le16(zip, at + 28);
        const quint16 extraLength = le16(zip, at + 30);
        const quint16 commentLength = le16(zip, at + 32);
        m.attributes = le32(zip, at + 38);
        m.offset = le32(zip, at + 42);
        // The three lengths are checked together before the name is cut out, as mid() would
        // silently shorten a name running past the end.
        if (!fits(zip, at + kCentralSize, qint64(nameLength) + extraLength + commentLength))
            return refuse(reason, QStringLiteral("central directory record %1 out of bounds").arg(i));
        const QByteArray raw = zip.mid(int(at + kCentralSize), nameLength);
        if (raw.contains('\0'))
            return refuse(reason, QStringLiteral("a member name with a NUL byte"));
        m.name = nameOf(raw, m.flags);
        members->append(m);
        at += kCentralSize + nameLength + extraLength + commentLength;
    }
    return true;
}

// Empty when the member is one of the expected programs as a plain file.
QString memberProblem(const Member &m, const QStringList &expected)
{
    const QString &n = m.name;
    if (n.isEmpty())
        return QStringLiteral("a member without a name");
    if (n.startsWith(QLatin1Char('/')) || n.startsWith(QLatin1Char('\\')) ||
        (n.size() > 1 && n.at(1) == QLatin1Char(':')))
        return QStringLiteral("member \"%1\" has an absolute path").arg(n);
    // Backslashes count as separators too, and whole path parts are compared: "a\..\b" is refused
    // here, "a..b" is not.
    if (QString(n).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return QStringLiteral("member \"%1\" leads out of its folder").arg(n);
    // The high byte of madeBy names the system that wrote the entry, 3 being Unix; the upper half
    // of attributes then holds the file mode. A type of 0 passes, since it states no type.
    const bool unix = (m.madeBy >> 8) == 3;
    const quint32 type = (m.attributes >> 16) & kTypeMask;
    if (n.endsWith(QLatin1Char('/')) || (m.attributes & 0x10))
        return QStringLiteral("member \"%1\" is a folder").arg(n);
    if (unix && type != 0 && type != kTypeRegular)
        return QStringLiteral("member \"%1\" is no plain file (a link, folder or device)").arg(n);
    if (!expected.contains(n))
        return QStringLiteral("unexpected member \"%1\"").arg(n);
    if (m.flags & 0x1)
        return QStringLiteral("member \"%1\" is encrypted").arg(n);
    if (m.method != 0 && m.method != 8)
        return QStringLiteral("member \"%1\" uses compression method %2").arg(n).arg(m.method);
    if (m.size > kMaxMemberSize)
        return QStringLiteral("member \"%1\" is too large").arg(n);
    return QString();
}

bool extract(const QByteArray &zip, const Member &m, QByteArray *content, QString *reason)
{
    // The checks of memberProblem() must have passed: the method is then 0 or 8, and the size that
    // is allocated below is bounded.
    const qint64 at = m.offset;
    if (!fits(zip, at, kLocalSize) || le32(zip, at) != kLocalRecord)
        return refuse(reason, QStringLiteral("bad local header of \"%1\"").arg(m.name));
    const quint16 nameLength = le16(zip, at + 26);
    const quint16 extraLength = le16(zip, at + 28);
    if (!fits(zip, at + kLocalSize, nameLength))
        return refuse(reason, QStringLiteral("local header of \"%1\" out of bounds").arg(m.name));
    // Two names for one member would let two readers see different files.
    if (nameOf(zip.mid(int(at + kLocalSize), nameLength), m.flags) != m.name)
        return refuse(reason, QStringLiteral("the local name of \"%1\" differs").arg(m.name));
    // The extra field's length is taken from the local header, since it may differ from the
    // central directory's.
    const qint64 data = at + kLocalSize + nameLength + extraLength;
    if (!fits(zip, data, m.packedSize))
        return refuse(reason, QStringLiteral("data of \"%1\" out of bounds").arg(m.name));
    if (m.method == 0) {
        if (m.packedSize != m.size)
            return refuse(reason, QStringLiteral("stored member \"%1\" with two sizes").arg(m.name));
        *content = zip.mid(int(data), int(m.size));
    } else {
        content->resize(int(m.size));
        z_stream z{};
        // Negative window bits select raw deflate, as zip members carry no zlib header or trailer.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            return refuse(reason, QStringLiteral("inflate could not start"));
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zip.constData() + data));
        z.avail_in = m.packedSize;
        z.next_out = reinterpret_cast<Bytef *>(content->data());
        z.avail_out = m.size;
        int rc = inflate(&z, Z_FINISH);
        // One byte of room more shows a member that grows beyond its size.
        char spare = 0;
        // A full buffer may also mean that just the end marker is still unread. With a size of
        // 100, the second call either ends the stream at 100 bytes or writes a 101st, and then the
        // total no longer matches.
        if (rc == Z_BUF_ERROR && z.avail_out == 0) {
            z.next_out = reinterpret_cast<Bytef *>(&spare);
            z.avail_out = 1;
            rc = inflate(&z, Z_FINISH);
        }
        const uLong produced = z.total_out;
        // Released before the result is judged, so that a refusal frees the inflate state as well.
        inflateEnd(&z);
        if (rc != Z_STREAM_END || produced != m.size)
            return refuse(reason, QStringLiteral("member \"%1\" does not inflate to its size").arg(m.name));
    }
    // The CRC covers the unpacked content, so stored and deflated members share this check.
    const uLong crc =
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(content->constData()), uInt(content->size()));
    if (quint32(crc) != m.crc)
        return refuse(reason, QStringLiteral("member \"%1\" fails its CRC").arg(m.name));
    return true;
}

} // namespace

// All or nothing: programs is emptied at the start and holds every expected name on success, none
// on failure.
bool unpack(const QByteArray &zip, const QStringList &expected, QMap<QString, QByteArray> *programs, QString *reason)
{
    programs->clear();
    QList<Member> members;
    if (!readDirectory(zip, &members, reason))
        return false;
    QSet<QString> seen;
    for (const Member &m : members) {
        const QString problem = memberProblem(m, expected);
        if (!problem.isEmpty())
            return refuse(reason, problem);
        if (seen.contains(m.name))
            return refuse(reason, QStringLiteral("member \"%1\" appears twice").arg(m.name));
        seen.insert(m.name);
    }
    // Unexpected and repeated names were refused above, so with none missing the members match the
    // expected names one to one.
    for (const QString &name : expected)
        if (!seen.contains(name))
            return refuse(reason, QStringLiteral("member \"%1\" is missing").arg(name));
    for (const Member &m : members) {
        QByteArray content;
        if (!extract(zip, m, &content, reason)) {
            // Members extracted before the failing one are dropped, so that the caller never gets
            // a partial set.
            programs->clear();
            return false;
        }
        programs->insert(m.name, content);
    }
    return true;
}

} // namespace EngineZip
