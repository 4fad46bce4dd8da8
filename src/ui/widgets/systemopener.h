#ifndef SYSTEMOPENER_H
#define SYSTEMOPENER_H

#include <QString>
#include <QStringList>

#include <functional>

// Hands files to the desktop: reveals a file or folder in the file manager,
// or opens a document with the program the desktop associates with it. On
// macOS both go through the system's "open" tool ("open -R PATH" and
// "open PATH"); elsewhere through xdg-open, which cannot select a file, so a
// reveal opens the folder that holds it. Paths always travel as one argument
// of a program started without a shell, and nothing waits for the outcome.
class SystemOpener
{
public:
    using Starter = std::function<bool(const QString &program, const QStringList &arguments)>;

    static void reveal(const QString &path);
    static void openDocument(const QString &path);

    // The program and arguments each of the two uses on this system.
    static QStringList revealCommand(const QString &path);
    static QStringList openCommand(const QString &path);

    // Tests record the programs instead of starting them; an empty starter
    // restores the detached start.
    static void setStarter(const Starter &starter);

private:
    static void start(const QStringList &command);
};

#endif // SYSTEMOPENER_H
