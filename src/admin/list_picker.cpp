/*
 * Offers a list of rows in a dialog and, built on that, lets a user choose the company's calling
 * code. The picker stores each row's value in its list item and closes the dialog with the value
 * of the item clicked. The calling-code flow awaits that value, writes it through the settings
 * provider and reports the outcome in a snack bar.
 */
#include "admin/list_picker.h"

#include "ui/page_parts.h"
#include "domain/company/company_requirements.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/user_message.h"
#include "domain/company/country_dial_codes.h"
#include "ui/app_dialog.h"
#include "ui/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

QCoro::Task<QVariant> pickFromList(QWidget *context, QString title, QList<PickerRow> rows, int height)
{
    auto *content = new QWidget;
    content->setObjectName(u"listPicker"_s);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(headingLabel(title, 14, content));
    auto *list = new QListWidget(content);
    list->setObjectName(u"pickerList"_s);
    list->setFixedHeight(height);
    list->setMinimumWidth(320);
    for (const PickerRow &row : rows) {
        auto *item = new QListWidgetItem(row.subtitle.isEmpty() ? row.title : QString(row.title % u'\n' % row.subtitle), list);
        // The value travels with the item, so the click handler needn't look the row up by its
        // text.
        item->setData(Qt::UserRole, row.value);
    }
    layout->addWidget(list);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *cancel = new QPushButton(u"Annulla"_s, content);
    cancel->setObjectName(u"cancelButton"_s);
    actions->addWidget(cancel);
    layout->addLayout(actions);
    // Closing without a value is what makes the picker complete with an invalid QVariant.
    QObject::connect(cancel, &QPushButton::clicked, content, [content] { closeAppDialog(content); });
    QObject::connect(list, &QListWidget::itemClicked, content, [content](QListWidgetItem *item) {
        closeAppDialog(content, item->data(Qt::UserRole));
    });
    co_return co_await showAppDialog(context, content);
}

QList<PickerRow> dialCodeRows()
{
    QList<PickerRow> rows;
    for (const CountryDialCode &entry : countryDialCodes())
        rows.append({entry.code % u" - "_s % entry.country, QString(), entry.code});
    return rows;
}

QCoro::Task<std::optional<QString>> pickCompanyCountryCode(QWidget *page, Backend &backend,
                                                           CompanySettingsProvider &settings, SnackBarStyle style)
{
    QPointer<QWidget> self(page);
    const QVariant picked = co_await pickFromList(page, u"Seleziona prefisso nazionale"_s, dialCodeRows(), 300);
    if (!self || !picked.isValid())
        co_return std::nullopt;
    const QString code = picked.toString();
    // The error is kept as text so that the check of the page below covers success and failure
    // alike.
    std::optional<QString> failure;
    try {
        // Its result isn't used: the call matters because an exception from it skips the write.
        co_await requireCompanyId(backend);
        co_await settings.updateCountryCode(code);
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    // With the page gone nothing can be shown, and the caller gets none even if the code was
    // written.
    if (!self)
        co_return std::nullopt;
    if (failure) {
        showSnackBar(page, u"Errore aggiornamento prefisso: "_s % *failure, style);
        co_return std::nullopt;
    }
    showSnackBar(page, u"Prefisso aggiornato con successo!"_s, style);
    co_return code;
}

} // namespace tarvio
