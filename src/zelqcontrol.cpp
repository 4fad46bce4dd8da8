/*
 * Looks up single values in zelq.conf under the user's data directory; the other engine calls give
 * fixed answers or do nothing.
 */
#include "zelqcontrol.h"

#include "qutils.h"

#include <QStringList>

ZelqControl::ZelqControl(QObject *parent) : QObject(parent) { msSingleton = this; }
ZelqControl::~ZelqControl() = default;

QString ZelqControl::getZelqConfigPath() { return QUtils::getUserDataDir() + QStringLiteral("/zelq"); }

// The file is read again on each call, so no cached value has to be renewed.
QString ZelqControl::getConfValue(const QString &key)
{
    QString text;
    QUtils::readFile(getZelqConfigPath() + QStringLiteral("/zelq.conf"), text);
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(key)) {
            const QStringList parts = line.split(QLatin1Char('='));
            // For key "Port" the line "Port = 655" gives "655"; a line without '=' gives an empty
            // string.
            return parts.size() > 1 ? parts.at(1).trimmed() : QString();
        }
    }
    return QString();
}

void ZelqControl::initZelqConf() {}
QString ZelqControl::getZelqdVersion() { return QStringLiteral("N/A"); }
void ZelqControl::slot_zelqRequest(QString fun, QVariant params) { Q_UNUSED(fun) Q_UNUSED(params) }
