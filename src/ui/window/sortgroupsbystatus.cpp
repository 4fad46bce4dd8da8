/*
 * Sorts a JSON array of objects by one integer field, swapping elements through the array's
 * reference proxies.
 */
#include "ui/window/sortgroupsbystatus.h"

#include <QJsonObject>

#include <algorithm>

void swap(QJsonValueRef first, QJsonValueRef second)
{
    // Both values are copied out before either write, since assigning to first overwrites its
    // element.
    const QJsonValue firstValue = first;
    const QJsonValue secondValue = second;
    first = secondValue;
    second = firstValue;
}

void sortGroupsByStatus(QJsonArray &groups)
{
    const auto byStatus = [](const QJsonValue &a, const QJsonValue &b) {
        return a.toObject().value(QLatin1String("clientStatus")).toInt() >
               b.toObject().value(QLatin1String("clientStatus")).toInt();
    };
    std::sort(groups.begin(), groups.end(), byStatus);
}
