/*
 * Keeps the drawer's routes in a chosen order while the saved order and the available routes may
 * both change. The free functions compute new lists from their arguments; DrawerOrderState holds
 * the local order, and its changed flag decides whether a newly read order may replace it.
 */
#include "domain/admin/drawer_order.h"

#include <QSet>

namespace tarvio {

namespace drawer_order {

QStringList firstOfEach(const QStringList &routes)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString &route : routes) {
        if (!seen.contains(route)) {
            seen.insert(route);
            unique.append(route);
        }
    }
    return unique;
}

QStringList normalize(const QStringList &saved, const QStringList &available)
{
    const QSet<QString> offered(available.begin(), available.end());
    QStringList order;
    for (const QString &route : saved) {
        if (offered.contains(route) && !order.contains(route))
            order.append(route);
    }
    for (const QString &route : available) {
        if (!order.contains(route))
            order.append(route);
    }
    return order;
}

QStringList reorder(QStringList order, int from, int to)
{
    if (from < 0 || from >= order.size() || to < 0 || to > order.size())
        return order;
    // Taking the route out moves the later ones down by one: in A, B, C a move from 0 to 3 inserts
    // at 2 and gives B, C, A.
    if (from < to)
        --to;
    order.insert(to, order.takeAt(from));
    return order;
}

} // namespace drawer_order

void DrawerOrderState::follow(const QStringList &saved, const QStringList &available)
{
    const QStringList normalized = drawer_order::normalize(saved, available);
    // After an edit a new saved order is ignored until saved() clears the flag.
    if (!m_order || (!m_changed && *m_order != normalized))
        m_order = normalized;
}

void DrawerOrderState::move(int from, int to)
{
    m_order = drawer_order::reorder(order(), from, to);
    m_changed = true;
}

void DrawerOrderState::resetTo(const QStringList &catalogue)
{
    m_order = catalogue;
    m_changed = true;
}

} // namespace tarvio
