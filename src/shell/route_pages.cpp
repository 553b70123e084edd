/*
 * Keeps page builders by route name; a later add can invalidate a pointer that find returned.
 */
#include "shell/route_pages.h"

namespace tarvio {

void RoutePages::add(const QString &route, PageBuilder builder)
{
    m_builders.insert(route, std::move(builder));
}

const PageBuilder *RoutePages::find(const QString &route) const
{
    const auto found = m_builders.constFind(route);
    return found == m_builders.cend() ? nullptr : &*found;
}

} // namespace tarvio
