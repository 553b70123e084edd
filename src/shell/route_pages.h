#pragma once

#include "shell/navigator.h"

#include <QHash>
#include <QString>

#include <functional>

class QWidget;

namespace tarvio {

class AppContext;

using PageBuilder = std::function<QWidget *(AppContext &, const RouteSettings &)>;

// The pages the feature libraries bring: each registers its own routes here when the program
// starts, so the route table needs no line of its own for them. The route table still decides
// which names exist, their titles and their feature flags.
class RoutePages {
public:
    // A second builder for the same route replaces the first.
    void add(const QString &route, PageBuilder builder);
    // Null when no feature library registered the route.
    const PageBuilder *find(const QString &route) const;

private:
    QHash<QString, PageBuilder> m_builders;
};

} // namespace tarvio
