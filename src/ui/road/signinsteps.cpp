/*
 * Maps answer codes to step structs that the caller carries out, and keeps the small counters that
 * tell late, lost or repeated answers apart. The answer functions hold no state: failure counts
 * and retry permission come in as arguments, the latter meant to come from RetryBudget.
 * AwaitedAnswer depends on its call order: checkSent for each check asked, sent for each request,
 * and engineChecked for each check answered.
 */
#include "ui/road/signinsteps.h"

#include "engine/commandcheck.h"
#include "engine/pidfileaccess.h"

#include <QFileInfo>

namespace SignInSteps {

int loginTransportFailure(const QString &data)
{
    // Empty: every attempt timed out. Otherwise the reply's error number;
    // below 200 are the network's own (connection refused or dropped, host
    // not found, time-out, TLS, proxy), 99 the unknown one among them.
    if (data.isEmpty())
        return kNetworkFailure;
    bool isNumber = false;
    const int error = data.toInt(&isNumber);
    // "104" gives the network failure; "0", "404" and text that is no number give -1.
    return isNumber && error >= 1 && error < 200 ? kNetworkFailure : -1;
}

QString errorCodeText(int code)
{
    switch (code) {
    case 411:
        return QStringLiteral("User not found.");
    case 412:
        return QStringLiteral("User already exists.");
    case 413:
        return QStringLiteral("User wrong passwd.");
    case 433:
    case 453:
        return QStringLiteral("Zelq group resource cannot be found or has no right to operate.");
    case 472:
        return QStringLiteral("Zelq group members have joined the group.");
    case 473:
        return QStringLiteral("Zelq group member resource cannot be found or has no right to operate.");
    case 491:
        return QStringLiteral("Zelq client(nodeId) has been bind by another user.");
    case 492:
        return QStringLiteral("Zelq client(mac) has been bind by another user.");
    case 493:
        return QStringLiteral("Zelq client resource cannot be found or has no right to operate.");
    case 500:
        return QStringLiteral("Other runtime errors.");
    case 591:
        return QStringLiteral("Zelq no assignable ip address.");
    case 592:
        return QStringLiteral("Zelq ip has been used, please use another ip address.");
    case 900:
        return QStringLiteral("Parameter error.");
    default:
        return QString::number(code);
    }
}

KeyReportStep keyReportAnswer(int code, int failuresBefore)
{
    KeyReportStep step;
    if (code == 200) {
        step.saveAccountFile = true;
        step.startEngine = true;
        step.failures = 0;
        return step;
    }
    step.failures = failuresBefore + 1;
    // Tested before the code, so the fifth failure starts the engine whatever its code is, with no
    // retry and no new keys. With failuresBefore at 4, a 491 ends here.
    if (step.failures > 4) {
        step.startEngine = true;
        return step;
    }
    // A code not listed here only raises the failure count; no retry is asked for.
    if (code == 491) {
        step.regenerateKeys = true;
        step.retry = true;
    } else if (code == 500 || code == 900 || code == -1) {
        step.retry = true;
    }
    return step;
}

JoinStep joinAnswer(bool bRet, int code)
{
    JoinStep step;
    // The code is not looked at in this case, and no error box is asked for.
    if (!bRet) {
        step.failed = true;
        return step;
    }
    if (code == 200 || code == 918 || code == 931) {
        step.sendSync = true;
        step.connecting = true;
    } else {
        step.failed = true;
        step.showError = true;
    }
    return step;
}

EngineStep connectAnswer(int code, bool retryAllowed)
{
    EngineStep step;
    switch (code) {
    // The only retry that does not ask retryAllowed.
    case -34:
        step.connectionState = 2;
        step.retry = true;
        break;
    case -5:
        if (retryAllowed) {
            // connectionState stays -1 here, so the stored state is kept during the retry.
            step.retry = true;
            break;
        }
        step.connectionState = 0;
        break;
    case -3:
        step.connectionState = 1;
        step.connected = true;
        break;
    default:
        step.connectionState = 0;
        break;
    }
    return step;
}

EngineStep disconnectAnswer(int code, bool retryAllowed)
{
    EngineStep step;
    // Both codes obey the budget here, unlike -34 on connect. Once it is used up they fall to the
    // last branch, which treats the link as still up.
    if ((code == -34 || code == -5) && retryAllowed) {
        step.retry = true;
    } else if (code == -3) {
        step.connectionState = 0;
        step.disconnected = true;
    } else {
        step.connectionState = 1;
        step.restartMonitoring = true;
    }
    return step;
}

bool RetryBudget::take(const QString &groupId)
{
    if (groupId != group) {
        group = groupId;
        count = 0;
    }
    // A refused call does not count. With a limit of 30, the 31st call in a row for one group is
    // the first to return false.
    if (count >= limit)
        return false;
    ++count;
    return true;
}

void RetryBudget::reset()
{
    count = 0;
    group.clear();
}

int ConnectAttempts::begin(const QString &groupId)
{
    // Counting up before use makes the first number 1 and leaves 0 for no attempt. end() does not
    // reset lastNumber, so a late step of an old attempt cannot match a newer one.
    liveNumber = ++lastNumber;
    group = groupId;
    return liveNumber;
}

void ConnectAttempts::end()
{
    liveNumber = 0;
    group.clear();
}

bool ConnectAttempts::stillLive(int attempt, const QString &currentGroupId) const
{
    // An attempt begun with an empty group id is never live, even when no group is open.
    return attempt != 0 && attempt == liveNumber && !group.isEmpty() && currentGroupId == group;
}

void AwaitedAnswer::checkSent()
{
    ++checksInFlight;
}

void AwaitedAnswer::sent(Request request)
{
    waiting = request;
    // Every check now on its way was asked before this request, so that many answers must be
    // skipped. lostInARow is left alone, because resetting it on a resend would keep GiveUp from
    // ever being reached.
    checksAhead = checksInFlight;
    checksAfter = 0;
}

void AwaitedAnswer::answered(Request request)
{
    // A late answer to a request that has been replaced must not end the wait for the newer one.
    if (request != waiting || request == None)
        return;
    clear();
}

void AwaitedAnswer::clear()
{
    // The checks still on their way stay counted.
    waiting = None;
    checksAhead = 0;
    checksAfter = 0;
    lostInARow = 0;
}

// With one check on its way when the request went out, its answer is skipped and the next two that
// find the engine running give SendAgain. The fifth such loss in a row gives GiveUp instead.
AwaitedAnswer::Verdict AwaitedAnswer::engineChecked(bool running)
{
    // An answer ends the oldest check on its way. The diagnosis asks too,
    // and an answer to its check may be taken for one of ours: one check
    // alone never decides.
    if (checksInFlight > 0)
        --checksInFlight;
    if (waiting == None)
        return Wait;
    if (checksAhead > 0) {
        --checksAhead;
        return Wait;
    }
    if (!running)
        return Wait;
    if (++checksAfter < kChecksAfterRequest)
        return Wait;
    // The next round needs its own full set of checks.
    checksAfter = 0;
    if (++lostInARow >= kLostRequestLimit) {
        clear();
        return GiveUp;
    }
    return SendAgain;
}

// With two requests sent, the first answer returns false and the second true. The guard keeps a
// surplus answer from driving the count below zero.
bool RequestsInFlight::answered()
{
    if (count > 0)
        --count;
    return count == 0;
}

QStringList connectFileCommands(const QString &path, uint uid)
{
    if (!CommandCheck::isSafePath(path) || QFileInfo(path).isSymLink())
        return {};
    // The daemon runs them as root later, in a folder the user can write:
    // they change the file itself, never what a link put there meanwhile
    // points to.
    return PidFileAccess::fileLines(path, uid, QStringLiteral("644"), QStringLiteral("reconnect file"));
}

} // namespace SignInSteps
