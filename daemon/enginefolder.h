#ifndef ENGINEFOLDER_H
#define ENGINEFOLDER_H

#include <QByteArray>
#include <QList>
#include <QString>

// The engine runs as root, and an engine of its family runs scripts and
// options it finds in its folder. So it never works in a folder of the user:
// the daemon keeps one folder per served user, <engine root>/<uid>, that only
// root can change, and copies into it the configuration the client proposes
// from its own folder once every file and every line of it has the form the
// client writes. Anything else (a script, an option of another kind, a link,
// a file of someone else) refuses the whole proposal, and the configuration
// accepted before stays.
namespace EngineFolder {

// engine_root of the installation.ini in the daemon's own folder; empty
// when it is not set.
QString configuredRoot(const QString &programDir);

// The root, when it is a clean absolute path that only root can change: it
// and every folder above it root's (or the daemon's own user's, where it
// does not run as root), writable by no one else, no link among them.
bool checkRoot(const QString &root, QString *reason);

// <root>/<uid>, the one folder the engine of that user runs in.
QString userFolder(const QString &root, qint64 uid);

// Opens the user's engine folder, making it when missing: root's, 0755,
// with its hosts folder. The descriptor (or -1 and reason).
int openUserFolder(const QString &root, qint64 uid, QString *reason);

// The file names the client writes into its folder and the daemon copies.
struct File {
    QByteArray name; // "zelq.conf", "hosts/NAME", ...
    QByteArray content;
};

// The form checks, one per kind of file; reason names what is wrong.
bool checkConf(const QByteArray &text, QString *reason);
bool checkHost(const QByteArray &text, QString *reason);
bool checkPrivateKey(const QByteArray &text, QString *reason);
bool checkPublicKey(const QByteArray &text, QString *reason);
bool checkAccount(const QByteArray &text, QString *reason);
bool checkConnectList(const QByteArray &text, QString *reason);
// The zelq.connect the user keeps in its engine folder, read on a descriptor
// (no link, one name, bounded): missing, or a list of group ids only.
bool checkConnectFile(int engineFolder, QString *reason);
// A name of the hosts folder: a node name, and no script name.
bool isHostName(const QByteArray &name);

// Reads the proposal from the user's folder (every step on descriptors,
// nothing followed through a link, only regular files of one name that
// belong to uid) and checks it. False and reason on the first thing outside
// the list; nothing is written then.
bool readProposal(const QString &folder, qint64 uid, QList<File> *files, QString *reason);

// Writes checked files into the user's engine folder, each atomically;
// host files no longer proposed are removed. zelq.connect, which the client
// keeps there itself, is written only when it is missing, and handed to
// the user.
bool writeAccepted(int engineFolder, const QList<File> &files, qint64 uid, QString *reason);

} // namespace EngineFolder

#endif // ENGINEFOLDER_H
