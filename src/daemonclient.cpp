/*
 * Constructing the object stores it in msSingleton; starting and requests do nothing.
 */
#include "daemonclient.h"

DaemonClient::DaemonClient(QObject *parent) : QObject(parent) { msSingleton = this; }
DaemonClient::~DaemonClient() = default;
void DaemonClient::startDaemon() {}
void DaemonClient::slot_deamonRequest(const QString &cmd) { Q_UNUSED(cmd) }
