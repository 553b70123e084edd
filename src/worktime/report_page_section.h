#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;
class QVBoxLayout;

namespace tarvio {

// A titled part of the report that opens and closes on a click of its title. What it holds is
// built the first time it opens, so closed months and weeks cost nothing.
class ReportPageSection : public QWidget {
    Q_OBJECT
public:
    ReportPageSection(const QString &title, bool boldTitle, std::function<QWidget *()> buildBody,
                      QWidget *parent = nullptr);

    QString title() const;
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QWidget *body() const { return m_body; }

private:
    std::function<QWidget *()> m_buildBody;
    QAbstractButton *m_header = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_body = nullptr;
    bool m_expanded = false;
};

} // namespace tarvio
