/*
 * Draws random byte totals on request and passes totals handed to updatedata straight on as a
 * signal, without storing them.
 */
#include "ui/widgets/zelqtrafficclientmodel.h"

#include <QRandomGenerator>

ZelqTrafficClientModel::ZelqTrafficClientModel(QObject *parent) : QObject(parent) {}

ZelqTrafficClientModel::~ZelqTrafficClientModel() = default;

quint64 ZelqTrafficClientModel::getTotalBytesRecv()
{
    // Drawn anew on every call, so a total can be smaller than the one before.
    m_totalBytesRecv = QRandomGenerator::global()->generate() % 102400;
    return m_totalBytesRecv;
}

quint64 ZelqTrafficClientModel::getTotalBytesSent()
{
    m_totalBytesSent = QRandomGenerator::global()->generate() % 102400;
    return m_totalBytesSent;
}

void ZelqTrafficClientModel::updatedata(quint64 sent, quint64 recv)
{
    emit bytesChanged(sent, recv);
}
