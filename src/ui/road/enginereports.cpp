/*
 * Turns the controller's loosely typed report data and JSON text into plain decisions, giving
 * unreadable input a defined result.
 */
#include "ui/road/enginereports.h"

#include <QJsonDocument>

namespace EngineReports {

bool startCounts(const QVariant &data)
{
    bool isInt = false;
    const int value = data.toInt(&isInt);
    return !isInt || value == 0;
}

StopStep stopReport(const QVariant &data, bool quitting, bool signingOut)
{
    StopStep step;
    // toInt gives 0 for data that is no integer, so such a report is not final.
    step.final = data.toInt() > 0;
    if (step.final) {
        step.endProcess = quitting;
        // Quitting wins when both flags are set.
        step.showLoginPage = !quitting && signingOut;
    }
    return step;
}

QJsonArray parseEngineGroups(const QString &json, bool *ok)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (ok)
        *ok = error.error == QJsonParseError::NoError;
    return error.error == QJsonParseError::NoError ? doc.array() : QJsonArray();
}

} // namespace EngineReports
