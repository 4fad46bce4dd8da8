/*
 * Carries out the device table's row actions on the text of an address cell. Copying and pinging
 * both cut the own-device marker first. ping then checks the address and the path, writes the
 * script, makes it executable and opens it, and returns false at the first of these checks or file
 * steps that fails.
 */
#include "ui/tables/devicetableactions.h"

#include "core/qutils.h"
#include "core/simpleqtlogger.h"
#include "engine/commandcheck.h"
#include "ui/widgets/systemopener.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>

QString DeviceTableActions::stripOwnMarker(const QString &text)
{
    return text.endsWith(QLatin1String(" *")) ? text.left(text.size() - 2) : text;
}

void DeviceTableActions::copyText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

void DeviceTableActions::copyVirtualIp(const QString &addressCell)
{
    copyText(stripOwnMarker(addressCell));
}

QByteArray DeviceTableActions::pingScript(const QString &address)
{
    // The address enters the shell text unquoted, so a caller has to check it first, as ping does
    // with checkIPv4.
    return QStringLiteral("#!/bin/sh\n%1").arg(QStringLiteral("ping %1").arg(address)).toUtf8();
}

bool DeviceTableActions::ping(const QString &configDir, const QString &addressCell)
{
    const QString address = stripOwnMarker(addressCell);
    if (!CommandCheck::checkIPv4(address, QStringLiteral("the ping script")))
        return false;
    const QString path = configDir + QStringLiteral("/ping");
    if (!CommandCheck::checkPath(path, QStringLiteral("the ping script")))
        return false;
    if (!QUtils::writeFile(path, QString::fromUtf8(pingScript(address))))
        return false;
    QFile script(path);
    if (!script.setPermissions(script.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser)) {
        QTLOG_ERROR(QStringLiteral("cannot make %1 executable: %2").arg(path, script.errorString()));
        return false;
    }
    SystemOpener::openDocument(path);
    return true;
}

bool DeviceTableActions::popupMenu(QAbstractItemView *view, QMenu *menu, const QPoint &pos)
{
    if (!view || !menu || !view->indexAt(pos).isValid())
        return false;
    // exec blocks until the menu closes, so true comes back only after a choice or a dismissal.
    menu->exec(QCursor::pos());
    return true;
}
