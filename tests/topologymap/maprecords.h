#ifndef MAPRECORDS_H
#define MAPRECORDS_H

#include "device.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

// Device records as the topology page builds them from the engine's data.
struct MapRecords {
    std::vector<std::unique_ptr<Device>> owned;

    Device *add(const QString &id, const QString &ip, int type = 38, bool own = false, bool confirmed = true,
                int latency = 5, const QString &role = QStringLiteral("client"))
    {
        auto device = std::make_unique<Device>();
        Device &d = *device;
        d[0] = id;
        d[5] = id;
        d[6] = ip;
        if (type >= 0)
            d[1] = type;
        d[9] = own;
        d[11] = role;
        d[12] = confirmed;
        d[19] = latency;
        owned.push_back(std::move(device));
        return owned.back().get();
    }

    // The own node first, then `peers` devices named peer1.. with addresses 10.26.0.<n+1>.
    static QList<Device *> page(MapRecords &records, int peers, const QString &prefix = QStringLiteral("peer"))
    {
        QList<Device *> list;
        list << records.add(QStringLiteral("own"), QStringLiteral("10.26.0.1"), 22, true);
        for (int i = 1; i <= peers; ++i)
            list << records.add(prefix + QString::number(i), QStringLiteral("10.26.0.%1").arg(i + 1));
        return list;
    }
};

#endif // MAPRECORDS_H
