#include "ui/tables/mysortfilterproxymodel.h"

#include "core/qutils.h"

namespace {
QString withoutOwnMarker(QString text)
{
    if (text.endsWith(QLatin1String(" *")))
        text.chop(2);
    return text;
}
} // namespace

MySortFilterProxyModel::MySortFilterProxyModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    setSortRole(14);
    setSortLocaleAware(true);
}

bool MySortFilterProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QString l = sourceModel()->data(left, Qt::DisplayRole).toString();
    const QString r = sourceModel()->data(right, Qt::DisplayRole).toString();
    // Both indexes belong to the column being sorted, so testing one is enough. The own row's
    // marker is cut first, because it is no part of the address.
    if (left.column() == 0)
        return QUtils::ipStringToInteger(withoutOwnMarker(l)) < QUtils::ipStringToInteger(withoutOwnMarker(r));
    return QString::localeAwareCompare(l, r) < 0;
}
