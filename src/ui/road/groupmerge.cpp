/*
 * Combines cloud groups with the engine's view of them and derives layout sizes and file content
 * from the result. mergeEngineStates runs mergeEngineState on each group and gathers the connected
 * flags. The functions share no state and work on copies or new values, so the caller's arrays
 * stay unchanged.
 */
#include "ui/road/groupmerge.h"

#include <QJsonValue>

namespace GroupMerge {

QJsonObject mergeEngineState(QJsonObject group, const QJsonArray &engineGroups, bool *engineConnected)
{
    if (engineConnected)
        *engineConnected = false;
    const QString id = group.value(QLatin1String("id")).toString();
    // Read before the loop, so the downgrade from 3 to 2 depends on the cloud's value.
    const int clientStatus = group.value(QLatin1String("clientStatus")).toInt();
    for (const QJsonValue &v : engineGroups) {
        const QJsonObject engine = v.toObject();
        if (engine.value(QLatin1String("Name")).toString() != id)
            continue;
        if (engine.value(QLatin1String("Status")).toInt() == 1) {
            group.insert(QStringLiteral("clientStatus"), 3);
            if (engineConnected)
                *engineConnected = true;
        } else if (clientStatus == 3) {
            group.insert(QStringLiteral("clientStatus"), 2);
        }
        const int sites = group.value(QLatin1String("siteOnlineCount")).toInt();
        const int terminals = group.value(QLatin1String("terminalOnlineCount")).toInt();
        const int online = engine.value(QLatin1String("OnlineCount")).toInt();
        // With 2 sites and 1 terminal, an engine count of 5 gives 3 terminals. With 4 sites and no
        // terminals, a count of 3 is not above the sites and is stored as 3.
        if (sites + terminals != online)
            group.insert(QStringLiteral("terminalOnlineCount"), online > sites ? online - sites : online);
        // Later engine entries with the same name are ignored.
        return group;
    }
    if (clientStatus == 3)
        group.insert(QStringLiteral("clientStatus"), 2);
    return group;
}

QJsonArray mergeEngineStates(const QJsonArray &groups, const QJsonArray &engineGroups, bool *anyEngineConnected)
{
    QJsonArray merged;
    bool any = false;
    for (const QJsonValue &v : groups) {
        bool connected = false;
        merged.append(mergeEngineState(v.toObject(), engineGroups, &connected));
        any = any || connected;
    }
    if (anyEngineConnected)
        *anyEngineConnected = any;
    return merged;
}

FrameSize frameSize(int groupCount)
{
    FrameSize s;
    if (groupCount < 5) {
        // Up to four tiles the width follows the count: 3 groups give 615, and none gives 0.
        s.maxWidth = groupCount * 205;
        s.minHeight = 150;
    } else if (groupCount < 9) {
        s.maxWidth = 760;
        s.minHeight = 300;
        s.maxHeight = 320;
    } else {
        s.maxWidth = 760;
        s.minHeight = 420;
        s.maxHeight = 420;
    }
    return s;
}

QString connectFileContent(const QStringList &localIds, const QJsonArray &cloudGroups)
{
    QString content;
    for (const QString &id : localIds) {
        if (id.isEmpty())
            continue;
        for (const QJsonValue &v : cloudGroups) {
            if (v.toObject().value(QLatin1String("id")).toString() == id) {
                content += id + QLatin1Char('\n');
                // Stops at the first match, so an id occurring twice in the cloud list is written
                // once per local entry.
                break;
            }
        }
    }
    return content;
}

bool answerHasGroupArray(const QJsonObject &answer)
{
    return answer.value(QLatin1String("data")).isArray();
}

} // namespace GroupMerge
