/*
 * Computes display values and next steps from counters, reply fields and the caller's current
 * state. Most functions keep nothing between calls: the caller holds the relay index, miss count
 * and tick count, and passes the returned values back in next time. Only the rate sampler and the
 * link-up latch remember earlier calls, so each needs one lasting object fed in time order.
 */
#include "ui/road/connectionfigures.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>

namespace ConnectionFigures {

qint64 latencyMs(qint64 rttUs)
{
    if (rttUs <= 0)
        return rttUs;
    // Plain division would give 0 here, which shownLatency treats as a reply without a time. Thus
    // 999 gives 1, and 1999 also gives 1.
    if (rttUs < 1000)
        return 1;
    return rttUs / 1000;
}

QString durationText(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    const auto part = [](qint64 v) { return v < 10 ? QLatin1Char('0') + QString::number(v) : QString::number(v); };
    return QStringLiteral("%1:%2:%3").arg(part(seconds / 3600), part((seconds % 3600) / 60), part(seconds % 60));
}

Totals trafficTotals(quint64 firstCounter, quint64 secondCounter)
{
    Totals t;
    double factor;
    // After the OR, a bit at position 30 or above is set exactly when at least one counter has
    // reached 2^30. The larger counter picks the unit for both, so the smaller may read 0.00. The
    // MB limit is about 0.01 MB: 10486 bytes is the first whole count to reach it.
    if (((firstCounter | secondCounter) >> 30) != 0) {
        t.unit = QStringLiteral("(GB)");
        factor = 1.0 / (1024.0 * 1024.0 * 1024.0);
    } else if (firstCounter > 10485 || secondCounter > 10485) {
        t.unit = QStringLiteral("(MB)");
        factor = 1.0 / (1024.0 * 1024.0);
    } else {
        t.unit = QStringLiteral("(KB)");
        factor = 1.0 / 1024.0;
    }
    t.receiveText = QString::number(double(firstCounter) * factor, 'f', 2);
    t.sendText = QString::number(double(secondCounter) * factor, 'f', 2);
    return t;
}

RateSampler::Rates RateSampler::sample(quint64 firstCounter, quint64 secondCounter, quint64 nowMs)
{
    Rates r;
    // A zero prevMs means there is no earlier sample. Requiring later time and larger counters
    // also keeps the unsigned subtractions from wrapping. Growth of 5000 bytes over 2000 ms gives
    // 2.5.
    if (prevMs != 0 && prevMs < nowMs) {
        const double span = double(nowMs - prevMs);
        if (firstCounter > prevFirst)
            r.first = double(firstCounter - prevFirst) / span;
        if (secondCounter > prevSecond)
            r.second = double(secondCounter - prevSecond) / span;
    }
    // The baseline moves even when no rate was produced, so after a counter restarts at a lower
    // value the next sample is measured from there.
    prevFirst = firstCounter;
    prevSecond = secondCounter;
    prevMs = nowMs;
    return r;
}

void RateSampler::reset()
{
    prevFirst = prevSecond = prevMs = 0;
}

quint64 RateSampler::sampleClockMs()
{
    return quint64(QDateTime::currentSecsSinceEpoch()) * 1000u;
}

bool NodeInfo::reachable() const
{
    return latencyMs(rtt) > 0 || (flags & 0x20u) != 0;
}

bool NodeInfo::isRelayRole() const
{
    return hasRole && (role == QLatin1String("OVR") || role == QLatin1String("OVC"));
}

NodeInfo parseNodeInfo(const QString &line)
{
    NodeInfo info;
    const QStringList f = line.split(QLatin1Char(' '));
    // This guards the indexes up to 19; the later size checks guard 21, 23 and 27. A number that
    // fails to parse becomes 0.
    if (f.size() < 20)
        return info;
    info.valid = true;
    info.name = f.at(2);
    info.flags = f.at(11).toUInt(nullptr, 16);
    info.rtt = f.at(19).toLongLong();
    if (f.size() >= 24) {
        info.hasCounters = true;
        info.firstCounter = f.at(21).toULongLong();
        info.secondCounter = f.at(23).toULongLong();
    }
    if (f.size() >= 28) {
        info.hasRole = true;
        info.role = f.at(27);
    }
    return info;
}

RelayScan scanRelays(const QJsonArray &nodes)
{
    RelayScan scan;
    for (const QJsonValue &v : nodes) {
        const QJsonObject node = v.toObject();
        const QString role = node.value(QLatin1String("role")).toString();
        if (!role.startsWith(QLatin1String("OVR")) && !role.startsWith(QLatin1String("OVC")))
            continue;
        // Link state and best relay are judged separately: a positive rtt can win even if this
        // node's "reachable" is missing or 0.
        if (node.value(QLatin1String("reachable")).toInt() >= 1)
            scan.linkUp = true;
        const qint64 rtt = node.value(QLatin1String("rtt")).toInt();
        if (rtt > 0 && (scan.bestRtt == 0 || rtt < scan.bestRtt)) {
            scan.bestRtt = rtt;
            scan.bestRelay = node.value(QLatin1String("name")).toString();
        }
    }
    return scan;
}

int relayIndexInRange(int relayIndex, int relayCount)
{
    return relayIndex < 0 || relayIndex >= relayCount ? 0 : relayIndex;
}

QString relayToProbe(const QString &currentRelay, const QStringList &relayNames, int &relayIndex)
{
    // Without a relay the cloud reports online there is nothing to probe, and
    // no index to take a name from.
    if (relayNames.isEmpty())
        return QString();
    // The caller's index is corrected even when currentRelay is returned, so a shortened list
    // cannot leave it out of range.
    relayIndex = relayIndexInRange(relayIndex, relayNames.size());
    if (!currentRelay.isEmpty())
        return currentRelay;
    return relayNames.at(relayIndex);
}

RelayMiss relayUnreachable(int relayIndex, int relayCount, int connectionState)
{
    RelayMiss miss;
    if (relayCount <= 0)
        return miss;
    miss.declareDown = connectionState != 2 && relayIndex == relayCount - 1;
    // With three relays, index 2 wraps to 0. A negative index can leave a negative remainder,
    // which is raised to 0 below.
    miss.nextIndex = (relayIndex + 1) % relayCount;
    if (miss.nextIndex < 0)
        miss.nextIndex = 0;
    return miss;
}

IsConnectedStep isConnectedAnswer(bool ok, bool linkUp, int misses)
{
    IsConnectedStep step;
    if (ok && linkUp) {
        step.linked = true;
        step.misses = 0;
        return step;
    }
    step.clearLinkUp = !ok;
    // The count is from before this answer, so 3 means the fourth miss. An answer that is ok
    // without a link also raises the count, but neither clears the link nor sends a start.
    step.sendStart = misses >= 3 && !ok;
    step.misses = misses + 1;
    return step;
}

bool connectCheckTimedOut(int triesBefore)
{
    return triesBefore >= 60;
}

ShownLatency shownLatency(qint64 latency, bool linkUp, const QString &shownText)
{
    ShownLatency shown;
    shown.value = latency;
    if (latency == 0 && linkUp) {
        // Text that is not a number converts to 0, which keeps the spinner running.
        shown.value = shownText.toLongLong();
        shown.spinnerRunning = shown.value == 0;
    }
    return shown;
}

ClearedFigures clearedFigures(bool linkUp, const QString &shownLatency)
{
    ClearedFigures f;
    f.latency = linkUp ? QString::number(shownLatency.toLongLong()) : QStringLiteral("0");
    f.duration = durationText(0);
    f.receiveText = QStringLiteral("0.00");
    f.sendText = f.receiveText;
    return f;
}

TrafficTick trafficTick(int ticks)
{
    TrafficTick t;
    // A count of 0 triggers both probes. At 35 the count restarts and returns 1, so later rounds
    // run from 1 to 35, with the relay probe at 25 and the own-node probe at 35.
    t.probeRelay = ticks % 25 == 0;
    if (ticks % 35 == 0) {
        t.probeOwnNode = true;
        ticks = 0;
    }
    t.nextTicks = ticks + 1;
    return t;
}

bool LinkUpLines::due(bool linkUp, bool leaving)
{
    if (!linkUp) {
        // Losing the link rearms the latch. Leaving does not set it, so the lines stay due for a
        // later call.
        sent = false;
        return false;
    }
    if (sent || leaving)
        return false;
    sent = true;
    return true;
}

} // namespace ConnectionFigures
