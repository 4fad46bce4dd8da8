/*
 * Turns running byte totals into samples of growth and draws them as a graph that moves left.
 * updateRates puts one sample per direction at the front of its queue, trims both queues and finds
 * the peak; paintEvent then scales the grid and both areas by that peak. Both directions share one
 * scale, so their heights can be compared. A peak of zero means there is nothing to draw, and the
 * divisions by it rely on paintEvent returning early in that case.
 */
#include "ui/widgets/zelqtrafficgraphwidget.h"

#include "ui/widgets/zelqtrafficclientmodel.h"

#include <QColor>
#include <QGradient>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kMargin = 10;
} // namespace

ZelqTrafficGraphWidget::ZelqTrafficGraphWidget(QWidget *parent) : QWidget(parent) {}

ZelqTrafficGraphWidget::~ZelqTrafficGraphWidget() = default;

void ZelqTrafficGraphWidget::setClientModel(ZelqTrafficClientModel *model)
{
    m_clientModel = model;
    if (model) {
        m_nLastBytesIn = 0;
        m_nLastBytesOut = 0;
        model->updatedata(0, 0);
    }
}

int ZelqTrafficGraphWidget::getGraphRangeMins() const
{
    return m_nMins;
}

quint64 ZelqTrafficGraphWidget::counterGrowth(quint64 total, quint64 previous)
{
    // Counters only fall when the engine started counting again from zero;
    // an unsigned difference would show that as a spike of nearly 2^64.
    return total >= previous ? total - previous : total;
}

QList<double> ZelqTrafficGraphWidget::majorGridValues(float peak)
{
    QList<double> values;
    if (!(peak > 0))
        return values;
    // The largest power of ten not above the peak: 250 gives a step of 100 and lines at 100 and
    // 200. A line on the peak itself is left out, so a peak of exactly 100 has none.
    const double step = std::pow(10.0, std::floor(std::log10(double(peak))));
    for (int n = 1; n * step < peak; ++n)
        values.append(n * step);
    return values;
}

QList<double> ZelqTrafficGraphWidget::minorGridValues(float peak)
{
    QList<double> values;
    if (!(peak > 0))
        return values;
    const double base = std::floor(std::log10(double(peak)));
    const double step = std::pow(10.0, base);
    // Finer lines are added only while the major ones are few: 250 is 2.5 steps and gets lines at
    // 10, 20 and so on up to 240, except 100 and 200; 400 gets none.
    if (peak / step > 3)
        return values;
    const double fine = std::pow(10.0, base - 1);
    // Every tenth fine line lies on a major one.
    for (int n = 1; n * fine < peak; ++n) {
        if (n % 10 != 0)
            values.append(n * fine);
    }
    return values;
}

void ZelqTrafficGraphWidget::updateRates(quint64 totalBytesIn, quint64 totalBytesOut)
{
    if (!m_clientModel)
        return;
    // Both growths must be taken before the stored totals are replaced below. A total going from
    // 5120 to 7168 gives a sample of 2, whatever time passed between the updates.
    const float inRate = float(counterGrowth(totalBytesIn, m_nLastBytesIn)) * (1.0f / 1024);
    const float outRate = float(counterGrowth(totalBytesOut, m_nLastBytesOut)) * (1.0f / 1024);
    m_vSamplesIn.push_front(inRate);
    m_vSamplesOut.push_front(outRate);
    m_nLastBytesIn = totalBytesIn;
    m_nLastBytesOut = totalBytesOut;

    while (m_vSamplesIn.size() > kMaxSamples)
        m_vSamplesIn.pop_back();
    while (m_vSamplesOut.size() > kMaxSamples)
        m_vSamplesOut.pop_back();

    // Searched afresh among the remaining samples, so the scale shrinks again once a high one has
    // dropped out.
    float peak = 0.0f;
    for (const float f : qAsConst(m_vSamplesIn))
        peak = std::max(peak, f);
    for (const float f : qAsConst(m_vSamplesOut))
        peak = std::max(peak, f);
    m_fMax = peak;
    update();
}

void ZelqTrafficGraphWidget::setGraphRangeMins(int mins)
{
    m_nMins = mins;
    if (m_timer) {
        m_timer->stop();
        m_timer->setInterval(mins * 1000);
    }
    clear();
}

void ZelqTrafficGraphWidget::clear()
{
    m_vSamplesOut.clear();
    m_vSamplesIn.clear();
    m_fMax = 0.0f;
    if (m_clientModel) {
        m_nLastBytesIn = 0;
        m_nLastBytesOut = 0;
    }
    update();
}

void ZelqTrafficGraphWidget::paintPath(QPainterPath &path, const QQueue<float> &samples)
{
    const int h = height() - 2 * kMargin;
    const int w = width() - 2 * kMargin;
    const int right = width() - kMargin;
    const int bottom = height() - kMargin;
    int x = right;
    path.moveTo(x, bottom);
    for (int i = 0; i < samples.size(); ++i) {
        // The newest sample lies on the right edge. With w at 800 each step is 10 pixels, so the
        // 80th sample ends 790 pixels to the left.
        x = right - (w * i) / kMaxSamples;
        const int y = bottom - int(h * samples.at(i) / m_fMax);
        path.lineTo(x, y);
    }
    // Back down to the base line under the oldest sample; filling closes the shape along the base,
    // while the drawn outline stays open there.
    path.lineTo(x, bottom);
}

void ZelqTrafficGraphWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QGradient(QGradient::Preset(98)));

    if (!(m_fMax > 0.0f))
        return;

    const int h = height() - 2 * kMargin;
    const int left = kMargin;
    const int right = width() - kMargin;
    const int bottom = height() - kMargin;
    const auto lineAt = [&](double value) {
        const int yy = int(bottom - h * value / m_fMax);
        painter.drawLine(left, yy, right, yy);
    };

    painter.setPen(Qt::gray);
    painter.drawLine(left, bottom, right, bottom);
    for (const double value : majorGridValues(m_fMax))
        lineAt(value);
    const QList<double> minor = minorGridValues(m_fMax);
    if (!minor.isEmpty()) {
        painter.setPen(QColor(Qt::gray).darker(200));
        for (const double value : minor)
            lineAt(value);
    }

    // Received first, so the sent area lies over it.
    const auto drawArea = [&](const QQueue<float> &samples, const QColor &fill, Qt::GlobalColor stroke) {
        if (samples.isEmpty())
            return;
        QPainterPath path;
        paintPath(path, samples);
        painter.fillPath(path, fill);
        painter.setPen(stroke);
        painter.drawPath(path);
    };
    drawArea(m_vSamplesIn, QColor(0, 255, 0, 128), Qt::green);
    // An alpha of 128 lets the received area show through where the sent one covers it.
    drawArea(m_vSamplesOut, QColor(0, 0, 255, 128), Qt::blue);
}
