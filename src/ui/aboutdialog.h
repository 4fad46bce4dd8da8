#ifndef ABOUTDIALOG_H
#define ABOUTDIALOG_H

#include "core/singleton.h"

#include <QDialog>

// The about box: the client's and the engine's versions and the service's
// address, with a button that starts a release check.
class AboutDialog : public QDialog, public Singleton<AboutDialog>
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);
    ~AboutDialog() override;

    // Asks the engine program for its version (this waits for it), then runs
    // the box modally.
    void showMode();
};

#endif // ABOUTDIALOG_H
