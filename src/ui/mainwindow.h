#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QWidget>

class ClientConfig;
class DaemonClient;
class QThread;
class ZelqControl;

// The client's window, of the main window's fixed size. It builds the
// service objects that the application object's quit and reopen handling
// rely on, in the order they pick each other up: the settings store, the
// helper-daemon client, and the engine controller on a thread of its own.
class MainWindow : public QWidget
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

private:
    ClientConfig *m_config = nullptr;
    DaemonClient *m_daemonClient = nullptr;
    ZelqControl *m_zelqControl = nullptr;
    QThread *m_zelqThread = nullptr;
};

#endif // MAINWINDOW_H
