// Runs the single-instance guard as the client's entry does. When refused it
// shows the same box, reports what the box shows on standard output and
// closes it like a user would. When it runs it prints "running" and waits for
// a command on standard input: "quit" ends normally (the marker is removed),
// "exit" ends at once without tearing anything down, as the client's quit
// paths do (the marker is left behind).

#include "app/singleinstanceguard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    SingleInstanceGuard guard;
    if (guard.anotherInstanceRuns()) {
        QTimer poll;
        int ticks = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box) {
                if (++ticks > 1000) {
                    std::printf("no box\n");
                    std::fflush(stdout);
                    _exit(3);
                }
                return;
            }
            poll.stop();
            std::printf("box icon=%d title=[%s] text=[%s] parent=%d buttons=%d ok=%d\n", int(box->icon()),
                        qPrintable(box->windowTitle()), qPrintable(box->text()), box->parentWidget() ? 1 : 0,
                        box->buttons().size(), box->button(QMessageBox::Ok) ? 1 : 0);
            std::fflush(stdout);
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        });
        poll.start(10);
        return SingleInstanceGuard::showAlreadyRunning();
    }

    QWidget window;
    window.setObjectName(QStringLiteral("MainWindow"));
    window.show();
    std::printf("running\n");
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[64];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf - 1);
        if (n <= 0) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        buf[n] = '\0';
        if (std::strstr(buf, "exit"))
            _exit(0);
        if (std::strstr(buf, "quit"))
            app.quit();
    });
    return app.exec();
}
