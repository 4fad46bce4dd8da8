#ifndef TOPLOGYGRAPHDIALOG_H
#define TOPLOGYGRAPHDIALOG_H

#include <QDialog>
#include <QString>
#include <QVariant>

class CloudApi;
class ZelqControl;

// The network-map page of the group details. This build holds the page's
// link to the engine controller: it asks for the group's edge list and
// receives the controller's replies. Drawing the map from them comes later;
// until then the page stays empty.
class ToplogyGraphDialog : public QDialog
{
    Q_OBJECT
public:
    // The engine controller must exist before the page.
    explicit ToplogyGraphDialog(QWidget *parent = nullptr);
    ~ToplogyGraphDialog() override;

    // Asks the engine for the current group's edge list again.
    void showDiaglog();

signals:
    void sig_zelqRequst(QString fun, QVariant params);

public slots:
    void slot_tinc_data_return(QString fun, QVariant data);

private:
    ZelqControl *zelqControl = nullptr;
    CloudApi *cloudApi = nullptr;
};

#endif // TOPLOGYGRAPHDIALOG_H
