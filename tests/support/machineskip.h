#ifndef MACHINESKIP_H
#define MACHINESKIP_H

#include <QCoreApplication>
#include <QtTest>

// A test that finds a machine-wide name or port taken by something outside
// the run cannot run; CTest is to report its executable as skipped, not as
// passed, so a green run never hides a suite that did not run. Such a test
// skips with ZELQ_SKIP_MACHINE; its executable ends with ZELQ_TEST_*_MAIN,
// which turns a run without failures into the skip status.
namespace MachineSkip {
// The exit status CTest takes for "skipped" (SKIP_RETURN_CODE).
constexpr int kExitStatus = 77;
void mark();
// What the executable returns for QTest::qExec's result.
int exitStatus(int qExecResult);
} // namespace MachineSkip

#define ZELQ_SKIP_MACHINE(reason)                                                                                      \
    do {                                                                                                               \
        MachineSkip::mark();                                                                                           \
        QSKIP(reason);                                                                                                 \
    } while (false)

#define ZELQ_TEST_GUILESS_MAIN(TestObject)                                                                             \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        QCoreApplication app(argc, argv);                                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return MachineSkip::exitStatus(QTest::qExec(&tc, argc, argv));                                                 \
    }

#endif // MACHINESKIP_H
