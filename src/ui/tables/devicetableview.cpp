/*
 * Connects the device table's view, sort proxy and model, and reloads the rows while keeping the
 * selected device. setUp has to run before load, because load reads the shown rows through the
 * model that setUp gave the view.
 */
#include "ui/tables/devicetableview.h"

#include "ui/tables/customtableviewmodel.h"
#include "ui/tables/elidedcelltips.h"
#include "ui/tables/mysortfilterproxymodel.h"

#include <QHeaderView>
#include <QTableView>

namespace DeviceTableView {

void setUp(QTableView *view, CustomTableViewModel *model, MySortFilterProxyModel *proxy)
{
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    proxy->setSourceModel(model);
    view->setModel(proxy);
    view->verticalHeader()->setHidden(true);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    view->horizontalHeader()->setMinimumSectionSize(60);
    view->setSortingEnabled(true);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    ElidedCellTips::install(view);
}

void load(QTableView *view, CustomTableViewModel *model, QList<ModelItem> list)
{
    QAbstractItemModel *shown = view->model();
    const QModelIndex current = view->currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    // Taken before the reset, which clears the current index. Row and text come from the proxy, so
    // they follow the order on screen, not that of the list.
    const QString ip = current.isValid() ? shown->index(row, 0).data(Qt::DisplayRole).toString() : QString();

    model->setModelData(std::move(list));

    const int rows = shown->rowCount();
    for (int r = 0; r < rows; ++r) {
        if (shown->index(r, 0).data(Qt::DisplayRole).toString() == ip) {
            view->selectRow(r);
            return;
        }
    }
    // Reached when no row has the old address. A row of -1, or one past the end of a shorter list,
    // selects nothing.
    view->selectRow(row);
}

} // namespace DeviceTableView
