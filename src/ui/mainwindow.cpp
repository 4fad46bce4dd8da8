#include "ui/mainwindow.h"

#include "core/clientconfig.h"
#include "engine/daemonclient.h"
#include "engine/zelqcontrol.h"

#include <QThread>

MainWindow::MainWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    setFixedSize(780, 520);

    m_config = new ClientConfig();
    m_daemonClient = new DaemonClient(this);

    // The controller blocks freely in its own thread; the thread's end
    // deletes both.
    m_zelqControl = new ZelqControl();
    m_zelqThread = new QThread();
    m_zelqControl->moveToThread(m_zelqThread);
    connect(m_zelqThread, &QThread::finished, m_zelqControl, &QObject::deleteLater);
    connect(m_zelqThread, &QThread::finished, m_zelqThread, &QObject::deleteLater);
    m_zelqThread->start();
}

MainWindow::~MainWindow()
{
    // Reached only when the event loop returns normally; the quit paths end
    // the process before that.
    m_zelqThread->quit();
    m_zelqThread->wait();
    delete m_config;
}
