#ifndef CONNECTIONFIGURES_H
#define CONNECTIONFIGURES_H

#include <QJsonArray>
#include <QString>
#include <QStringList>

// The figures of the connection bar and the group details, worked out from
// the engine's replies without touching a widget: latency, connection time,
// traffic totals and rates, the relay probing, the "is_connected" counting
// and the timers' tick plans. The window feeds in what it holds and paints
// what comes out.
namespace ConnectionFigures {

// Latency in milliseconds of a round-trip time in microseconds: 1 ms for 1 to
// 999 us, whole milliseconds from 1000 us on, and the time itself when it is
// 0 or less.
qint64 latencyMs(qint64 rttUs);

// The connection time as hours:minutes:seconds, each below 10 with one
// leading zero ("01:01:01", "10:00:00", "100:00:00"). A negative time (the
// clock was set back) shows as 0.
QString durationText(qint64 seconds);

// The two traffic totals in one unit: "(GB)" once either counter reaches
// 2^30 bytes, "(MB)" above 10485 bytes, "(KB)" otherwise; both with two
// decimals. receiveText is of the first counter (logged as total_in_bytes),
// sendText of the second: the same pairing as the speed chart's, whose
// received line is the first counter's rate, so both name one direction.
struct Totals {
    QString unit;
    QString receiveText;
    QString sendText;
};
Totals trafficTotals(quint64 firstCounter, quint64 secondCounter);

// Rates of the own node's two byte counters in bytes per millisecond, from
// one sample to the next. The first sample, a sample not later than the one
// before, and a counter that did not grow give 0.
class RateSampler
{
public:
    struct Rates {
        double first = 0;
        double second = 0;
    };
    // nowMs: the sample's time in milliseconds (whole seconds times 1000 in
    // the window, see sampleClockMs).
    Rates sample(quint64 firstCounter, quint64 secondCounter, quint64 nowMs);
    void reset();
    quint64 previousMs() const { return prevMs; }

    // The system clock's whole seconds times 1000.
    static quint64 sampleClockMs();

private:
    quint64 prevFirst = 0;
    quint64 prevSecond = 0;
    quint64 prevMs = 0;
};

// The engine's node-information line, split at single blanks with empty
// fields kept. Only a line of at least 20 fields is valid.
struct NodeInfo {
    bool valid = false;
    QString name;   // field 2
    uint flags = 0; // field 11, hexadecimal
    qint64 rtt = 0; // field 19, microseconds
    bool hasCounters = false;
    quint64 firstCounter = 0;  // field 21 (logged as total_in_bytes)
    quint64 secondCounter = 0; // field 23 (logged as total_out_bytes)
    bool hasRole = false;
    QString role; // field 27

    // Latency above 0 or the reachable flag 0x20.
    bool reachable() const;
    // The role names a relay ("OVR" or "OVC").
    bool isRelayRole() const;
};
NodeInfo parseNodeInfo(const QString &line);

// The relays among a traffic reply's nodes (role beginning with "OVR" or
// "OVC"): the link is up when any has "reachable" 1 or more; the best relay is
// the one with the smallest positive "rtt", the first on a tie, and none
// (empty name, rtt 0) when no relay has a positive rtt.
struct RelayScan {
    bool linkUp = false;
    QString bestRelay;
    qint64 bestRtt = 0;
};
RelayScan scanRelays(const QJsonArray &nodes);

// relayIndex brought into range of a list of relayCount relays: 0 when it is
// outside.
int relayIndexInRange(int relayIndex, int relayCount);

// The relay the next node-information request probes, which the window keeps
// as currentRelay: currentRelay, or the relay at relayIndex when it is empty
// (relayIndex brought into range first). An empty result means there is
// nothing to probe: the request is skipped. That is always so while the cloud
// reports no relay online (relayNames empty).
QString relayToProbe(const QString &currentRelay, const QStringList &relayNames, int &relayIndex);

// A relay found unreachable in a node-information line. The link is declared
// down only when it was the last relay of the list and the window is not
// connecting; the next probe goes to the following relay, wrapping round.
struct RelayMiss {
    bool declareDown = false;
    int nextIndex = 0;
};
RelayMiss relayUnreachable(int relayIndex, int relayCount, int connectionState);

// One "is_connected" answer while the detail page shows.
struct IsConnectedStep {
    bool linked = false;      // ok with the link up: stop the spinner, misses back to 0, nothing else
    bool clearLinkUp = false; // ok false
    bool sendStart = false;   // the fourth and every later miss in a row with ok false
    int misses = 0;           // the count after this answer
};
IsConnectedStep isConnectedAnswer(bool ok, bool linkUp, int misses);

// One connect check without link, with the tries counted before it: true on
// the 61st, when the check gives up.
bool connectCheckTimedOut(int triesBefore);

// The latency the bar shows after a traffic reply or a relay line: a latency
// of 0 while the link is up keeps the number shown (the reply had no time);
// the status spinner runs while the shown number is still 0 with the link up.
struct ShownLatency {
    qint64 value = 0;
    bool spinnerRunning = false;
};
ShownLatency shownLatency(qint64 latency, bool linkUp, const QString &shownText);

// The group details' figures once they are cleared (leaving the group, or
// the engine's answer that it is left): no connection time, no traffic. The
// latency is the relay link's: it stays while that link is up, so a leave
// the engine has not answered yet (and may still be cancelled) keeps it, and
// goes back to 0 once the link is down or the group is left.
struct ClearedFigures {
    QString latency;
    QString duration;
    QString receiveText;
    QString sendText;
};
ClearedFigures clearedFigures(bool linkUp, const QString &shownLatency);

// One tick of the 1-second traffic timer.
struct TrafficTick {
    bool probeRelay = false;   // every 25th tick of the count
    bool probeOwnNode = false; // the count at a multiple of 35, which starts it again
    int nextTicks = 0;
};
TrafficTick trafficTick(int ticks);

// The up script's interface and route lines go to the daemon once for every
// link that comes up, whichever answer shows it up first (a traffic reply, a
// relay line, a connect check), and not again while that link stays up. The
// window tells each state of the link it has seen after an answer or a check;
// a link seen up while the window signs out or quits gets no lines (its
// engine is about to stop) and still gets them once it is seen up after that.
class LinkUpLines
{
public:
    // True when the lines are to be sent now.
    bool due(bool linkUp, bool leaving);

private:
    bool sent = false;
};

} // namespace ConnectionFigures

#endif // CONNECTIONFIGURES_H
