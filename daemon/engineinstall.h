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
//   - each file is read once, through descriptors opened without following
//     links (the folder, then the file in it): a regular file with one name,
//     owned by the served user, of a bounded size counted while reading;
//   - the publisher's signature is checked over the statement of kind
//     "engine", the version the client named and the SHA-256 of the bytes
//     just read, against the keys of update_keys in the installation.ini of
//     the daemon's own (root-owned) folder;
//   - a version not newer than the installed one (the record below) is
//     refused;
//   - the programs are unpacked in memory from the verified bytes and written
//     into the program folder beside their places, the old ones kept as
//     "<program>.previous" (a second name, so that there is never a moment
//     without a zelqd), then renamed over;
//   - the client reports whether the new engine came up: on "failed" the kept
//     programs are renamed back, on "good" they go and the installed version
//     is recorded.
//
// The record of the installed version is a root-owned file of the program
// folder, written only after an update the client reported good.
namespace EngineInstall {

// The programs an engine package brings.
const QStringList &programs();
// The version assumed while no update was recorded.
QString defaultVersion();
// The record's file name in the program folder.
QString recordName();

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

// The whole install; false with the reason when refused. Nothing in the
// program folder changed on a refusal.
bool install(const QString &packagePath, const QString &signaturePath, const QString &version, const Context &context,
             QString *reason);
// The client's report on the installed engine.
bool outcome(bool good, const Context &context, QString *reason);

// At the daemon's start: a program missing beside its kept copy is restored.
void restoreAtStart(const QString &programDir);

} // namespace EngineInstall

#endif // ENGINEINSTALL_H
