#ifndef DEVICETABLEACTIONS_H
#define DEVICETABLEACTIONS_H

#include <QByteArray>
#include <QPoint>
#include <QString>

class QAbstractItemView;
class QMenu;

// What the device table's context menu and the own-address buttons do: copy
// an address or a name, and ping a device in a terminal window through a
// small script in the engine configuration folder.
class DeviceTableActions
{
public:
    // The text without the own-device marker " *" at its end.
    static QString stripOwnMarker(const QString &text);

    // Puts text on the system clipboard.
    static void copyText(const QString &text);
    // Copy Virtual IP: the row's address cell without the marker.
    static void copyVirtualIp(const QString &addressCell);

    // The ping script for a dotted IPv4 address.
    static QByteArray pingScript(const QString &address);
    // Ping: writes configDir/ping for the row's address cell, makes it
    // executable (the client wrote it, so no administrator step is needed)
    // and hands the path to the desktop's opener as one argument. Nothing
    // happens (an error is logged) when the address is no strict dotted
    // IPv4, the path is unfit or the script cannot be written.
    static bool ping(const QString &configDir, const QString &addressCell);

    // Runs menu at the cursor when view has a cell at pos (view
    // coordinates); false, and no menu, otherwise.
    static bool popupMenu(QAbstractItemView *view, QMenu *menu, const QPoint &pos);
};

#endif // DEVICETABLEACTIONS_H
