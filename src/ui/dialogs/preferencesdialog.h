#ifndef PREFERENCESDIALOG_H
#define PREFERENCESDIALOG_H

#include "core/singleton.h"

#include <QDialog>
#include <QString>

class ClientConfig;
class QTranslator;

namespace Ui {
class PreferencesDialog;
}

// The client's settings window: the cloud server, the language and the file
// log on one tab, the engine's run directory and program on the other.
// Building it installs the saved language and applies the saved log level,
// whether or not the window is ever opened. Its translator is the only one
// the client installs.
class PreferencesDialog : public QDialog, public Singleton<PreferencesDialog>
{
    Q_OBJECT
public:
    explicit PreferencesDialog(QWidget *parent = nullptr);
    ~PreferencesDialog() override;

    // What building the window applies, for a client that builds it only
    // when asked for: installs the saved language with a translator owned by
    // owner and applies the saved log level. A window built afterwards takes
    // that translator over (and owns it from then on) and only shows the
    // settings, so the translator stays the only one the client installs.
    static QTranslator *applySavedSettings(QObject *owner);

    // Applies the log box and level to the logger and stores debug_level.
    void changeDebugLogger();
    // Reveals a file or folder in the file manager.
    void openFolder(QString path);

    // What Save accepts for the two paths: an absolute path, free of quotes
    // and control characters, of an existing folder (run directory) or an
    // existing regular file (engine program, not a link). The engine runs
    // with administrator rights from there.
    static bool isAcceptableFolder(const QString &path);
    static bool isAcceptableProgram(const QString &path);

    static QString defaultConfDir();
    static QString defaultEnginePath();

public slots:
    void on_btn_save_clicked();
    void on_btn_close_clicked();
    void on_cbx_language_currentIndexChanged(int index);
    void on_btn_open_log_clicked();
    void on_ckb_enable_logger_stateChanged(int state);
    void on_cbx_debug_level_currentIndexChanged(int index);
    void on_btn_open_log_dir_clicked();
    void on_tabWidget_currentChanged(int index);
    void on_btn_restore_defaults_clicked();
    void on_btn_open_data_dir_clicked();
    void on_btn_open_app_dir_clicked();

private:
    QString logFilePath() const;
    // The file log on or off and, when on, the level of the list's index;
    // stores debug_level.
    static void applyLogSetting(ClientConfig *config, bool enabled, int index);

    Ui::PreferencesDialog *ui;
    ClientConfig *config = nullptr;
    QTranslator *translator = nullptr;
    // The two path edits hold stored values only once loaded; until then
    // Save leaves the stored paths alone.
    bool pathsLoaded = false;
};

#endif // PREFERENCESDIALOG_H
