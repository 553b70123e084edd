#pragma once

#include "domain/company/company_live_list.h"

#include <QVariant>

namespace tarvio {

// How a studio page's list stands: the studio not yet read from the user's claim, no studio,
// waiting for the first result, refused, or holding its records.
enum class StudioListView { Loading, NoStudio, Waiting, Failed, Ready };

StudioListView studioListView(const CompanyLiveListBase &list);

// The roles of a studio page's list model: the record's title and subtitle, the document id and
// the record itself.
namespace studio_list_roles {
inline constexpr int kTitle = Qt::DisplayRole;
inline constexpr int kSubtitle = Qt::UserRole + 1;
inline constexpr int kId = Qt::UserRole + 2;
inline constexpr int kRecord = Qt::UserRole + 3;
} // namespace studio_list_roles

// A row's data for a studio page's list model (LiveListModel), for records with title() and
// subtitle().
template<typename Record>
QVariant studioListCell(const LiveRow<Record> &row, int role)
{
    if (!row.record)
        return {};
    switch (role) {
    case studio_list_roles::kTitle:
        return row.record->title();
    case studio_list_roles::kSubtitle:
        return row.record->subtitle();
    case studio_list_roles::kId:
        return row.id;
    case studio_list_roles::kRecord:
        return QVariant::fromValue(*row.record);
    default:
        return {};
    }
}

} // namespace tarvio
