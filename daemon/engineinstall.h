#ifndef ENGINEINSTALL_H
#define ENGINEINSTALL_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The engine update as the daemon's own step. The client only hands over the
// package and its signature file, both in the served user's staging folder;
// everything that decides what root will later run is done here:
//
//   - each file is opened once, through descriptors opened without
//     following links (the folder, then the file in it): a regular file with
//     one name, owned by the served user, of a bounded size counted while
//     reading;
//   - the package is hashed in pieces as it is read, so that nothing of it
//     is held before the publisher's signature is checked over the
//     statement of kind "engine", the version the client named and that
//     SHA-256, against the keys of update_keys in the installation.ini of
//     the daemon's own (root-owned) folder; only then are the signed number
//     of bytes read whole from the same descriptor, and they have to hash
//     the same again;
//   - a version not newer than the installed one (the record below) is
//     refused;
//   - the programs are unpacked in memory from the verified bytes and written
//     into the program folder beside their places, the old ones kept as
//     "<program>.previous" (a second name, so that there is never a moment
//     without a zelqd), then renamed over;
//   - before the first program is replaced, the update waiting for its
//     outcome (its version, which programs have a kept copy) is written to
//     a root-owned file of the program folder, so that it outlives the
//     daemon;
//   - the client reports whether the new engine came up: on "failed" the kept
//     programs are renamed back; on "good" the installed version is recorded
//     first and the kept copies go after (a record that cannot be written
//     puts the old programs back and fails the install);
//   - a daemon that starts on an update with no outcome puts the old
//     programs back: the one that replaced them was never reported good.
//
// The record of the installed version is a root-owned file of the program
// folder, written only after an update the client reported good. Outside an
// update the engine in place is always the one the record names, so the
// version check compares with the engine in place.
namespace EngineInstall {

// The programs an engine package brings.
const QStringList &programs();
// The version assumed while no update was recorded.
QString defaultVersion();
// The record's file name in the program folder.
QString recordName();
// The file name of the update waiting for its outcome.
QString pendingName();

// [A-Za-z0-9._-]{1,64}
bool isVersionText(const QString &text);
// A number, "_g" and a lower-case hexadecimal build hash.
bool isEngineVersion(const QString &text);
// -1, 0, 1 as a's build number is below, equal to or above b's; 2 when either
// is no engine version.
int compareVersions(const QString &a, const QString &b);

// The installed version: the record, or defaultVersion() while there is
// none (or it is not root's, or holds no engine version).
QString installedVersion(const QString &programDir);

// The usable keys of update_keys in programDir's installation.ini (keys of
// small order and the like refused and logged).
QList<QByteArray> trustedKeys(const QString &programDir);

struct Context {
    QString programDir;
    qint64 clientUid = -1;
};

// The whole install; false with the reason when refused (also while an
// update waits for its outcome). Nothing in the program folder changed on a
// refusal.
bool install(const QString &packagePath, const QString &signaturePath, const QString &version, const Context &context,
             QString *reason);
// The client's report on the installed engine. False when no update waits,
// and when a good engine could not be recorded (the old programs are back).
bool outcome(bool good, const Context &context, QString *reason);

// At the daemon's start: an update that waited for its outcome is rolled
// back (or, where its good outcome was recorded already, finished), and a
// program missing beside its kept copy is restored.
void restoreAtStart(const QString &programDir);

} // namespace EngineInstall

#endif // ENGINEINSTALL_H
