#include "machineskip.h"

#include <atomic>

namespace {
std::atomic<bool> gSkipped{false};
} // namespace

namespace MachineSkip {

void mark()
{
    gSkipped = true;
}

int exitStatus(int qExecResult)
{
    // Failures still count as failures.
    return qExecResult == 0 && gSkipped ? kExitStatus : qExecResult;
}

} // namespace MachineSkip
