#pragma once

#include <QAbstractListModel>
#include <QPointer>

namespace tarvio {

class FuelProvider;

// The rows of the entries tab, one per entry of the holder (newest first), with the texts the
// tab shows. Rows are worked out when asked for, so a long history costs only what is on screen.
class FuelEntriesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        TitleRole = Qt::DisplayRole,
        SubtitleRole = Qt::UserRole + 1,
        TotalRole,
        IdRole,
    };

    explicit FuelEntriesModel(FuelProvider &provider, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QPointer<FuelProvider> m_provider;
    int m_rows = 0;
};

} // namespace tarvio
