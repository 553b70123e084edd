#pragma once

#include <QStringList>

#include <optional>

namespace tarvio {

namespace drawer_order {

// Each route once, at its first place.
QStringList firstOfEach(const QStringList &routes);
// The saved routes that are available, each at its first place, then the other available
// routes in their order.
QStringList normalize(const QStringList &saved, const QStringList &available);
// Moves the route at `from` to `to`, where `to` counts the places before the route is taken
// out (so moving the first of three to the end is `to` = 3). Out-of-range indexes change nothing.
QStringList reorder(QStringList order, int from, int to);

} // namespace drawer_order

// The drawer order editor's local order: it follows the company's saved order until the user
// moves a row or restores the default, and keeps those unsaved changes when a new saved order
// arrives meanwhile.
class DrawerOrderState {
public:
    // `available` are the routes the editor offers, `catalogue` the default order without the
    // extra routes.
    void follow(const QStringList &saved, const QStringList &available);
    void move(int from, int to);
    void resetTo(const QStringList &catalogue);
    void setSaving(bool saving) { m_saving = saving; }
    void saved() { m_changed = false; }

    const QStringList &order() const { return m_order ? *m_order : m_empty; }
    bool isChanged() const { return m_changed; }
    bool isSaving() const { return m_saving; }
    bool mayAct() const { return m_changed && !m_saving; }

private:
    std::optional<QStringList> m_order;
    QStringList m_empty;
    bool m_changed = false;
    bool m_saving = false;
};

} // namespace tarvio
