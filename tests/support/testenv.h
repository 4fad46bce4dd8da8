#ifndef TESTENV_H
#define TESTENV_H

#include <QString>

// Small helpers shared by the tests.
namespace TestEnv {
// The build's output folder with Zelqnet, ZelqDaemon, the stand-ins and
// installation.ini.
QString binDir();
QString sourceDir();
QString buildDir();
// Points XDG_DATA_HOME at a fresh folder under the build tree, so the user
// data folder of the code under test is the test's own. Returns the folder.
QString isolateDataHome(const QString &testName);
// A fresh scratch folder under the build tree (not under /tmp, so folder
// names never depend on the machine).
QString scratchDir(const QString &name);
// Copies (hard links where possible) every regular file of binDir() but a
// running demo's standin.json into dest, so a test that starts the daemon or
// the engine has a program folder of its own. Returns false when a file could
// not be placed.
bool copyProgramFolder(const QString &dest);
} // namespace TestEnv

#endif // TESTENV_H
