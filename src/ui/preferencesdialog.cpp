/*
 * Loads a language file into one translator owned by the dialog and keeps it installed for the
 * whole application until the dialog is destroyed. The constructor calls the language slot itself,
 * so the settings store must exist beforehand; otherwise index 0 is used.
 */
#include "ui/preferencesdialog.h"

#include "core/clientconfig.h"

#include <QApplication>
#include <QTranslator>

PreferencesDialog::PreferencesDialog(QWidget *parent) : QDialog(parent)
{
    msSingleton = this;
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    config = ClientConfig::msSingleton;
    translator = new QTranslator(this);
    const int lanidx = config ? config->getConfig(QStringLiteral("lanidx")).toInt() : 0;
    on_cbx_language_currentIndexChanged(lanidx);
}

PreferencesDialog::~PreferencesDialog()
{
    QCoreApplication::removeTranslator(translator);
}

void PreferencesDialog::on_cbx_language_currentIndexChanged(int index)
{
    // The old language is taken out before loading and put back afterwards. An index other than 0
    // or 1 loads nothing, so the translator's present contents are installed again.
    QCoreApplication::removeTranslator(translator);
    if (index == 1)
        translator->load(QStringLiteral(":/Zelq_en_US.qm"));
    else if (index == 0)
        translator->load(QStringLiteral(":/Zelq_zh_CN.qm"));
    QCoreApplication::installTranslator(translator);
}

void PreferencesDialog::changeDebugLogger() {}

void PreferencesDialog::on_btn_save_clicked() {}

void PreferencesDialog::on_tabWidget_currentChanged(int index)
{
    Q_UNUSED(index)
}
