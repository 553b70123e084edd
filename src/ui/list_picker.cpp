/*
 * Builds the dialog's content by hand, then suspends until the dialog closes. The chosen value
 * travels inside the list item: stored under Qt::UserRole, read back on the click and passed
 * through closeAppDialog() to the waiting coroutine.
 */
#include "ui/list_picker.h"

#include "ui/app_dialog.h"
#include "ui/dialog_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

// title and rows are taken by value because the coroutine keeps its own copies; references could
// dangle after it suspends.
QCoro::Task<QVariant> pickFromList(QWidget *context, QString title, QList<PickerRow> rows, int height)
{
    auto *content = new QWidget;
    content->setObjectName(u"listPicker"_s);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(dialogTitle(title, content));
    auto *list = new QListWidget(content);
    list->setObjectName(u"pickerList"_s);
    list->setFixedHeight(height);
    list->setMinimumWidth(320);
    for (const PickerRow &row : rows) {
        auto *item =
            new QListWidgetItem(row.subtitle.isEmpty() ? row.title : QString(row.title % u'\n' % row.subtitle), list);
        item->setData(Qt::UserRole, row.value);
    }
    layout->addWidget(list);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(dialogCancelButton(content));
    layout->addLayout(actions);
    // With content as the connection's context, the handler is disconnected when content is
    // destroyed.
    QObject::connect(list, &QListWidget::itemClicked, content,
                     [content](QListWidgetItem *item) { closeAppDialog(content, item->data(Qt::UserRole)); });
    co_return co_await showAppDialog(context, content);
}

} // namespace tarvio
