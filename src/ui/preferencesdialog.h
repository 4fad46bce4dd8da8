#ifndef PREFERENCESDIALOG_H
#define PREFERENCESDIALOG_H

#include "core/singleton.h"

#include <QDialog>

class ClientConfig;
class QTranslator;

// The client's settings window. Building it installs the saved language and
// applies the saved log level, whether or not the window is ever opened.
class PreferencesDialog : public QDialog, public Singleton<PreferencesDialog>
{
    Q_OBJECT
public:
    explicit PreferencesDialog(QWidget *parent = nullptr);
    ~PreferencesDialog() override;

    void changeDebugLogger();

public slots:
    void on_cbx_language_currentIndexChanged(int index);
    void on_btn_save_clicked();
    void on_tabWidget_currentChanged(int index);

private:
    ClientConfig *config = nullptr;
    QTranslator *translator = nullptr;
};

#endif // PREFERENCESDIALOG_H
