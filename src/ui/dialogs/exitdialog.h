#ifndef EXITDIALOG_H
#define EXITDIALOG_H

#include <QDialog>
#include <QPoint>

class QProgressIndicator;
class Ui_ExitDialog;

// The frameless confirmation box shown before the client quits. It has a
// question page (title bar, message, OK and Cancel) and a waiting page with
// a busy spinner. Having no frame, it moves itself when dragged.
class ExitDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ExitDialog(QWidget *parent = nullptr);
    ~ExitDialog() override;

    // Shows the question page with these texts and stops the spinner.
    void setDialogText(const QString &title, const QString &text);
    // Shows the waiting page with this text and starts the spinner.
    void setWaitingText(const QString &text);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void on_ok_clicked();
    void on_cancel_clicked();

private:
    Ui_ExitDialog *ui = nullptr;
    bool m_dragging = false;
    QPoint m_lastPos;
    QProgressIndicator *m_spinner = nullptr;
};

#endif // EXITDIALOG_H
