#pragma once

#include "protocol/timestamp.h"
#include "domain/worktime/all_sessions_state.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace tarvio {

class AllSessionsRow;

// The expandable section of one day: a bold "dd/MM/yyyy (N sessioni)" header and, once opened,
// a card per session. Rows are built only while the section is open, so a long history costs
// one header per day until somebody looks inside.
class AllSessionsDaySection : public QWidget {
    Q_OBJECT
public:
    using RowFactory = std::function<AllSessionsRow *(const AllSessionsItem &, QWidget *parent)>;

    AllSessionsDaySection(const QDate &day, RowFactory rowFactory, QWidget *parent = nullptr);

    QDate day() const { return m_day; }
    QString title() const;
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    void toggle() { setExpanded(!m_expanded); }
    // Keeps the rows of unchanged sessions; rebuilds only those whose document changed.
    void setItems(const QList<AllSessionsItem> &items);
    const QList<AllSessionsItem> &items() const { return m_items; }
    QList<AllSessionsRow *> rows() const;

    static QString titleFor(const QDate &day, qsizetype sessions);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildHeader();
    void updateHeader();
    void syncRows();
    void clearRows();

    QDate m_day;
    RowFactory m_rowFactory;
    QList<AllSessionsItem> m_items;
    bool m_expanded = false;
    QWidget *m_header = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_arrow = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    QList<QPointer<AllSessionsRow>> m_rows;
};

} // namespace tarvio
