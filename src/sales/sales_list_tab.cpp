/*
 * Builds the common frame of a sales list: a stack with a loading page and a content page, the
 * latter holding the add button above the rows. The subclass supplies the labels and row actions
 * through the constructor, then calls follow once with its holder, model and loading test. From
 * then on each change of the holder asks the test again and picks the page to show.
 */
#include "sales/sales_list_tab.h"

#include "domain/company/company_live_list.h"
#include "ui/floating_action_button.h"
#include "ui/icons.h"
#include "ui/loading_widget.h"
#include "ui/material_icon.h"

#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

SalesListTab::SalesListTab(const QString &name, const QString &addLabel, QList<SalesRowDelegate::Action> actions,
                           QWidget *parent)
    : QWidget(parent)
{
    setObjectName(name);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    // Added first, the spinner has index 0, which showState and isShowingSpinner rely on. It is
    // also the page a QStackedWidget shows until told otherwise.
    m_stack->addWidget(new LoadingWidget(m_stack));

    auto *content = new QWidget(m_stack);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(12);
    m_add = new QPushButton(materialIcon(installedMaterialGlyph(icons::add), palette().color(QPalette::ButtonText), 18),
                            addLabel, content);
    m_add->setObjectName(u"addButton"_s);
    m_add->setMinimumHeight(40);
    column->addWidget(m_add, 0, Qt::AlignLeft);
    // The page's report button floats over the tabs' corner, where the last row's buttons are.
    m_list = new ListUnderFloatingButtons(content);
    m_list->setObjectName(u"rows"_s);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    // The view measures one row and uses that size for the rest, so the delegate's sizeHint must
    // not depend on the row's content.
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAutoFillBackground(false);
    m_delegate = new SalesRowDelegate(std::move(actions), m_list);
    m_list->setItemDelegate(m_delegate);
    column->addWidget(m_list, 1);
    m_stack->addWidget(content);
}

void SalesListTab::follow(CompanyLiveListBase &holder, QAbstractItemModel *model, std::function<bool()> loading)
{
    m_list->setModel(model);
    // Stored before showState runs, since calling an empty std::function throws.
    m_loading = std::move(loading);
    connect(&holder, &CompanyLiveListBase::changed, this, &SalesListTab::showState);
    // Shows the right page at once for a holder that is already loaded and may not signal again
    // soon.
    showState();
}

bool SalesListTab::isShowingSpinner() const
{
    return m_stack->currentIndex() == 0;
}

void SalesListTab::showState()
{
    m_stack->setCurrentIndex(m_loading() ? 0 : 1);
}

} // namespace tarvio
