#ifndef GROUPMERGE_H
#define GROUPMERGE_H

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The group list page's data work, apart from its widgets: the engine's group
// states merged into the cloud's groups, the list frame's size and the
// pruning of the engine's reconnect list against the account's groups.
namespace GroupMerge {

// One cloud group with the engine's state of it: the first engine group whose
// "Name" equals the group's "id". Connected there ("Status" 1): "clientStatus"
// becomes 3 and engineConnected is set. Otherwise, or with no engine entry, a
// "clientStatus" of 3 becomes 2. With an entry, the terminals online are
// rewritten when sites plus terminals online differ from the engine's
// "OnlineCount" o: o minus the sites when o is greater, else o.
QJsonObject mergeEngineState(QJsonObject group, const QJsonArray &engineGroups, bool *engineConnected = nullptr);

// The whole list merged, in its order. anyEngineConnected is set when one of
// its groups is connected in the engine (the window then hides the waiting
// overlay).
QJsonArray mergeEngineStates(const QJsonArray &groups, const QJsonArray &engineGroups,
                             bool *anyEngineConnected = nullptr);

// The list frame's size for n groups. maxHeight -1: the maximum height stays.
struct FrameSize {
    int maxWidth = 0;
    int minHeight = 0;
    int maxHeight = -1;
};
FrameSize frameSize(int groupCount);

// The grid cell of the tile at index i: four tiles to a row.
inline int tileRow(int index)
{
    return index / 4;
}
inline int tileColumn(int index)
{
    return index % 4;
}

// The new content of zelq.connect: the ids it lists (in file order) that are
// still among the account's groups, one per line. Empty ids are dropped.
QString connectFileContent(const QStringList &localIds, const QJsonArray &cloudGroups);

// Whether a "searchTeam" answer can prune zelq.connect: its "data" must be an
// array. An answer without one would otherwise read as "no groups" and empty
// the reconnect list.
bool answerHasGroupArray(const QJsonObject &answer);

} // namespace GroupMerge

#endif // GROUPMERGE_H
