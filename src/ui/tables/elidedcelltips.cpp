/*
 * Shows the whole text of a cut-off cell as its tool tip. install puts a filter object on the
 * view's viewport; on a tool-tip event the filter finds the cell under the pointer and asks
 * isElided whether its text fits. Cells that fit, or that bring a tool tip of their own, are left
 * to the view.
 */
#include "ui/tables/elidedcelltips.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPixmap>
#include <QStyle>
#include <QToolTip>

namespace {
const char kInstalled[] = "zelq_elidedCellTips";
}

ElidedCellTips::ElidedCellTips(QAbstractItemView *view) : QObject(view), m_view(view) {}

void ElidedCellTips::install(QAbstractItemView *view)
{
    if (view->property(kInstalled).toBool())
        return;
    // The mark on the view keeps a second call from adding a second filter; GroupUserTable::init
    // may run again and relies on it. The view is the filter's parent and deletes it.
    view->setProperty(kInstalled, true);
    view->viewport()->installEventFilter(new ElidedCellTips(view));
}

// Adds up the width the cell needs and compares it with the cell's own. With a margin of 3, a text
// of 100 pixels and a picture of 26 need 100 + 6 + 26 + 6 = 138, so a column of 130 cuts the text.
bool ElidedCellTips::isElided(const QAbstractItemView *view, const QModelIndex &index)
{
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return false;
    QFont font = view->font();
    const QVariant fontData = index.data(Qt::FontRole);
    // A font from the model may set only some attributes; resolve takes the others from the view's
    // font.
    if (fontData.canConvert<QFont>())
        font = qvariant_cast<QFont>(fontData).resolve(font);
    // The item delegate's text margins, on both sides of the text and of a
    // picture.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    int need = QFontMetrics(font).horizontalAdvance(text) + 2 * margin;
    const QVariant picture = index.data(Qt::DecorationRole);
    if (picture.canConvert<QPixmap>() && !qvariant_cast<QPixmap>(picture).isNull())
        need += qvariant_cast<QPixmap>(picture).width() + 2 * margin;
    return need > view->visualRect(index).width();
}

bool ElidedCellTips::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QObject::eventFilter(watched, event);
    auto *help = static_cast<QHelpEvent *>(event);
    // The filter sits on the viewport, so the event's position is already in the coordinates
    // indexAt expects.
    const QModelIndex index = m_view->indexAt(help->pos());
    if (!index.isValid() || index.data(Qt::ToolTipRole).isValid() || !isElided(m_view, index))
        return QObject::eventFilter(watched, event); // the view's own handling
    QToolTip::showText(help->globalPos(), index.data(Qt::DisplayRole).toString(), m_view->viewport(),
                       m_view->visualRect(index));
    // Ends the event here, so that the view does not go on to handle the same tool tip.
    return true;
}
