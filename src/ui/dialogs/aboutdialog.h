#ifndef ABOUTDIALOG_H
#define ABOUTDIALOG_H

#include "core/singleton.h"

#include <QDialog>

namespace Ui {
class AboutDialog;
}

// The about box: the client's and the engine's versions and the service's
// address, with a button that starts a release check.
class AboutDialog : public QDialog, public Singleton<AboutDialog>
{
    Q_OBJECT
public:
    explicit AboutDialog(QWidget *parent = nullptr);
    ~AboutDialog() override;

    // Asks the engine program for its version (this waits for it, up to
    // 30 s), then runs the box modally.
    void showMode();

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void on_btn_checkUpdate_clicked();
    void on_btn_close_clicked();

private:
    Ui::AboutDialog *ui;
};

#endif // ABOUTDIALOG_H
