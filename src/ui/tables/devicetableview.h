#ifndef DEVICETABLEVIEW_H
#define DEVICETABLEVIEW_H

#include "ui/tables/modelitem.h"

#include <QList>

class CustomTableViewModel;
class MySortFilterProxyModel;
class QTableView;

// The device table's view side: its set-up and the loading of a row list that
// keeps the selection on the same device.
namespace DeviceTableView {

// Whole-row selection, the proxy over the model as the view's model, no
// vertical header, stretched columns of at least 60 pixels, sorting by header
// clicks, a custom context menu (the window connects it).
void setUp(QTableView *view, CustomTableViewModel *model, MySortFilterProxyModel *proxy);

// Loads list into model and selects again the row whose virtual-IP text
// equals the one of the view's current row before; when that device is gone,
// the same row number (none when there was no current row).
void load(QTableView *view, CustomTableViewModel *model, QList<ModelItem> list);

} // namespace DeviceTableView

#endif // DEVICETABLEVIEW_H
