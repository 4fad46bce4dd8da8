/*
 * Remembers the latest result of three checks, reported through slot_diagnosisStateChanged, and
 * shows the window on request.
 */
#include "ui/diagnosistooldialog.h"

#include "engine/diagnosistool.h"

DiagnosisToolDialog::DiagnosisToolDialog(QWidget *parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
}

DiagnosisToolDialog::~DiagnosisToolDialog() = default;

void DiagnosisToolDialog::showPage(int index)
{
    Q_UNUSED(index)
    showNormal();
    raise();
}

bool DiagnosisToolDialog::getCheckResult()
{
    // Zero means passed. The results start at -1, so this stays false until all three have been
    // reported.
    return filesResult == 0 && driverResult == 0 && cloudResult == 0;
}

void DiagnosisToolDialog::slot_diagnosisStateChanged(int state, int result)
{
    switch (state) {
    case DIAGNOSIS_FILE_FOLDER:
        filesResult = result;
        break;
    case DIAGNOSIS_DRIVER:
        driverResult = result;
        break;
    case DIAGNOSIS_SERVICE:
        cloudResult = result;
        break;
    // Other states do not affect the overall result.
    default:
        break;
    }
}
