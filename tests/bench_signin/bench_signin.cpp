// bench_signin: sign-in to connected, end to end, with the product's own waits.
//
// The real MainWindow, its HTTP client, cloud API, engine controller and
// daemon client run against the local test cloud (demo world), the real
// ZelqDaemon (started through the prompt stand-in when the window opens) and
// the stand-in engine that the daemon starts. No wait of the client is
// shortened. One run, in a fresh window with a data folder of its own:
//   the clock starts just before Login is pressed on the login page (demo
//   account), the benchmark waits for the group tiles, opens the group,
//   presses the connection button and stops the clock at the first moment the
//   bar shows "Connected" with the link up (checked after every engine reply
//   and cloud answer the window handled, and by a 1 ms poll).
// Two roads: "member" connects Office, of which the machine is a member (the
// connect request goes out at once); "join" connects Home lab, which the
// machine joins first (join on the cloud, sync, connect 1.5 s after "sync").
//
// Run on demand, under the machine-wide lock (it starts the daemon and the
// engine): flock /tmp/zelq-e2e.lock bench-bin/bench_signin [runs] [--road member|join|both] [--timeline]

#include "windowe2e.h"

#include "cloud/qhttpclient.h"
#include "engine/zelqcontrol.h"
#include "ui/dialogs/waitingdialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const char kOffice[] = "880001";
const char kHomeLab[] = "880002";

// Folds line breaks and runs of spaces into single spaces so that an event stays on one printed
// line. The limit counts only the kept text: with the default of 60, a text of 64 characters comes
// back as 60 plus the three dots.
QString shortened(const QString &text, int size = 60)
{
    QString one = text.simplified();
    return one.size() > size ? one.left(size) + QStringLiteral("...") : one;
}

// The text is more than something to print: RoadWalk finds requests, replies and causes again by
// the exact wording of what, so a changed phrase in runOnce needs the same change there.
struct Event {
    double ms = 0;
    QString what;
};

// Events of one run on the run's clock, from the GUI thread and the engine
// controller's thread.
class Timeline
{
public:
    void start() { clock.start(); }
    // Nanoseconds divided down to fractional milliseconds, so events less than a millisecond apart
    // keep their order.
    double now() const { return double(clock.nsecsElapsed()) / 1e6; }
    void add(const QString &what)
    {
        // The time is taken before the lock, so waiting for the other thread does not shift it. In
        // return two threads may append out of time order, which all() puts right.
        const double at = now();
        QMutexLocker lock(&mutex);
        events.push_back({at, what});
    }
    QList<Event> all() const
    {
        // Copies under the lock and sorts by time for the reader. The stable sort keeps events
        // with equal times in the order they were added, and RoadWalk relies on the rising order
        // when it counts the n-th request or reply.
        QMutexLocker lock(&mutex);
        QList<Event> out = events;
        std::stable_sort(out.begin(), out.end(), [](const Event &a, const Event &b) { return a.ms < b.ms; });
        return out;
    }
    // The first event whose text starts with prefix at or after from; -1 if none.
    double first(const QString &prefix, double from = 0) const
    {
        for (const Event &e : all())
            if (e.ms >= from && e.what.startsWith(prefix))
                return e.ms;
        return -1;
    }

    QElapsedTimer clock;

private:
    // Mutable because the const readers have to lock it too.
    mutable QMutex mutex;
    QList<Event> events;
};

// When ok is false, why holds the reason and the times mean nothing. The events are filled for a
// finished run and for one that timed out while connecting; the earlier failures leave them empty.
struct Run {
    bool ok = false;
    double elapsedMs = 0;
    int connectedState = -1;
    QString why;
    QList<Event> events;
};

// Takes its own copy because it sorts. Five values give the one at index 2, four give the mean of
// those at 1 and 2, and an empty list gives 0.
double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

} // namespace

// The window's friend: the benchmark reads the link flag, the stored state,
// the HTTP client and the waiting overlay.
class TestMainWindow
{
public:
    // One rig serves all the runs. main starts it once before the first runOnce, and each run
    // opens its own window on it.
    WindowE2eRig rig;

    // Hooks the listeners to a fresh window, starts the clock, drives the window from Login to the
    // connection button and returns the events up to the stop. The listeners only write to the
    // timeline or call check, so the road can be worked out afterwards by RoadWalk.
    Run runOnce(const QString &group)
    {
        Run run;
        // Each run begins from the same cloud state. Without the fresh world, a group joined in
        // one run would already have the machine as a member in the next, and the join road would
        // no longer be measured.
        rig.cloud().cloud().clearRules();
        rig.cloud().cloud().clearRequests();
        rig.cloud().cloud().setWorld(WindowE2e::worldWithOfficeIdle());
        MainWindow *w = rig.openWindow();
        if (!w) {
            run.why = rig.lastError();
            return run;
        }
        Timeline t;
        // Looked up in the window's own translation context, so the comparison with the bar's text
        // also holds when a translation is installed.
        const QString connected = QCoreApplication::translate("MainWindow", "Connected");
        double barConnectedAt = -1, linkUpAt = -1, stopAt = -1;
        // Notes the first moment of each of the two conditions and stops at the first check that
        // finds both true together. If the bar changes at 4000 ms and the link at 4210 ms, the
        // stop falls at 4210 ms. The words given as after end up in the event text, where
        // walkFromStop reads which reply was the cause.
        const auto check = [&](const char *after) {
            // Once stopped, later checks change nothing, so replies still arriving cannot move the
            // measured time.
            if (stopAt >= 0)
                return;
            const bool bar = rig.connectionBarText() == connected;
            if (bar && barConnectedAt < 0) {
                barConnectedAt = t.now();
                t.add(QStringLiteral("bar shows Connected (state %1) after %2").arg(w->connectionState).arg(after));
            }
            if (w->linkUp && linkUpAt < 0) {
                linkUpAt = t.now();
                t.add(QStringLiteral("link up after %1").arg(after));
            }
            if (bar && w->linkUp) {
                stopAt = t.now();
                t.add(QStringLiteral("STOP"));
            }
        };
        QObject::connect(w, &MainWindow::sig_zelqRequst, w, [&](const QString &fun, const QVariant &params) {
            // The space after the name is part of the format: RoadWalk::requests searches for the
            // name with that space, so a request whose name merely begins the same way is not
            // counted. Both values go into one arg call, so a percent sign in the parameters is
            // not taken for a placeholder.
            t.add(QStringLiteral("window -> engine: %1 %2").arg(fun, shortened(params.toString())));
        });
        QObject::connect(w, &MainWindow::sig_daemonRequest, w,
                         [&](const QString &line) { t.add(QStringLiteral("window -> daemon: ") + shortened(line)); });
        // Engine replies and daemon lines of the controller, on its thread:
        // the moment it emits them.
        QObject::connect(
            ZelqControl::msSingleton, &ZelqControl::sig_tinc_data_return, ZelqControl::msSingleton,
            [&](const QString &fun, const QVariant &data) {
                t.add(QStringLiteral("controller emits: %1 %2").arg(fun, shortened(data.toString(), 30)));
            },
            Qt::DirectConnection);
        QObject::connect(
            ZelqControl::msSingleton, &ZelqControl::sig_daemonRequest, ZelqControl::msSingleton,
            [&](const QString &line) {
                // The launch line is recognised by its pid file option and replaced by a fixed
                // text. RoadWalk looks for that text to date the beginning of the first start
                // pause.
                t.add(line.contains(QLatin1String("--pidfile="))
                          ? QStringLiteral("controller -> daemon: engine launch line")
                          : QStringLiteral("controller -> daemon: ") + shortened(line));
            },
            Qt::DirectConnection);
        // The same replies once the window has handled them (queued after
        // the window's own connection).
        QObject::connect(ZelqControl::msSingleton, &ZelqControl::sig_tinc_data_return, w,
                         [&](const QString &fun, const QVariant &) {
                             // Added before the check, so the reply's own event is never later
                             // than the bar or link event it causes; walkFromStop depends on that
                             // order. The text carries no parameters because RoadWalk::handled
                             // compares it whole.
                             t.add(QStringLiteral("window handled engine %1").arg(fun));
                             check(qPrintable(QStringLiteral("engine ") + fun));
                         });
        QObject::connect(
            w->httpClient, &QHttpClient::finished, w, [&](const QString &data, bool bRet, const QString &method) {
                t.add(QStringLiteral("window handled cloud %1 %2 %3")
                          .arg(method, bRet ? QStringLiteral("ok") : QStringLiteral("failed"), shortened(data, 30)));
                check(qPrintable(QStringLiteral("cloud ") + method));
            });
        QTimer poll;
        // Catches a change that no engine reply or cloud answer brought along. Such a stop names
        // "poll" as its cause, and the walk cannot trace a road from it.
        QObject::connect(&poll, &QTimer::timeout, w, [&] { check("poll"); });

        // The clock must run before the first event is added and before the login page is driven,
        // since every later time, the stop included, counts from here.
        t.start();
        t.add(QStringLiteral("Login pressed"));
        rig.signIn();
        poll.start(1);
        // Both group tiles have to be there before one is opened. After 20 s the run is given up.
        if (!rig.waitFor([this] { return rig.tileIds().size() == 2; }, 20000)) {
            run.why = QStringLiteral("no tiles");
            return run;
        }
        t.add(QStringLiteral("tiles shown, waiting overlay %1")
                  .arg(w->waitingDialog()->isVisible() ? QStringLiteral("visible") : QStringLiteral("hidden")));
        if (!rig.openGroup(group)) {
            run.why = QStringLiteral("the group did not open");
            return run;
        }
        // Noted before the press, because the press may send requests at once. RoadWalk also takes
        // this time as the zero point from which it counts the periods of the connect check.
        t.add(QStringLiteral("group open, connection button pressed"));
        rig.pressConnectionButton();
        if (!rig.waitFor([&] { return stopAt >= 0; }, 60000)) {
            run.why = QStringLiteral("not connected within 60 s (bar: %1)").arg(rig.connectionBarText());
            // A run that timed out hands over its events as well, so that main can print how far
            // it came.
            run.events = t.all();
            return run;
        }
        poll.stop();
        run.ok = true;
        run.elapsedMs = stopAt;
        // The events are copied here, before the wait below, so the exchanges that follow the stop
        // stay out of the run's record.
        run.events = t.all();
        run.connectedState = w->connectionState;
        // The link-up heartbeat and the connect report are still on their
        // way; the window goes once the cloud answered them, so that closing
        // it cuts off no exchange.
        rig.waitFor(
            [&] {
                return t.first(QStringLiteral("window handled cloud heartBeat"), stopAt) >= 0 &&
                       t.first(QStringLiteral("window handled cloud report_connect"), stopAt) >= 0;
            },
            5000);
        rig.closeWindow();
        return run;
    }
};

namespace {

// The values index the lists made by productWaits, and main prints its table in this order.
// WaitCount has to stay last, as it is the size of those lists.
enum WaitId {
    StartPause1,
    StartPause2,
    StartPauseMore,
    SyncDelay,
    ConnectRetry,
    KeyReportRetry,
    ConnectCheck,
    StartRefresh,
    OverlayTimeout,
    EngineCheck,
    WaitCount
};

// One wait the design puts on the road and what a run made of it.
struct Wait {
    QString name;
    QString what;
    int designMs = 0; // the product's value
    int onRoad = 0;   // how often it lay on the road (the chain of waits that ended at the stop)
    // The sum of design values for the times the wait was met, not of measured times. A wait met
    // twice counts twice.
    double onRoadMs = 0;
    // Independent of onRoad: a wait can run while the chain that led to the stop depended on
    // something else. The table tells the two apart.
    bool ran = false; // it ran before the stop
    // The length seen in this run, or -1 when the events give none. It is only shown and never
    // enters the ratio.
    double measuredMs = -1;
};

QList<Wait> productWaits()
{
    // The design values are read from default options, the window's own, so the table follows when
    // a default changes.
    const MainWindow::Options product;
    QList<Wait> w;
    // Filled with empty entries first, so that set can write each one by its id in whatever order.
    for (int i = 0; i < WaitCount; ++i)
        w << Wait();
    const auto set = [&w](WaitId id, const char *name, int ms, const char *what) {
        w[id].name = QString::fromUtf8(name);
        w[id].designMs = ms;
        w[id].what = QString::fromUtf8(what);
    };
    set(StartPause1, "engine start: \"start\" report after the launch line", product.engineTimings.startSettleMs,
        "the group-list request at sign-in finds no engine; the controller has the daemon launch it and pauses");
    set(StartPause2, "second \"start\" (sent on the key report's answer)", product.engineTimings.startSettleMs,
        "the engine runs already; the controller pauses again before its report");
    set(StartPauseMore, "further \"start\" requests", product.engineTimings.startSettleMs,
        "sent after four \"is_connected\" misses");
    set(SyncDelay, "connect after the engine's \"sync\" answer", product.road.syncConnectMs,
        "join road: join on the cloud, \"sync_zelq\", \"connect_zelq\" after this wait");
    set(ConnectRetry, "connect retry after a busy engine (-34)", product.road.engineRetryMs,
        "the stand-in engine answers -3 at once unless told otherwise");
    set(KeyReportRetry, "key report retry", product.road.keyReportRetryMs, "only after a failed key report");
    set(ConnectCheck, "connect check period (relay probe)", product.road.connectCheckMs,
        "started by the connection button; on the road when the link waited for a later check");
    set(StartRefresh, "group lists again after \"start\"", product.road.startRefreshMs,
        "scheduled only while the connect check is not running");
    set(OverlayTimeout, "waiting overlay's time-out after \"start\"", product.road.waitingTimeoutMs,
        "the overlay is not modal; the tile is opened while it shows and the group's answer hides it");
    set(EngineCheck, "controller's check for the launched engine", product.engineTimings.checkIntervalMs,
        "hands the pid file to the user; the control connection does not wait for it");
    return w;
}

// Reads one run's events backwards from the stop: the engine controller's
// thread is one queue, so a request sent while it pauses in a "start" waits
// for the pause to end; a request sent while the controller is free was sent
// by one of the window's timers or at once on an earlier answer (or on the
// connection button). The design's waits met on that chain are the road's.
class RoadWalk
{
public:
    // The order matters: the marks and the walk both need the list of waits, the launch time and
    // the start reports. The events are held by reference, so the Run has to outlive this object,
    // as it does within one pass of main's loop.
    RoadWalk(const Run &run, bool join) : ev(run.events), stop(run.elapsedMs), join(join)
    {
        waits = productWaits();
        press = firstOf(QStringLiteral("group open, connection button pressed"));
        launch = firstOf(QStringLiteral("controller -> daemon: engine launch line"));
        reports = emitted(QStringLiteral("start"));
        markWhatRan();
        walkFromStop();
    }

    QList<Wait> waits;
    // One line for each step, latest first, printed with --timeline.
    QStringList path; // the road backwards from the stop
    // Turns false when the walk meets a step it cannot match. The waits found up to then stay
    // counted, so the sum may be too small for that run.
    bool certain = true;
    double launch = -1;
    // The end of the wait nearest to the stop. The walk goes backwards, so the first wait it meets
    // is the latest one.
    double lastWaitEnd = -1;

    double designMs() const
    {
        double sum = 0;
        for (const Wait &w : waits)
            sum += w.onRoadMs;
        return sum;
    }

private:
    double firstOf(const QString &prefix, double from = 0) const
    {
        for (const Event &e : ev)
            if (e.ms >= from && e.what.startsWith(prefix))
                return e.ms;
        return -1;
    }
    // The times of the matching events up to the stop, in rising order. An index into the result
    // therefore means the n-th occurrence, which is how requests and replies are paired.
    QList<double> matching(const QString &prefix, bool exact) const
    {
        QList<double> out;
        for (const Event &e : ev)
            if (e.ms <= stop && (exact ? e.what == prefix : e.what.startsWith(prefix)))
                out << e.ms;
        return out;
    }
    QList<double> requests(const QString &fun) const
    {
        return matching(QStringLiteral("window -> engine: %1 ").arg(fun), false);
    }
    QList<double> emitted(const QString &fun) const
    {
        return matching(QStringLiteral("controller emits: %1 ").arg(fun), false);
    }
    QList<double> handled(const QString &fun) const
    {
        return matching(QStringLiteral("window handled engine %1").arg(fun), true);
    }
    // The index of the last time before t, or -1.
    static int lastBefore(const QList<double> &times, double t)
    {
        int found = -1;
        for (int i = 0; i < times.size(); ++i)
            if (times.at(i) < t)
                found = i;
        return found;
    }
    // The name of the window's request that leads to this reply. Names not listed are the same on
    // both sides and pass unchanged.
    static QString requestOf(const QString &reply)
    {
        if (reply == QLatin1String("connect"))
            return QStringLiteral("connect_zelq");
        if (reply == QLatin1String("sync"))
            return QStringLiteral("sync_zelq");
        if (reply == QLatin1String("getTraffic"))
            return QStringLiteral("getTraffic2");
        return reply; // getNodeInfo
    }

    void onRoad(WaitId id, double ms, double end)
    {
        waits[id].onRoad += 1;
        waits[id].onRoadMs += ms;
        // Kept from the first call only, see lastWaitEnd.
        if (lastWaitEnd < 0)
            lastWaitEnd = end;
    }

    // Fills ran and measuredMs from the events alone, without regard to the chain. This lets the
    // table show waits that ran beside the road.
    void markWhatRan()
    {
        if (!reports.isEmpty() && launch >= 0) {
            waits[StartPause1].ran = true;
            waits[StartPause1].measuredMs = reports.at(0) - launch;
        }
        const QList<double> starts = requests(QStringLiteral("start"));
        if (reports.size() >= 2 && !starts.isEmpty()) {
            waits[StartPause2].ran = true;
            // The second pause can begin only when its request has been sent and the first pause
            // is over, so it counts from the later of the two. With a request at 1900 ms and
            // reports at 2100 and 4150 ms it measured 2050 ms.
            waits[StartPause2].measuredMs = reports.at(1) - qMax(reports.at(0), starts.at(0));
        }
        waits[StartPauseMore].ran = reports.size() > 2;
        const QList<double> syncs = handled(QStringLiteral("sync"));
        if (!syncs.isEmpty()) {
            waits[SyncDelay].ran = true;
            const double connect = firstOf(QStringLiteral("window -> engine: connect_zelq "), syncs.first());
            // firstOf also looks past the stop, so a request sent after it is left out here.
            if (connect >= 0 && connect <= stop)
                waits[SyncDelay].measuredMs = connect - syncs.first();
        }
        const QList<double> connectAnswers = handled(QStringLiteral("connect"));
        if (connectAnswers.size() > 1) {
            waits[ConnectRetry].ran = true;
            const double retry = firstOf(QStringLiteral("window -> engine: connect_zelq "), connectAnswers.first());
            if (retry >= 0 && retry <= stop)
                waits[ConnectRetry].measuredMs = retry - connectAnswers.first();
        }
        waits[KeyReportRetry].ran = matching(QStringLiteral("window handled cloud keyreport"), false).size() > 1;
        waits[ConnectCheck].ran = !requests(QStringLiteral("is_connected")).isEmpty();
        // One request for the lists belongs to the sign-in itself; only a further one shows that
        // the refresh ran.
        waits[StartRefresh].ran = requests(QStringLiteral("getZelqList")).size() > 1;
        waits[EngineCheck].ran = firstOf(QStringLiteral("controller -> daemon: zelq-own ")) >= 0;
    }

    // Finds the engine reply that completed the stop and hands it to walkReply, which follows the
    // chain back from there.
    void walkFromStop()
    {
        // The later of the two conditions of the stop decides.
        struct Cause {
            double at = -1;
            QString fun;
        };
        const auto causeOf = [this](const QString &prefix) {
            Cause c;
            for (const Event &e : ev)
                if (e.what.startsWith(prefix)) {
                    c.at = e.ms;
                    const int i = e.what.lastIndexOf(QLatin1String("after engine "));
                    // 13 is the length of "after engine ", so "link up after engine getNodeInfo"
                    // yields "getNodeInfo". A cause that was a cloud answer or the poll leaves the
                    // name empty.
                    if (i >= 0)
                        c.fun = e.what.mid(i + 13);
                    break;
                }
            return c;
        };
        const Cause bar = causeOf(QStringLiteral("bar shows Connected"));
        const Cause link = causeOf(QStringLiteral("link up after"));
        Cause last = bar.at > link.at ? bar : link;
        // When the later condition was noticed on a cloud answer or by the poll, the walk falls
        // back on the earlier one if an engine reply brought that about.
        if (last.fun.isEmpty())
            last = bar.at > link.at ? link : bar;
        if (last.fun.isEmpty()) {
            certain = false;
            path << QStringLiteral("the stop came on a cloud answer or the poll");
            return;
        }
        const QList<double> h = handled(last.fun);
        // The extra microsecond lets a reply handled at the very same time still count as before.
        // The index among the handled replies then serves as the index among the emitted ones,
        // which holds because the queue delivers them in order.
        walkReply(last.fun, lastBefore(h, last.at + 0.001), 0);
    }

    // Charges start pause j, counted from 0, to the road and asks whether its request had itself
    // waited for the pause before. The recursion ends at pause 0, since j falls by one each time.
    void walkStartPause(int j, int depth)
    {
        const WaitId id = j == 0 ? StartPause1 : j == 1 ? StartPause2 : StartPauseMore;
        onRoad(id, waits[id].designMs, reports.at(j));
        if (j == 0) {
            path << QStringLiteral("start pause 1 from the launch line at %1 ms, sent on the login answer")
                        .arg(launch, 0, 'f', 1);
            return;
        }
        const QList<double> starts = requests(QStringLiteral("start"));
        // The first report comes from the launch and has no "start" request of the window behind
        // it, so report j belongs to request j - 1.
        const double sent = j - 1 < starts.size() ? starts.at(j - 1) : -1;
        // Sent while the pause before was still running, so both lie on the road one after the
        // other. With pauses of 2000 ms, a launch at 100 ms, a request at 1500 ms and reports at
        // 2100 and 4100 ms, the road gets 4000 ms.
        if (sent >= 0 && sent < reports.at(j - 1)) {
            path << QStringLiteral("start pause %1 (its request at %2 ms) waited for start pause %3")
                        .arg(j + 1)
                        .arg(sent, 0, 'f', 1)
                        .arg(j);
            walkStartPause(j - 1, depth + 1);
        } else {
            path << QStringLiteral("start pause %1, its request sent at %2 ms").arg(j + 1).arg(sent, 0, 'f', 1);
        }
    }

    // Goes from the n-th reply named fun to its request, then to whatever made the window send
    // that request, adding each design wait it passes. It calls itself for the reply before until
    // it reaches a button, a timer counted from the button, a start pause or the join answer.
    void walkReply(const QString &fun, int n, int depth)
    {
        const QList<double> out = emitted(fun);
        const QString req = requestOf(fun);
        const QList<double> sent = requests(req);
        // Stops rather than guess when the counts do not match. The depth limit ends a chain that
        // would otherwise run on.
        if (n < 0 || n >= out.size() || n >= sent.size() || depth > 20) {
            certain = false;
            path << QStringLiteral("reply \"%1\" %2 matches no request").arg(fun).arg(n + 1);
            return;
        }
        const double emittedAt = out.at(n);
        // The window sends a sync or connect request that the controller
        // passed over again: the reply answers the last one sent before it.
        const bool roadRequest = req == QLatin1String("connect_zelq") || req == QLatin1String("sync_zelq");
        // Two connect requests at 3000 and 5000 ms with a first reply at 5010 ms give n = 0 but k
        // = 1: the reply belongs to the second request. Other requests are paired one to one.
        const int k = roadRequest ? qMax(n, lastBefore(sent, emittedAt)) : n;
        const double sentAt = sent.at(k);
        path << QStringLiteral("reply \"%1\" %2 at %3 ms to \"%4\" sent at %5 ms")
                    .arg(fun)
                    .arg(n + 1)
                    .arg(emittedAt, 0, 'f', 1)
                    .arg(req)
                    .arg(sentAt, 0, 'f', 1);
        // Equal indexes mean that no reply was emitted between this request and the one before it,
        // so the earlier one went unanswered.
        if (roadRequest && k > 0 && lastBefore(out, sentAt) == lastBefore(out, sent.at(k - 1))) {
            // No answer came between the two: sent again on a connect
            // check's answer.
            const int period = waits[ConnectCheck].designMs;
            // Rounded, because a timer fires a little late. With a period of 3000 ms, the button
            // at 1000 ms and the request at 7100 ms, 6100 / 3000 gives 2 checks, hence 6000 ms on
            // the road. At least one check is counted.
            const int ticks = qMax(1, qRound((sentAt - press) / period));
            path << QStringLiteral("  sent again, the one before lost, on connect check %1 after the connection button")
                        .arg(ticks);
            onRoad(ConnectCheck, double(ticks) * period, sentAt);
            // The walk ends here: the checks count from the button, so nothing before the press
            // adds a wait to this chain.
            return;
        }
        // A start report between the sending and the reply shows that the request sat in the
        // controller's queue during that pause. Searching from the last report finds the pause
        // that held it up to the end. This comes before the causes below, because such a request
        // was delayed by the pause and not by what sent it.
        for (int j = reports.size() - 1; j >= 0; --j) {
            if (sentAt < reports.at(j) && reports.at(j) < emittedAt) {
                path << QStringLiteral("  queued behind start pause %1 (report at %2 ms)")
                            .arg(j + 1)
                            .arg(reports.at(j), 0, 'f', 1);
                walkStartPause(j, depth + 1);
                return;
            }
        }
        if (req == QLatin1String("connect_zelq")) {
            // A request sent on a reply follows its emission (the window
            // sends it while handling it).
            const QList<double> syncs = emitted(QStringLiteral("sync"));
            const QList<double> connects = emitted(QStringLiteral("connect"));
            const int s = lastBefore(syncs, sentAt), c = lastBefore(connects, sentAt);
            // The later of the two replies before the request is its cause: a "sync" answer leads
            // to the delayed connect, a "connect" answer to the retry. With neither, the button
            // sent it and the road ends without a further wait.
            if (s >= 0 && (c < 0 || connects.at(c) < syncs.at(s))) {
                path << QStringLiteral("  sent %1 ms after the \"sync\" answer").arg(sentAt - syncs.at(s), 0, 'f', 1);
                onRoad(SyncDelay, waits[SyncDelay].designMs, sentAt);
                walkReply(QStringLiteral("sync"), s, depth + 1);
            } else if (c >= 0) {
                path << QStringLiteral("  retried %1 ms after a busy answer").arg(sentAt - connects.at(c), 0, 'f', 1);
                onRoad(ConnectRetry, waits[ConnectRetry].designMs, sentAt);
                walkReply(QStringLiteral("connect"), c, depth + 1);
            } else {
                path << QStringLiteral("  sent on the connection button");
            }
        } else if (req == QLatin1String("getTraffic2")) {
            const QList<double> connects = emitted(QStringLiteral("connect"));
            const int c = lastBefore(connects, sentAt);
            if (c >= 0) {
                path << QStringLiteral("  sent on the connect answer");
                // Sent at once on the connect answer, so no wait is added and the walk goes on
                // from that answer.
                walkReply(QStringLiteral("connect"), c, depth + 1);
            } else {
                path << QStringLiteral("  sent when the group opened");
            }
        } else if (req == QLatin1String("getNodeInfo")) {
            const int period = waits[ConnectCheck].designMs;
            const int ticks = qMax(1, qRound((sentAt - press) / period));
            path << QStringLiteral("  sent by connect check %1 after the connection button").arg(ticks);
            // As for a lost request, all check periods since the button are charged, and the chain
            // ends there.
            onRoad(ConnectCheck, double(ticks) * period, sentAt);
        } else {
            path << QStringLiteral("  sent on the join answer");
        }
    }

    const QList<Event> &ev;
    double stop = 0;
    bool join = false;
    double press = -1;
    QList<double> reports;
};

} // namespace

int main(int argc, char *argv[])
{
    int status = 0;
    // A true result means that this process has nothing more to do, so its status is returned
    // before a QApplication exists.
    if (WindowE2e::launchInProgramFolder(argc, argv, "bench-signin", &status))
        return status;
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);

    int runs = 5;
    bool timeline = false;
    QStringList roads{QStringLiteral("member"), QStringLiteral("join")};
    // A positive number sets the runs. Anything else that is not a known option, also 0 or a
    // --road without a value, gives the usage and status 2. "--road both" simply keeps the default
    // list.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--timeline")) {
            timeline = true;
        } else if (!std::strcmp(argv[i], "--road") && i + 1 < argc) {
            const QString road = QString::fromLatin1(argv[++i]);
            if (road == QLatin1String("member") || road == QLatin1String("join"))
                roads = QStringList{road};
            else if (road != QLatin1String("both")) {
                std::fprintf(stderr, "bench_signin: --road member, join or both\n");
                return 2;
            }
        } else if (std::atoi(argv[i]) > 0) {
            runs = std::atoi(argv[i]);
        } else {
            std::fprintf(stderr, "usage: bench_signin [runs] [--road member|join|both] [--timeline]\n");
            return 2;
        }
    }

    TestMainWindow bench;
    QString error;
    if (!bench.rig.start(&error)) {
        std::fprintf(stderr, "bench_signin: %s\n", qPrintable(error));
        return 1;
    }

    // The figures of one road: medians over its runs, the waits of each run for the table, the
    // connection state of the last run, and the number of runs whose walk stayed uncertain.
    struct Result {
        QString road;
        double elapsed = 0, design = 0, ratio = 0, beforeLaunch = 0, afterLastWait = 0;
        QList<QList<Wait>> waits;
        int state = -1;
        int uncertain = 0;
    };
    QList<Result> results;
    for (const QString &road : roads) {
        const bool join = road == QLatin1String("join");
        Result result;
        result.road = road;
        QList<double> elapsed, design, ratios, beforeLaunch, afterLastWait;
        for (int i = 0; i < runs; ++i) {
            const Run run = bench.runOnce(join ? QLatin1String(kHomeLab) : QLatin1String(kOffice));
            // A failed run prints its events even without --timeline, since they are the only
            // trace of what it was waiting for.
            if (timeline || !run.ok) {
                std::printf("-- %s run %d: events, ms after the Login press\n", qPrintable(road), i + 1);
                for (const Event &e : run.events)
                    std::printf("  %9.1f  %s\n", e.ms, qPrintable(e.what));
            }
            if (!run.ok) {
                std::fprintf(stderr, "bench_signin: %s run %d: %s\n", qPrintable(road), i + 1, qPrintable(run.why));
                // One failed run ends the whole benchmark, so the medians are never taken over
                // fewer runs than were asked for.
                return 1;
            }
            const RoadWalk walk(run, join);
            if (timeline) {
                std::printf("-- %s run %d: the road backwards from the stop\n", qPrintable(road), i + 1);
                for (const QString &step : walk.path)
                    std::printf("  %s\n", qPrintable(step));
            }
            const double sum = walk.designMs();
            elapsed << run.elapsedMs;
            design << sum;
            // Measured time over the design waits on its road: 4400 ms with 4000 ms of waits gives
            // 1.10, the aim printed below.
            ratios << run.elapsedMs / sum;
            beforeLaunch << qMax(0.0, walk.launch);
            // What the run still needed once its last wait was over; 0 when the walk met no wait.
            afterLastWait << (walk.lastWaitEnd >= 0 ? run.elapsedMs - walk.lastWaitEnd : 0.0);
            result.waits << walk.waits;
            result.state = run.connectedState;
            if (!walk.certain)
                ++result.uncertain;
            std::printf("%s run %d: %.1f ms, design waits on the road %.0f ms, ratio %.3f%s\n", qPrintable(road), i + 1,
                        run.elapsedMs, sum, run.elapsedMs / sum,
                        walk.certain ? "" : " (road not fully read: see --timeline)");
            std::fflush(stdout);
        }
        result.elapsed = median(elapsed);
        result.design = median(design);
        // The median of the runs' own ratios, which need not equal the median elapsed time divided
        // by the median design time printed beside it.
        result.ratio = median(ratios);
        result.beforeLaunch = median(beforeLaunch);
        result.afterLastWait = median(afterLastWait);
        results << result;
    }

    std::printf("\nbench_signin: sign-in to connected, end to end, the product's own waits, median of %d runs per "
                "road\n",
                runs);
    std::printf("  clock: a monotonic timer started just before Login is pressed (demo account) on the login page of\n"
                "  a freshly opened window (daemon connected); the tiles are waited for, the group opened and the\n"
                "  connection button pressed at once; stopped at the first moment the bar shows \"Connected\" with\n"
                "  the window's link up (checked after every engine reply and cloud answer, and every 1 ms).\n"
                "  The road: the chain of waits that ended at the stop, read backwards from the run's events (the\n"
                "  controller's thread is one queue; waits that ran beside the chain do not count).\n");
    for (const Result &r : results) {
        const bool join = r.road == QLatin1String("join");
        std::printf("\n  road \"%s\": %s\n", qPrintable(r.road),
                    join ? "Home lab, not yet a member: join, sync, connect"
                         : "Office, a member not connected: connect at once");
        std::printf("    [x] on the road in k of %d runs; ran beside it; measured (median of the runs it ran)\n",
                    int(r.waits.size()));
        for (int k = 0; k < WaitCount; ++k) {
            int on = 0, ran = 0;
            QList<double> measured;
            for (const QList<Wait> &ws : r.waits) {
                const Wait &w = ws.at(k);
                // Each run counts once for a wait, on the road or beside it, however often the
                // wait was met. A run that did neither appears in neither number.
                if (w.onRoad)
                    ++on;
                else if (w.ran)
                    ++ran;
                if (w.measuredMs >= 0)
                    measured << w.measuredMs;
            }
            // Name, text and design value are the same in each run, so the first one's serve.
            // There is always a first, as the number of runs is at least 1.
            const Wait &w = r.waits.first().at(k);
            QString line = QStringLiteral("    [%1] %2 ms  %3")
                               .arg(on ? QLatin1Char('x') : QLatin1Char(' '))
                               .arg(w.designMs, 5)
                               .arg(w.name);
            QStringList how;
            if (on)
                how << QStringLiteral("on the road in %1 of %2").arg(on).arg(r.waits.size());
            if (ran)
                how << QStringLiteral("ran beside it in %1").arg(ran);
            if (!on && !ran)
                how << QStringLiteral("not met");
            if (!measured.isEmpty())
                how << QStringLiteral("measured %1 ms").arg(median(measured), 0, 'f', 1);
            std::printf("%s: %s\n          %s\n", qPrintable(line), qPrintable(how.join(QStringLiteral(", "))),
                        qPrintable(w.what));
        }
        std::printf("    elapsed %.1f ms   design waits on the road %.0f ms   ratio %.3f (aim <= 1.10)\n", r.elapsed,
                    r.design, r.ratio);
        std::printf("    beyond the waits: %.1f ms from the Login press to the engine's launch line (the sign-in\n"
                    "    exchanges), %.1f ms from the end of the last wait on the road to the stop (the engine's\n"
                    "    replies and the window's handling of them); stored connection state at the stop: %d\n",
                    r.beforeLaunch, r.afterLastWait, r.state);
        if (r.uncertain)
            std::printf("    %d run(s) whose road could not be read to its start: see --timeline\n", r.uncertain);
    }
    return 0;
}
