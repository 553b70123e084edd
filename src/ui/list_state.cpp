/*
 * Picks the one widget that stands in for a list's rows, testing the states in order of
 * precedence. An error is tested before waiting, so a failed list doesn't go on spinning.
 */
#include "ui/list_state.h"

#include "ui/error_message_widget.h"
#include "ui/loading_widget.h"

#include <QLabel>

using namespace Qt::StringLiterals;

namespace tarvio {

QWidget *listStateWidget(const ListState &state, const QString &emptyText, QWidget *parent)
{
    if (!state.error.isEmpty())
        return new ErrorMessageWidget(u"Errore: "_s + state.error, parent);
    if (state.waiting) {
        auto *spinner = new LoadingWidget(parent);
        // LoadingWidget has an expanding size policy and would otherwise stretch down the page.
        spinner->setFixedHeight(64);
        return spinner;
    }
    if (state.empty) {
        auto *empty = new QLabel(emptyText, parent);
        empty->setObjectName(u"emptyText"_s);
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(16, 32, 16, 32);
        return empty;
    }
    return nullptr;
}

} // namespace tarvio
