#ifndef ZELQTRAFFICCLIENTMODEL_H
#define ZELQTRAFFICCLIENTMODEL_H

#include <QObject>

// The source of byte totals for the traffic totals form and its graph. Its
// own totals are demo values; real totals come in through updatedata.
class ZelqTrafficClientModel : public QObject
{
    Q_OBJECT
public:
    explicit ZelqTrafficClientModel(QObject *parent = nullptr);
    ~ZelqTrafficClientModel() override;

    // Demo totals between 0 and 102399, drawn from the process's random
    // generator and kept as the model's totals.
    quint64 getTotalBytesRecv();
    quint64 getTotalBytesSent();

signals:
    void bytesChanged(quint64 totalBytesIn, quint64 totalBytesOut);

public slots:
    // Passes the totals on in the order given: sent travels as totalBytesIn.
    void updatedata(quint64 sent, quint64 recv);

private:
    quint64 m_totalBytesSent = 0;
    quint64 m_totalBytesRecv = 0;
};

#endif // ZELQTRAFFICCLIENTMODEL_H
