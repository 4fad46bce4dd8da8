#ifndef ENGINEPACKAGE_H
#define ENGINEPACKAGE_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class QIODevice;

// An engine package as the release check downloads it: a zip archive holding
// the engine's programs. The archive is read and unpacked here, in the
// client's own process and as the user, from bytes that were checked against
// the release's digests, so what is unpacked is exactly what was verified.
// Only the programs asked for are taken, each exactly once, as plain files:
// a package holding anything else (another member, a link, a folder, a path
// with a folder part, "..", an absolute path) is refused as a whole.
class EnginePackage
{
public:
    // One member of the archive's central directory.
    struct Entry {
        QString name;
        quint16 madeBy = 0; // high byte: the system that wrote it (3: Unix)
        quint16 flags = 0;
        quint16 method = 0; // 0 stored, 8 deflated
        quint32 crc = 0;
        quint32 compressedSize = 0;
        quint32 size = 0;
        quint32 externalAttributes = 0;
        quint32 localOffset = 0;

        bool isLink() const;
        bool isFolder() const;
        // Unix file type other than a regular file (device, pipe, socket).
        bool isSpecial() const;
    };

    // The largest program the client unpacks; a larger member is refused, so
    // an archive cannot make the client write without bound.
    static constexpr quint32 kMaxMemberSize = 256u * 1024u * 1024u;

    // The members of the central directory; false with a reason when the
    // archive cannot be read (no end record, a split or ZIP64 archive,
    // records out of bounds).
    static bool readDirectory(const QByteArray &zip, QList<Entry> &entries, QString *error);
    // Empty when the members are exactly the expected programs, each once and
    // as a plain file; otherwise why the package is refused.
    static QString checkEntries(const QList<Entry> &entries, const QStringList &expected);
    // The content of one member (stored or deflated), checked against its
    // sizes and CRC-32.
    static bool extract(const QByteArray &zip, const Entry &entry, QByteArray &content, QString *error);

    // Reads, checks and unpacks the expected programs into folder (which
    // must exist and be private to the user), each with mode 0755.
    // `sha256` receives the SHA-256 of each program's content by name. On any
    // refusal nothing is left in the folder.
    static bool unpack(const QByteArray &zip, const QStringList &expected, const QString &folder,
                       QMap<QString, QByteArray> *sha256, QString *error);

    // Lower-case hexadecimal digests of a file's whole content; empty when it
    // cannot be read.
    static QByteArray fileMd5(const QString &path);
    static QByteArray fileSha256(const QString &path);
};

#endif // ENGINEPACKAGE_H
