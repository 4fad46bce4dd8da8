#ifndef COMMANDCHECK_H
#define COMMANDCHECK_H

#include <QString>

// Checks for values placed into a command line for ZelqDaemon, which runs it
// with administrator rights after splitting it into words (double quotes group
// a word, no shell). A value that fails must not be sent: build nothing and
// log, which the check* functions do.
class CommandCheck
{
public:
    // An absolute path that can stand inside double quotes: not empty, starts
    // with '/', no double quote and no control character (a line feed would
    // end the command line early).
    static bool isSafePath(const QString &path);

    // isSafePath, and QUtils::isStrictIPv4 for addresses, logging an error
    // that names what the value was for.
    static bool checkPath(const QString &path, const QString &what);
    static bool checkIPv4(const QString &address, const QString &what);

    // The path in double quotes for a daemon command line, or an empty text
    // (logged) when it fails isSafePath.
    static QString quotedPath(const QString &path, const QString &what);
};

#endif // COMMANDCHECK_H
