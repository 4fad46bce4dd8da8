#ifndef WAITINGDIALOG_H
#define WAITINGDIALOG_H

#include <QDialog>

class QProgressIndicator;
class Ui_WaitingDialog;

// The main window's busy overlay: a small frameless panel with a spinner and
// one line of text, painted as a child widget centred in its parent while a
// longer step runs.
class WaitingDialog : public QDialog
{
    Q_OBJECT
public:
    // The parent is required: the overlay centres itself in it.
    explicit WaitingDialog(QWidget *parent);
    ~WaitingDialog() override;

    // Sets the text and starts the spinner; does not show the overlay.
    void setWaitingText(const QString &text);
    // The text by its source, written again when the language changes.
    void setWaitingSource(const char *context, const char *source);
    // Centres the overlay in its parent, sets its modality and shows it.
    void showDialog(bool modal);
    // Stops the spinner and hides the overlay.
    void hideDialog();

protected:
    void changeEvent(QEvent *event) override;

private:
    // Sized to the text on one line, as long as that fits in the parent.
    void fitToText();

    Ui_WaitingDialog *ui = nullptr;
    QProgressIndicator *m_spinner = nullptr;
};

#endif // WAITINGDIALOG_H
