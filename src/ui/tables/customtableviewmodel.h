#ifndef CUSTOMTABLEVIEWMODEL_H
#define CUSTOMTABLEVIEWMODEL_H

#include "ui/tables/modelitem.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QStringList>

// The device table's rows: virtual IP (with the own device marked " *"),
// owner, device name, alias, latency and connection state, with a picture of
// the device kind and the gateway mark.
class CustomTableViewModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit CustomTableViewModel(QObject *parent = nullptr);
    ~CustomTableViewModel() override;

    // Replaces the rows in one model reset.
    void setModelData(QList<ModelItem> list);
    // The horizontal header texts; their number is the column count.
    void setHeadData(QStringList list);
    // The own virtual IP; its row shows the marker from the next repaint on.
    void setMyVip(const QString &vip);

    const QList<ModelItem> &modelData() const { return rows; }
    QString getMyVip() const { return myVip; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    // The text the table shows for a connection state.
    static QString statusText(int status);
    // The resource path of the picture for a device kind.
    static QString devicePicturePath(int type);

private:
    QPixmap picture(const QString &path, int width, int height) const;

    QList<ModelItem> rows;
    QStringList headers;
    QString myVip;
    // Scaled pictures, so a repaint of thousands of rows scales each once.
    mutable QHash<QString, QPixmap> pictures;
};

#endif // CUSTOMTABLEVIEWMODEL_H
