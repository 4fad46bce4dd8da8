#ifndef WINDOWTESTFIXTURE_H
#define WINDOWTESTFIXTURE_H

// What the tests of the real main window share: the window's options with
// the waits shortened, its settings file written before it reads it, the
// data folder and the declined administrator prompt, and, for the tests that
// sign in, the local test cloud the window's settings point at with helpers
// that read its request log. The window's own members stay the test's to
// reach (it is the window's friend).

#include "testcloudfixture.h"
#include "ui/window/mainwindow.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <memory>

class WindowTestFixture
{
public:
    // The engine controller's waits shortened so that teardown is quick,
    // the build's programs as the engine folder, no start-up checks.
    static MainWindow::Options engineQuickOptions();
    // engineQuickOptions with short diagnosis pauses and version wait, and
    // the start-up checks as asked.
    static MainWindow::Options quickOptions(bool startupChecks = false);
    // engineQuickOptions with the sign-in road's own timers held off, for
    // tests that play the engine's replies by hand.
    static MainWindow::Options playedRoadOptions();

    // The client's settings file in the current data folder.
    static QString settingsFile();
    // Values written to the settings before a window reads them.
    static void writeSettings(const QMap<QString, QVariant> &values);

    // A widget of the window by object name, with a warning when it is missing.
    template <typename T> static T *child(QWidget *window, const char *name)
    {
        T *widget = window->findChild<T *>(QLatin1String(name));
        if (!widget)
            qWarning("missing widget %s", name);
        return widget;
    }

    // `name` names the test's data folder and the cloud's scratch folder.
    explicit WindowTestFixture(const QString &name);
    ~WindowTestFixture();

    // Once per test program: a data folder of its own, every administrator
    // prompt declined, so the helper daemon never starts, and no process
    // shown to the process checks.
    void isolate();
    // Points the client's process checks at an empty process table, so that
    // no other test's daemon or engine is taken for the window's own.
    static void showNoProcesses(const QString &name);
    // The same, plus the test cloud with the demo world, its address stored
    // as the client's server. False with a reason.
    bool startCloud(QString *error);
    // Stops the cloud (at the end of the test program).
    void stopCloud() { m_cloud.reset(); }

    TestCloudFixture &cloudFixture() { return *m_cloud; }
    TestCloud &cloud() { return m_cloud->cloud(); }
    // Requests the cloud had to `path`.
    int cloudSaw(const QString &path) const;
    // Paths of the requests after the given sequence number, in order.
    QStringList pathsAfter(int seq) const;
    // The sequence number of the last request, 0 when none.
    int lastSeq() const;

private:
    QString m_name;
    std::unique_ptr<TestCloudFixture> m_cloud;
};

#endif // WINDOWTESTFIXTURE_H
