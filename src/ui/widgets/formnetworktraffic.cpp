/*
 * Feeds two labels and a rate graph from the byte totals a client model signals. Each signal
 * reaches updateTrafficStats() and the graph separately; the labels show the growth over the
 * totals remembered from the previous call. The two static formatters keep no state and put their
 * unit texts through the translator at the moment of the call.
 */
#include "ui/widgets/formnetworktraffic.h"
#include "ui_formnetworktraffic.h"

#include "ui/widgets/zelqtrafficclientmodel.h"
#include "ui/widgets/zelqtrafficgraphwidget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStringList>

FormNetworkTraffic::FormNetworkTraffic(QWidget *parent) : QWidget(parent), ui(new Ui::FormNetworkTraffic)
{
    ui->setupUi(this);
}

FormNetworkTraffic::~FormNetworkTraffic()
{
    delete ui;
}

void FormNetworkTraffic::setClientModel(ZelqTrafficClientModel *model)
{
    m_clientModel = model;
    ui->trafficGraph->setClientModel(model);
    if (!model)
        return;
    // Sets both remembered totals to zero, so the model's first signal is measured from zero and
    // not from totals left by an earlier model.
    updateTrafficStats(0, 0);
    connect(model, SIGNAL(bytesChanged(quint64, quint64)), this, SLOT(updateTrafficStats(quint64, quint64)));
    connect(model, SIGNAL(bytesChanged(quint64, quint64)), ui->trafficGraph, SLOT(updateRates(quint64, quint64)));
}

void FormNetworkTraffic::setTrafficGraphRange(int mins)
{
    ui->trafficGraph->setGraphRangeMins(mins);
}

void FormNetworkTraffic::updateTrafficStats(quint64 totalBytesIn, quint64 totalBytesOut)
{
    // The old sent total is set aside because the member is overwritten before the sent label is
    // worked out.
    const quint64 previousOut = m_lastBytesOut;
    const quint64 inGrowth = ZelqTrafficGraphWidget::counterGrowth(totalBytesIn, m_lastBytesIn);
    m_lastBytesOut = totalBytesOut;
    m_lastBytesIn = totalBytesIn;
    ui->lblBytesIn->setText(formatBytes(inGrowth));
    ui->lblBytesOut->setText(formatBytes(ZelqTrafficGraphWidget::counterGrowth(totalBytesOut, previousOut)));
}

// Picks the largest unit that gives at least 1 and drops the fraction through integer division:
// 1023 gives "1023 B", 1536 gives "1 KB". Gigabytes are the last step, so larger values just get a
// longer number.
QString FormNetworkTraffic::formatBytes(quint64 bytes)
{
    if (bytes < 1024)
        return QCoreApplication::translate("QObject", "%1 B").arg(bytes);
    if (bytes < 1024 * 1024)
        return QCoreApplication::translate("QObject", "%1 KB").arg(bytes / 1024);
    if (bytes < 1024 * 1024 * 1024)
        return QCoreApplication::translate("QObject", "%1 MB").arg(bytes / 1024 / 1024);
    return QCoreApplication::translate("QObject", "%1 GB").arg(bytes / 1024 / 1024 / 1024);
}

// Splits the seconds into days, hours, minutes and seconds and leaves out the parts that are zero:
// 90061 gives "1 d 1 h 1 m 1 s", 3600 gives just "1 h".
QString FormNetworkTraffic::formatDurationStr(int secs)
{
    QStringList parts;
    const int days = secs / 86400;
    const int hours = (secs % 86400) / 3600;
    const int mins = (secs % 3600) / 60;
    const int seconds = secs % 60;

    if (days)
        parts << QCoreApplication::translate("QObject", "%1 d").arg(days);
    if (hours)
        parts << QCoreApplication::translate("QObject", "%1 h").arg(hours);
    if (mins)
        parts << QCoreApplication::translate("QObject", "%1 m").arg(mins);
    // With every larger part zero the seconds are written even when they are 0, so a zero duration
    // reads "0 s" instead of an empty text.
    if (seconds || (!days && !hours && !mins))
        parts << QCoreApplication::translate("QObject", "%1 s").arg(seconds);
    return parts.join(QLatin1Char(' '));
}

void FormNetworkTraffic::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
}

void FormNetworkTraffic::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
}

void FormNetworkTraffic::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
}

void FormNetworkTraffic::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The figures are values, not form texts: they stay as they are.
        const QString in = ui->lblBytesIn->text();
        const QString out = ui->lblBytesOut->text();
        ui->retranslateUi(this);
        // The saved text returns with its unit in the former language; the next update writes it
        // in the new one.
        ui->lblBytesIn->setText(in);
        ui->lblBytesOut->setText(out);
    }
    QWidget::changeEvent(event);
}
