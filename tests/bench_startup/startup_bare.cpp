// The yardstick: a bare Qt Widgets program that shows one 780 x 520 window.
// Reports when the window was first painted and its peak memory, then ends.
#include "startupprobe.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

namespace {

class Window : public QWidget
{
protected:
    bool event(QEvent *e) override
    {
        const bool result = QWidget::event(e);
        if (e->type() == QEvent::Paint && !painted) {
            painted = true;
            StartupProbe::report("painted");
            QTimer::singleShot(0, [] {
                StartupProbe::reportPeak();
                std::_Exit(0);
            });
        }
        return result;
    }
    bool painted = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Window window;
    window.setFixedSize(780, 520);
    window.show();
    return app.exec();
}
