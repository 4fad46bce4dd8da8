/*
 * Builds each command as a list with the program first and its arguments after it, then hands it
 * to the starter, if one is set, or to a detached process.
 */
#include "ui/widgets/systemopener.h"

#include <QFileInfo>
#include <QProcess>

namespace {

// The local static is created at first use, so it does not depend on the initialisation order of
// other files.
SystemOpener::Starter &starterSlot()
{
    static SystemOpener::Starter starter;
    return starter;
}

} // namespace

QStringList SystemOpener::revealCommand(const QString &path)
{
#ifdef Q_OS_MACOS
    return {QStringLiteral("open"), QStringLiteral("-R"), path};
#else
    const QFileInfo info(path);
    // Whatever is not an existing folder yields its parent: "/tmp/a.txt" gives "/tmp".
    return {QStringLiteral("xdg-open"), info.isDir() ? path : info.absolutePath()};
#endif
}

QStringList SystemOpener::openCommand(const QString &path)
{
#ifdef Q_OS_MACOS
    return {QStringLiteral("open"), path};
#else
    return {QStringLiteral("xdg-open"), path};
#endif
}

void SystemOpener::reveal(const QString &path)
{
    start(revealCommand(path));
}

void SystemOpener::openDocument(const QString &path)
{
    start(openCommand(path));
}

void SystemOpener::setStarter(const Starter &starter)
{
    starterSlot() = starter;
}

void SystemOpener::start(const QStringList &command)
{
    // Needs a non-empty list; both command builders return at least two entries.
    const QString program = command.first();
    const QStringList arguments = command.mid(1);
    if (starterSlot())
        starterSlot()(program, arguments);
    else
        QProcess::startDetached(program, arguments);
}
