#ifndef ZELQTRAFFICGRAPHWIDGET_H
#define ZELQTRAFFICGRAPHWIDGET_H

#include <QPainterPath>
#include <QQueue>
#include <QWidget>

class QPaintEvent;
class QTimer;
class ZelqTrafficClientModel;

// The rate graph of the traffic totals form: the last 80 received and sent
// samples as two filled areas over a gradient, with a logarithmic grid. A
// sample is the growth of a total since the previous update, in KiB.
class ZelqTrafficGraphWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxSamples = 80;

    explicit ZelqTrafficGraphWidget(QWidget *parent = nullptr);
    ~ZelqTrafficGraphWidget() override;

    void setClientModel(ZelqTrafficClientModel *model);
    int getGraphRangeMins() const;

    // Newest first.
    const QQueue<float> &receivedSamples() const { return m_vSamplesIn; }
    const QQueue<float> &sentSamples() const { return m_vSamplesOut; }
    float peak() const { return m_fMax; }

    // The height in [0, h] of the grid lines paintEvent draws for a peak, from
    // the base line up: the major lines, then the finer ones.
    static QList<double> majorGridValues(float peak);
    static QList<double> minorGridValues(float peak);
    // The growth of a total since the previous one; a smaller total means the
    // counter started again, so all of it is new.
    static quint64 counterGrowth(quint64 total, quint64 previous);

public slots:
    void updateRates(quint64 totalBytesIn, quint64 totalBytesOut);
    void setGraphRangeMins(int mins);
    void clear();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintPath(QPainterPath &path, const QQueue<float> &samples);

    QTimer *m_timer = nullptr;
    float m_fMax = 0.0f;
    int m_nMins = 0;
    QQueue<float> m_vSamplesIn;
    QQueue<float> m_vSamplesOut;
    quint64 m_nLastBytesIn = 0;
    quint64 m_nLastBytesOut = 0;
    ZelqTrafficClientModel *m_clientModel = nullptr;
};

#endif // ZELQTRAFFICGRAPHWIDGET_H
