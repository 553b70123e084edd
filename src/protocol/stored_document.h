#pragma once

#include "timestamp.h"

#include <QVariantMap>

namespace tarvio {

// A document as the engine keeps it.
struct StoredDocument {
    QString path;
    QVariantMap data;
    Timestamp createTime;
    Timestamp updateTime;

    // QString::section splits the whole path first: this runs for every document a query checks.
    QString id() const { return idView().toString(); }
    // The same without a copy, for comparisons; valid while `path` is.
    QStringView idView() const { return QStringView(path).mid(path.lastIndexOf(u'/') + 1); }
};

} // namespace tarvio

// Its members move by memcpy, so results are shifted in place rather than element by element.
Q_DECLARE_TYPEINFO(tarvio::StoredDocument, Q_RELOCATABLE_TYPE);
