#ifndef ELIDEDCELLTIPS_H
#define ELIDEDCELLTIPS_H

#include <QModelIndex>
#include <QObject>

class QAbstractItemView;

// Names from the cloud and the engine can be longer than their column; the
// view elides them. Over such a cell the whole text shows as the tool tip;
// over a cell that shows its text whole there is none.
class ElidedCellTips : public QObject
{
public:
    // Installs the tips on view's viewport, once per view.
    static void install(QAbstractItemView *view);

    // Whether the cell at index shows its display text cut in view.
    static bool isElided(const QAbstractItemView *view, const QModelIndex &index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ElidedCellTips(QAbstractItemView *view);
    QAbstractItemView *m_view;
};

#endif // ELIDEDCELLTIPS_H
