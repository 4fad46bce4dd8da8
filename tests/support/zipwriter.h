#ifndef ZIPWRITER_H
#define ZIPWRITER_H

#include <QByteArray>
#include <QList>
#include <QString>

// Writes zip archives for the update tests, including ones that no honest
// packer makes (links, paths that leave the folder, absolute paths), so the
// client's refusals can be seen. Members are written as Unix ones.
class ZipWriter
{
public:
    // A plain file with the given mode, deflated unless `stored`.
    ZipWriter &file(const QString &name, const QByteArray &content, unsigned mode = 0755, bool stored = false);
    // A symbolic link to target.
    ZipWriter &link(const QString &name, const QString &target);
    ZipWriter &folder(const QString &name);
    // Gives the member added last another name in its local header than in
    // the central directory, as an archive made to fool one of two readers.
    ZipWriter &localName(const QString &name);
    QByteArray bytes() const;
    bool write(const QString &path) const;

private:
    struct Member {
        QByteArray name;
        QByteArray localName; // in the local header
        QByteArray data;      // as stored in the archive
        quint32 crc = 0;
        quint32 size = 0;
        quint16 method = 0;
        quint32 mode = 0;
    };
    ZipWriter &add(const QString &name, const QByteArray &content, quint32 mode, bool stored);
    QList<Member> m_members;
};

#endif // ZIPWRITER_H
