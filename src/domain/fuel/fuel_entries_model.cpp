/*
 * Presents the provider's fuel entries as a flat list model without copying them. Each changed()
 * from the provider resets the whole model, and data() builds texts from the live entry at that
 * row.
 */
#include "domain/fuel/fuel_entries_model.h"

#include "domain/fuel/fuel_figures.h"
#include "domain/fuel/fuel_provider.h"

namespace tarvio {

FuelEntriesModel::FuelEntriesModel(FuelProvider &provider, QObject *parent)
    : QAbstractListModel(parent), m_provider(&provider), m_rows(int(provider.entries().size()))
{
    // The count is refreshed only inside the reset, so rowCount() keeps giving views the number
    // they were last told.
    connect(&provider, &FuelProvider::changed, this, [this] {
        beginResetModel();
        m_rows = m_provider ? int(m_provider->entries().size()) : 0;
        endResetModel();
    });
}

int FuelEntriesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QVariant FuelEntriesModel::data(const QModelIndex &index, int role) const
{
    // The provider may be gone, or its list already shorter than m_rows before changed() arrives;
    // both give an empty value instead of a bad access.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || !m_provider
        || index.row() >= m_provider->entries().size())
        return {};
    const FuelEntry &entry = m_provider->entries().at(index.row());
    switch (role) {
    case TitleRole:
        return FuelEntryRow::from(entry).title;
    case SubtitleRole:
        return FuelEntryRow::from(entry).subtitle;
    case TotalRole:
        return FuelEntryRow::from(entry).total;
    case IdRole:
        return entry.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> FuelEntriesModel::roleNames() const
{
    return {{TitleRole, "title"}, {SubtitleRole, "subtitle"}, {TotalRole, "total"}, {IdRole, "entryId"}};
}

} // namespace tarvio
