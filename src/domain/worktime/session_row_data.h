#pragma once

#include "domain/worktime/work_session.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace tarvio {

// What a page resolved for one row of a sessions list: the user's name and the two places.
struct SessionRowData {
    QString userName;
    QString startAddress;
    QString endAddress;
};

using SessionRowResolver = std::function<QCoro::Task<SessionRowData>(WorkSession)>;
// The row data of a session when they are at hand without waiting; none otherwise.
using KnownSessionRow = std::function<std::optional<SessionRowData>(const WorkSession &)>;

} // namespace tarvio
