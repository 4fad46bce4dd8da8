/*
 * Collects members in memory, with checksum and packed bytes worked out as each one is added, and
 * lays the archive out when bytes() is called: a local header and data per member, then the
 * central directory, then the end record. The adding calls return the writer, so they chain.
 * Sizes, offsets and counts go into plain 16 and 32 bit fields without zip64 records, so an
 * archive has to stay within those.
 */
#include "zipwriter.h"

#include <QFile>

#include <zlib.h>

namespace {

void put16(QByteArray &b, quint32 v)
{
    b.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}

void put32(QByteArray &b, quint32 v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// Negative window bits give a bare deflate stream without zlib's header and trailer, as zip
// members need. deflateBound() sizes the buffer for the worst case, so one Z_FINISH call completes
// the stream.
QByteArray rawDeflate(const QByteArray &in)
{
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(in.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

} // namespace

ZipWriter &ZipWriter::add(const QString &name, const QByteArray &content, quint32 mode, bool stored)
{
    Member m;
    m.name = name.toUtf8();
    m.localName = m.name;
    m.size = quint32(content.size());
    m.crc = quint32(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(content.constData()), uInt(content.size())));
    m.method = stored ? 0 : 8;
    m.data = stored ? content : rawDeflate(content);
    m.mode = mode;
    m_members.append(m);
    return *this;
}

ZipWriter &ZipWriter::file(const QString &name, const QByteArray &content, unsigned mode, bool stored)
{
    // 0100000 marks a regular file and the mask keeps a caller from changing that type: 0755
    // becomes 0100755.
    return add(name, content, 0100000 | (mode & 07777), stored);
}

ZipWriter &ZipWriter::link(const QString &name, const QString &target)
{
    // 0120000 marks a symbolic link; its target path is the member's content.
    return add(name, target.toUtf8(), 0120777, true);
}

ZipWriter &ZipWriter::localName(const QString &name)
{
    if (!m_members.isEmpty())
        m_members.last().localName = name.toUtf8();
    return *this;
}

ZipWriter &ZipWriter::folder(const QString &name)
{
    return add(name.endsWith(QLatin1Char('/')) ? name : name + QLatin1Char('/'), QByteArray(), 040755, true);
}

QByteArray ZipWriter::bytes() const
{
    QByteArray out;
    QByteArray central;
    for (const Member &m : m_members) {
        // Taken before the local header goes out, since the central entry must point at that
        // header. After a first member "a" with 5 stored bytes the second starts at 30 + 1 + 5 =
        // 36.
        const quint32 offset = quint32(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);    // version needed
        put16(out, 0x800); // UTF-8 names
        put16(out, m.method);
        put16(out, 0);    // time
        put16(out, 0x21); // date 1980-01-01
        put32(out, m.crc);
        put32(out, quint32(m.data.size()));
        put32(out, m.size);
        put16(out, quint32(m.localName.size()));
        put16(out, 0);
        out += m.localName;
        out += m.data;

        put32(central, 0x02014b50);
        // The upper byte 3 tells readers to take the high half of the external attributes as a
        // Unix mode, so 0100755 is written there as 0x81ED0000.
        put16(central, (3 << 8) | 30); // made by Unix
        put16(central, 20);
        put16(central, 0x800);
        put16(central, m.method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, m.crc);
        put32(central, quint32(m.data.size()));
        put32(central, m.size);
        put16(central, quint32(m.name.size()));
        put16(central, 0); // extra
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, m.mode << 16);
        put32(central, offset);
        central += m.name;
    }
    const quint32 cdOffset = quint32(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint32(m_members.size()));
    put16(out, quint32(m_members.size()));
    put32(out, quint32(central.size()));
    put32(out, cdOffset);
    put16(out, 0);
    return out;
}

bool ZipWriter::write(const QString &path) const
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray b = bytes();
    return f.write(b) == b.size();
}
