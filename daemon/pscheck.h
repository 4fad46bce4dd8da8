#ifndef PSCHECK_H
#define PSCHECK_H

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// Who runs a process and what, where the system has no /proc (macOS): from
// what "/bin/ps -o uid=,ruid=,comm= -p PID" prints. The text is read here
// by plain functions, so the reading is checked on any system; asking ps is
// the one part that needs it.
//
// ps's command column is the path the program was started by, which the
// starter chooses. It says who the program is only where nobody but root
// could have chosen it: a process whose effective and real user are both
// root (or both the user asked about). Anything that does not read cleanly
// counts for nothing.
namespace PsCheck {

struct Owner {
    bool ok = false;    // a whole line of three columns was read
    long long uid = -1; // effective user
    long long ruid = -1;
    std::string comm;
};

// One line "UID RUID COMM": blanks before, between and after the numbers;
// COMM runs to the end of the line and may itself hold blanks.
Owner parseLine(const std::string &line);
// The output for one pid: exactly one such line (an empty output, as for a
// process that is gone, or more than one line reads as not ok).
Owner parseOwner(const std::string &output);
// "PID UID RUID COMM" lines, as "ps -ax -o pid=,uid=,ruid=,comm=" prints
// them; lines that do not read are skipped.
std::vector<std::pair<long long, Owner>> parseTable(const std::string &output);

// Whether a read owner is user uid in both respects and runs exactly the
// absolute path program.
bool runs(const Owner &owner, long long uid, const std::string &program);

// Asks /bin/ps (by its absolute path, the arguments as a list, no shell)
// about pid, bounded by timeoutMs; an owner that is not ok when ps cannot be
// run, says nothing or takes too long.
Owner query(pid_t pid, int timeoutMs = 5000);
// The same for every process ("ps -ax -o pid=,uid=,ruid=,comm=").
std::vector<std::pair<long long, Owner>> queryAll(int timeoutMs = 5000);

} // namespace PsCheck

#endif // PSCHECK_H
