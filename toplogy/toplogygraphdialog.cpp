#include "toplogygraphdialog.h"

#include "cloud/cloudapi.h"
#include "engine/zelqcontrol.h"

ToplogyGraphDialog::ToplogyGraphDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ToplogyGraphDialog"));
    zelqControl = ZelqControl::msSingleton;
    cloudApi = CloudApi::msSingleton;
    if (zelqControl) {
        connect(this, SIGNAL(sig_zelqRequst(QString, QVariant)), zelqControl,
                SLOT(slot_zelqRequest(QString, QVariant)));
        connect(zelqControl, SIGNAL(sig_tinc_data_return(QString, QVariant)), this,
                SLOT(slot_tinc_data_return(QString, QVariant)));
    }
}

ToplogyGraphDialog::~ToplogyGraphDialog() = default;

void ToplogyGraphDialog::showDiaglog()
{
    const QString groupId = cloudApi ? cloudApi->getCurrentTeamId() : QString();
    emit sig_zelqRequst(QStringLiteral("dump_udges_json"), groupId);
}

void ToplogyGraphDialog::slot_tinc_data_return(QString fun, QVariant data)
{
    // The map is not drawn yet, so there is nothing to do with the edges.
    Q_UNUSED(fun)
    Q_UNUSED(data)
}
