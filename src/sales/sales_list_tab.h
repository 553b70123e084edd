#pragma once

#include "sales/sales_row_delegate.h"

#include <QWidget>

#include <functional>

class QAbstractItemModel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace tarvio {

class CompanyLiveListBase;

// What the products and clients tabs share: a spinner while their holder loads, then the raised
// add button and the list, built row by row as it is shown, with each row's icon buttons.
class SalesListTab : public QWidget {
    Q_OBJECT
public:
    QPushButton *addButton() const { return m_add; }
    QListView *list() const { return m_list; }
    SalesRowDelegate *delegate() const { return m_delegate; }
    bool isShowingSpinner() const;

protected:
    SalesListTab(const QString &name, const QString &addLabel, QList<SalesRowDelegate::Action> actions,
                 QWidget *parent);
    // `loading` asked again whenever `holder` changes.
    void follow(CompanyLiveListBase &holder, QAbstractItemModel *model, std::function<bool()> loading);

private:
    void showState();

    QStackedWidget *m_stack;
    QPushButton *m_add;
    QListView *m_list;
    SalesRowDelegate *m_delegate;
    std::function<bool()> m_loading;
};

} // namespace tarvio
