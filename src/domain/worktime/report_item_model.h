#pragma once

#include "domain/worktime/report_state.h"

#include <QAbstractItemModel>
#include <QHash>

#include <vector>

namespace tarvio {

// The weekly report of a `ReportState` as a tree: the months (newest first, titled with their
// sessions and hours), their weeks (likewise) and the sessions of each week in the query's order.
class ReportItemModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class Kind { Month, Week, Session };
    Q_ENUM(Kind)
    enum Role {
        KindRole = Qt::UserRole + 1,
        // "yyyy-MM" of a month, the "yyyy-MM-dd" of a week's Monday, a session's id.
        KeyRole,
        VersionRole,
        SessionCountRole,
        TotalMinutesRole,
        // A session's user once its row is resolved.
        UserNameRole,
    };

    explicit ReportItemModel(ReportState &state, QObject *parent = nullptr);

    // "dd/MM/yyyy HH:mm - HH:mm", "N/A" for a time not known.
    static QString sessionTitle(const WorkSession &session);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The session of a session row; null for months and weeks.
    const ReportEntry *entryAt(const QModelIndex &index) const;

private:
    struct Node {
        Kind kind = Kind::Month;
        QString key;
        QString title;
        int sessions = 0;
        int minutes = 0;
        ReportEntry entry;
        int parent = -1;
        int row = 0;
        QList<int> children;
    };

    void reload();
    int addNode(Node node, int parent);
    void addGroup(Kind kind, const QString &key, const QString &label, const QList<ReportEntry> &entries,
                  int parent);
    void showRowResolved(const QString &version);
    const Node *nodeAt(const QModelIndex &index) const;

    ReportState &m_state;
    std::vector<Node> m_nodes;
    QList<int> m_months;
    QHash<QString, int> m_sessionNodes;
};

} // namespace tarvio
