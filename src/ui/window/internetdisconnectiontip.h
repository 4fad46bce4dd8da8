#ifndef INTERNETDISCONNECTIONTIP_H
#define INTERNETDISCONNECTIONTIP_H

#include <QDialog>

namespace Ui {
class InternetDisconnectionTip;
}

// The small red banner the main window lays over its own centre while the
// cloud cannot be reached. A frameless child widget of the main window, not a
// window of its own.
class InternetDisconnectionTip : public QDialog
{
    Q_OBJECT
public:
    explicit InternetDisconnectionTip(QWidget *parent = nullptr);
    ~InternetDisconnectionTip() override;

    void setTips(const QString &tips);
    // The text by its source, written again when the language changes.
    void setTipsSource(const char *context, const char *source);
    // Centres the banner in its parent and shows it.
    void showTips();

protected:
    void changeEvent(QEvent *event) override;

private:
    Ui::InternetDisconnectionTip *ui;
};

#endif // INTERNETDISCONNECTIONTIP_H
