#ifndef MODELITEM_H
#define MODELITEM_H

#include <QString>

// One row of the device table: a member of the open group joined with the
// engine's node of the same name.
struct ModelItem {
    QString ip;        // virtual IPv4 address, dotted
    QString userId;    // account that owns the device
    QString labelName; // device name, the engine node's name
    QString alias;
    int type = 0; // 1 Android phone, 2 iPhone, 3 Windows PC, 4 Mac, 5 Linux PC, other router
    int role = 0; // 1: the group's gateway
    double inMB = 0;
    double outMB = 0;
    int latency = 0; // milliseconds
    int status = 0;  // 0 disconnected, 1 relay, 2 direct, 3 connecting
};

#endif // MODELITEM_H
