#ifndef SORTGROUPSBYSTATUS_H
#define SORTGROUPSBYSTATUS_H

#include <QJsonArray>
#include <QJsonValue>

// Lets the standard algorithms exchange two elements of a QJsonArray through
// its iterators, whose reference type is a proxy the generic swap cannot move.
void swap(QJsonValueRef first, QJsonValueRef second);

// Orders the cloud's group list in place so that groups with a higher
// "clientStatus" come first (the connected group, status 3, heads the list).
// A missing or non-integer status counts as 0. Equal statuses keep no
// particular order.
void sortGroupsByStatus(QJsonArray &groups);

#endif // SORTGROUPSBYSTATUS_H
