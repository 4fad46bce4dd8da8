#ifndef STARTSECRET_H
#define STARTSECRET_H

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// The secret that binds the daemon to the client process that asked for it.
// The client writes a fresh random value, in hexadecimal, to a file of its
// own (0600, in a folder only its user can enter) and names the file and its
// user id on the daemon's start line; the value itself never appears on any
// command line. The daemon reads the file once, at start, and removes it.
namespace StartSecret {

// The user id of the start line: decimal digits only, nothing else.
bool parseUid(const QByteArray &text, uid_t *uid);

// Reads and removes the secret file at path. The file must be a regular file
// reached without following a link in its last step, with one link, owned by
// uid and readable by its owner alone, in a folder owned by uid that no other
// account can enter; its content is 32 to 256 hexadecimal digits (one line
// feed may follow). On success the digits go to *secret. *why tells what was
// wrong otherwise; the secret itself is never part of it.
bool take(const QByteArray &path, uid_t uid, QByteArray *secret, QString *why);

// Whether line equals secret, in a time that does not depend on where they
// first differ.
bool matches(const QByteArray &line, const QByteArray &secret);

} // namespace StartSecret

#endif // STARTSECRET_H
