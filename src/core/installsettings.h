#ifndef INSTALLSETTINGS_H
#define INSTALLSETTINGS_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Values that belong to the installation rather than to the user: they live in
// installation.ini beside the programs (written by the build) and are the same
// for every user of this copy of the client.
class InstallSettings
{
public:
    // Cloud application key, sent as header "Apikey".
    static QString apiKey();
    // The key of the password cipher, written as 32 hexadecimal digits (16
    // bytes). A value of another length gives those bytes, one that is no
    // hexadecimal text none: the cipher refuses any key but 16 bytes.
    static QByteArray passwordKey();
    // The fixed start parameter of ZelqDaemon.
    static QString daemonStartParam();
    // Default cloud API host and web-console host.
    static QString apiHost();
    static QString webHost();
    // The root-owned folder under which the helper daemon keeps the engine
    // folder of each user (<root>/<uid>); the engine runs only there.
    static QString engineRoot();
    // Program that runs a shell line with administrator rights.
    static QString adminPromptProgram();
    // CA certificate files (PEM) trusted for HTTPS on top of the system store.
    static QStringList caFiles();
    // The publisher keys an update must be signed with: Ed25519 public keys,
    // each written as the base64 of its 32 raw bytes, separated by commas.
    // Only well-formed keys that pass UpdateSignature::keyProblem are
    // returned (problems() names the others and why); an empty list means
    // that no update is installed or opened. Each key that is refused by
    // keyProblem is logged as one ERROR line, with problems()'s text, the
    // first time it is refused in the process.
    static QList<QByteArray> updateKeys();

    // How far problems() checks the update keys: their form only (base64 of
    // 32 bytes), or that as well as UpdateSignature::keyProblem, which loads
    // the crypto module.
    enum class KeyCheck { Form, Curve };
    // One text for each value that is missing or of the wrong form (the
    // administrator prompt has a default and counts as missing only when
    // that is replaced by something that is no absolute path); empty when
    // all are usable.
    static QStringList problems(KeyCheck keyCheck = KeyCheck::Curve);
    // Logs each problem, the update keys checked for their form only, as one
    // ERROR line; the program calls it at start-up, which so leaves libcrypto
    // out. updateKeys() logs the keys that fail the curve check.
    static void logProblems();

    // installation.ini in the application folder unless a file was set.
    static QString filePath();
    // Tests point the reader at a file of their own; an empty path restores
    // the default.
    static void setFilePath(const QString &path);
    // Applies caFiles() to Qt's default TLS configuration, so every network
    // access of the process trusts the same set. Peer verification stays on.
    // Returns false when a named file could not be read.
    static bool applyTlsTrust();
    // Reads each CA file named, as applyTlsTrust() does, without touching
    // the TLS configuration; true when every one gave a certificate. With
    // none named, nothing is read and no TLS library is set up.
    static bool caFilesReadable();
    // Setting up Qt's TLS configuration loads and initialises the TLS
    // library, several MiB of a process that may never talk to the cloud;
    // it waits for the first network access instead. applyTlsTrustLater()
    // asks for the trust to be (re)applied then; ensureTlsTrust(), called
    // before every access, applies it when it was asked for or was never
    // applied. Both may be called from any thread.
    static void applyTlsTrustLater();
    static void ensureTlsTrust();

private:
    static QString value(const char *key, const QString &fallback = QString());
};

#endif // INSTALLSETTINGS_H
