/*
 * Serves a list of ModelItem rows to table views as text, pictures and alignment. The rows come in
 * whole through setModelData, and data() turns one field into the answer for a role, with
 * statusText, devicePicturePath and the picture cache behind it. setData and removeRows change the
 * same list in place and tell the views. The column count follows the header texts, so without
 * setHeadData the table has no columns.
 */
#include "ui/tables/customtableviewmodel.h"

namespace {
// The order is the table's column order. DeviceTableView::load and
// MySortFilterProxyModel::lessThan rely on column 0 being the address.
enum Column { ColIp = 0, ColUser, ColDevice, ColAlias, ColLatency, ColStatus };

// DeviceTableActions::stripOwnMarker and the sort proxy cut these same two characters off again,
// so a new marker has to change there too.
const char kOwnMarker[] = " *";
const char kGatewayPicture[] = ":/gateway_icon.png";
} // namespace

CustomTableViewModel::CustomTableViewModel(QObject *parent) : QAbstractTableModel(parent) {}

CustomTableViewModel::~CustomTableViewModel() = default;

void CustomTableViewModel::setModelData(QList<ModelItem> list)
{
    // The exchange sits between begin and end so that views drop their old indexes along with the
    // selection; DeviceTableView::load sets the selection again afterwards.
    beginResetModel();
    rows = std::move(list);
    endResetModel();
}

void CustomTableViewModel::setHeadData(QStringList list)
{
    headers = std::move(list);
}

void CustomTableViewModel::setMyVip(const QString &vip)
{
    myVip = vip;
}

int CustomTableViewModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and the cells of a flat table have no children.
    return parent.isValid() ? 0 : rows.size();
}

int CustomTableViewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : headers.size();
}

QString CustomTableViewModel::statusText(int status)
{
    switch (status) {
    case 0:
        return tr("Disconnected");
    case 1:
        return tr("Relay");
    case 2:
        return tr("Direct");
    case 3:
        return tr("Connecting");
    default:
        return QStringLiteral("--");
    }
}

QString CustomTableViewModel::devicePicturePath(int type)
{
    switch (type) {
    case 1:
        return QStringLiteral(":/device/AndroidPhone.png");
    case 2:
        return QStringLiteral(":/device/iPhone.png");
    case 3:
        return QStringLiteral(":/device/WindowsPC.png");
    case 4:
        return QStringLiteral(":/device/MacBook.png");
    case 5:
        return QStringLiteral(":/device/LinuxPC.png");
    default:
        return QStringLiteral(":/device/Router.png");
    }
}

// Looks for the scaled picture under a key of path and size, such as ":/gateway_icon.png@20x22",
// and loads it only when the key is new. The size is in the key because one path can be asked for
// in several sizes.
QPixmap CustomTableViewModel::picture(const QString &path, int width, int height) const
{
    const QString key = path + QLatin1Char('@') + QString::number(width) + QLatin1Char('x') + QString::number(height);
    auto it = pictures.constFind(key);
    if (it != pictures.constEnd())
        return it.value();
    QPixmap pixmap(path);
    // The ratio is kept, so a 40 x 80 picture asked for at 26 x 26 becomes 13 x 26. A path that
    // does not load gives a null pixmap, which is cached unscaled, so it is not tried again at
    // each repaint.
    if (!pixmap.isNull())
        pixmap = pixmap.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pictures.insert(key, pixmap);
    return pixmap;
}

QVariant CustomTableViewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rows.size())
        return QVariant();
    const ModelItem &item = rows.at(index.row());
    const int column = index.column();

    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (column) {
        case ColIp:
            return item.ip == myVip ? item.ip + QLatin1String(kOwnMarker) : item.ip;
        case ColUser:
            return item.userId;
        case ColDevice:
            return item.labelName;
        case ColAlias:
            return item.alias;
        case ColLatency:
            return static_cast<uint>(item.latency);
        case ColStatus:
            return statusText(item.status);
        default:
            return QVariant();
        }
    case Qt::DecorationRole:
        if (column == ColIp)
            return picture(devicePicturePath(item.type), 26, 26);
        if (column == ColDevice && item.role == 1)
            return picture(QLatin1String(kGatewayPicture), 20, 22);
        return QVariant();
    case Qt::TextAlignmentRole:
        // The same cells that get a picture above are left-aligned, so that the pictures stand in
        // one line down the column.
        if (column == ColIp || (column == ColDevice && item.role == 1))
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return int(Qt::AlignHCenter | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

bool CustomTableViewModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= rows.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    ModelItem &item = rows[index.row()];
    switch (index.column()) {
    case ColIp:
        item.ip = value.toString();
        break;
    case ColUser:
        item.userId = value.toString();
        break;
    case ColDevice:
        item.labelName = value.toString();
        break;
    case ColAlias:
        item.alias = value.toString();
        break;
    case ColLatency:
        item.latency = value.toInt();
        break;
    case ColStatus:
        item.status = value.toInt();
        break;
    default:
        break;
    }
    emit dataChanged(index, index, {role});
    return true;
}

QVariant CustomTableViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers.size())
        return headers.at(section);
    // Vertical headers, other roles and sections without a text go to the base class, which
    // numbers sections from 1 for the display role.
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool CustomTableViewModel::removeRows(int row, int count, const QModelIndex &parent)
{
    // The range is checked before beginRemoveRows, because views must not be told of a removal
    // that then does not happen.
    if (row < 0 || count <= 0 || row + count > rows.size())
        return false;
    // The last row is inclusive: row 2 with count 3 announces rows 2 to 4.
    beginRemoveRows(parent, row, row + count - 1);
    // Going backwards keeps the positions still to be removed from shifting.
    for (int i = row + count - 1; i >= row; --i)
        rows.removeAt(i);
    endRemoveRows();
    return true;
}
