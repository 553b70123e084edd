#pragma once

#include "domain/company/live_rows_model.h"
#include "domain/sales/clients_provider.h"
#include "domain/sales/sample_products_provider.h"

namespace tarvio {

// The data of a row of the products and clients tabs besides its title (Qt::DisplayRole).
struct SalesRowRoles {
    enum Role { IdRole = Qt::UserRole + 1, SubtitleRole };
};

// The rows of the products and clients tabs, one per record of their holder in its order. The
// model keeps its own copy of the records and follows each change of the holder with only the
// rows it moved, added, removed or changed, so a rename scrolls and relays out nothing else.
template<typename Record>
class SalesListModel : public LiveRowsModel<Record>, public SalesRowRoles {
public:
    QVariant data(const QModelIndex &index, int role) const override
    {
        const Record *record = this->rowAt(index);
        if (!record)
            return {};
        switch (role) {
        case Qt::DisplayRole:
            return titleOf(*record);
        case SubtitleRole:
            return subtitleOf(*record);
        case IdRole:
            return record->id;
        default:
            return {};
        }
    }
    QHash<int, QByteArray> roleNames() const override
    {
        return {{Qt::DisplayRole, "title"}, {SubtitleRole, "subtitle"}, {IdRole, "id"}};
    }

protected:
    explicit SalesListModel(QObject *parent) : LiveRowsModel<Record>(parent) {}

    virtual QString titleOf(const Record &record) const { return record.name; }
    virtual QString subtitleOf(const Record &record) const = 0;
};

// Name; description, then "Quantità: " and the stock.
class SampleProductsModel : public SalesListModel<SampleProduct> {
    Q_OBJECT
public:
    explicit SampleProductsModel(SampleProductsProvider &products, QObject *parent = nullptr);

private:
    QString subtitleOf(const SampleProduct &product) const override;
    SampleProductsProvider &m_products;
};

// Name; e-mail, then phone.
class ClientsModel : public SalesListModel<Client> {
    Q_OBJECT
public:
    explicit ClientsModel(ClientsProvider &clients, QObject *parent = nullptr);

private:
    QString subtitleOf(const Client &client) const override;
    ClientsProvider &m_clients;
};

} // namespace tarvio
