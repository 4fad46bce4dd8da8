#ifndef ENGINEZIP_H
#define ENGINEZIP_H

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// The daemon's own reader of an engine package: a zip archive that holds the
// engine's programs and nothing else. It works on bytes already in memory
// (the bytes whose signature was checked), writes nothing and refuses the
// whole package for any member that is not one of the expected programs as a
// plain file: a link, a folder, a device, a path with a folder part or "..",
// an absolute path, a name twice, an encrypted or otherwise packed member.
namespace EngineZip {

// The largest program taken from a package.
constexpr quint32 kMaxMemberSize = 256u * 1024u * 1024u;

// The programs by name; false with a reason when the package is refused.
bool unpack(const QByteArray &zip, const QStringList &expected, QMap<QString, QByteArray> *programs, QString *reason);

} // namespace EngineZip

#endif // ENGINEZIP_H
