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

    QString id() const { return path.section(u'/', -1); }
};

} // namespace tarvio
