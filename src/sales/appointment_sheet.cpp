/*
 * Shows the bottom sheet that creates or edits an appointment, and a small dialog that asks for a
 * time. The sheet keeps its working state in one form inside m_input: the fields write their
 * changes there at once, and save checks that form and passes a copy to the caller's save
 * function. Product rows live twice, as form entries and as widgets, and both lists keep the same
 * order. The pickers and the save are coroutines, so the sheet may be closed while one of them
 * waits.
 */
#include "sales/appointment_sheet.h"

#include "domain/sales/agenda_calendar.h"
#include "domain/sales/sales_forms.h"
#include "ui/choice_combo.h"
#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/date_picker.h"
#include "ui/dialog_save.h"
#include "ui/icons.h"
#include "ui/material_icon.h"
#include "ui/page_parts.h"
#include "ui/snack_bar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

class GrabHandle : public QWidget {
public:
    explicit GrabHandle(QWidget *parent) : QWidget(parent) { setFixedSize(48, 4); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Mid));
        painter.drawRoundedRect(rect(), 2, 2);
    }
};

class AppointmentSheet : public QWidget {
public:
    explicit AppointmentSheet(AppointmentSheetInput input) : m_input(std::move(input))
    {
        setObjectName(u"appointmentSheet"_s);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);
        column->addWidget(new GrabHandle(this), 0, Qt::AlignHCenter);
        auto *title = headingLabel(m_input.editing ? u"Modifica appuntamento"_s : u"Nuovo appuntamento"_s, 16, this);
        title->setObjectName(u"dialogTitle"_s);
        column->addWidget(title);

        m_client = new QComboBox(this);
        m_client->setObjectName(u"clientField"_s);
        for (const ClientChoice &client : std::as_const(m_input.clients)) {
            m_client->addItem(client.name, client.id);
            if (client.id == m_input.form.clientId)
                m_client->setCurrentIndex(m_client->count() - 1);
        }
        fitChoiceBox(m_client);
        // Connected after the items are added: QComboBox makes the first item added to an empty
        // box current, and with the connection in place that would overwrite the form's client.
        connect(m_client, &QComboBox::currentIndexChanged, this,
                [this] { m_input.form.clientId = m_client->currentData().toString(); });
        column->addWidget(labelledField(u"Cliente"_s, m_client, this));

        m_dateButton = new QPushButton(this);
        m_dateButton->setObjectName(u"dateButton"_s);
        m_dateButton->setFlat(true);
        m_dateButton->setCursor(Qt::PointingHandCursor);
        m_dateButton->setIcon(materialIcon(installedMaterialGlyph(icons::event), palette().color(QPalette::WindowText)));
        m_dateButton->setStyleSheet(u"text-align: left; padding: 6px;"_s);
        // The task is not awaited: a QCoro task starts running at once and goes on by itself after
        // the click handler returns.
        connect(m_dateButton, &QPushButton::clicked, this, [this] { pickDateAndTime(); });
        column->addWidget(m_dateButton);
        showDate();

        m_notes = new QPlainTextEdit(this);
        m_notes->setObjectName(u"notesField"_s);
        m_notes->setPlainText(m_input.form.notes);
        m_notes->setFixedHeight(QFontMetrics(font()).lineSpacing() * 2 + 16);
        // Tab moves on to the next field instead of entering a tab character in the notes.
        m_notes->setTabChangesFocus(true);
        connect(m_notes, &QPlainTextEdit::textChanged, this, [this] { m_input.form.notes = m_notes->toPlainText(); });
        column->addWidget(labelledField(u"Note"_s, m_notes, this));

        column->addWidget(headingLabel(u"Prodotti consegnati"_s, 12, this));
        m_rows = new QVBoxLayout;
        m_rows->setSpacing(8);
        column->addLayout(m_rows);
        // appendRow adds its row to the form as well, so the stored rows are copied and the form's
        // list is emptied first. Otherwise each row would be in the form twice, and the loop would
        // read a list that grows under it.
        const QList<AppointmentFormRow> rows = m_input.form.rows;
        m_input.form.rows.clear();
        for (const AppointmentFormRow &row : rows)
            appendRow(row);

        auto *addProduct = new QPushButton(materialIcon(installedMaterialGlyph(icons::add), palette().color(QPalette::Link)),
                                           u"Aggiungi prodotto"_s, this);
        addProduct->setObjectName(u"addProductButton"_s);
        addProduct->setFlat(true);
        connect(addProduct, &QPushButton::clicked, this, [this] {
            appendRow({m_input.products.isEmpty() ? QString() : m_input.products.constFirst().id, 1});
        });
        column->addWidget(addProduct, 0, Qt::AlignLeft);

        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel = new QPushButton(u"Annulla"_s, this);
        cancel->setObjectName(u"cancelButton"_s);
        cancel->setFlat(true);
        connect(cancel, &QPushButton::clicked, this, [this] { closeAppDialog(this); });
        m_save = new BusyButton(m_input.editing ? u"Salva"_s : u"Crea"_s, this);
        m_save->setObjectName(u"saveButton"_s);
        m_save->setDefault(true);
        connect(m_save, &QPushButton::clicked, this, [this] { save(); });
        buttons->addWidget(cancel);
        buttons->addWidget(m_save);
        column->addLayout(buttons);
        column->addStretch(1);
    }

private:
    // The card serves as the row's identity, since positions shift when rows are removed; the
    // button is kept so that it can be shown or hidden.
    struct RowWidgets {
        QWidget *card;
        QToolButton *remove;
    };

    // Adds the row to the form and builds its widgets. Both lists grow by one at the end, which
    // keeps an index from rowIndexOf valid for form.rows.
    void appendRow(const AppointmentFormRow &row)
    {
        m_input.form.rows.append(row);
        auto *card = new QFrame(this);
        card->setObjectName(u"productRow"_s);
        card->setFrameShape(QFrame::StyledPanel);
        auto *line = new QHBoxLayout(card);
        line->setContentsMargins(8, 8, 8, 8);
        line->setSpacing(12);

        auto *product = new QComboBox(card);
        product->setObjectName(u"rowProduct"_s);
        product->setPlaceholderText(u"Prodotto"_s);
        for (const ProductChoice &choice : std::as_const(m_input.products))
            product->addItem(choice.name, choice.id);
        // findData gives -1 for an id that is not among the products. If the id is not among the
        // deleted ones either, setCurrentIndex(-1) leaves nothing chosen and the placeholder
        // shows.
        int selected = product->findData(row.productId);
        if (selected < 0 && m_input.goneProducts.contains(row.productId)) {
            // The product was deleted: the row keeps the stored one instead of taking another.
            product->addItem(m_input.goneProducts.value(row.productId) + u" (eliminato)"_s, row.productId);
            selected = product->count() - 1;
        }
        product->setCurrentIndex(selected);
        fitChoiceBox(product);
        line->addWidget(product, 1);

        auto *quantity = new QLineEdit(QString::number(row.quantity), card);
        quantity->setObjectName(u"rowQuantity"_s);
        quantity->setPlaceholderText(u"Quantità"_s);
        quantity->setToolTip(u"Quantità"_s);
        quantity->setFixedWidth(90);
        quantity->setInputMethodHints(Qt::ImhDigitsOnly);
        line->addWidget(quantity);

        auto *remove = new QToolButton(card);
        remove->setObjectName(u"removeRowButton"_s);
        remove->setAutoRaise(true);
        remove->setIcon(materialIcon(installedMaterialGlyph(icons::deleteOutline), palette().color(QPalette::WindowText)));
        remove->setIconSize(QSize(22, 22));
        line->addWidget(remove);

        // Each row finds its own position when it changes, so removing one never moves another's text.
        connect(product, &QComboBox::currentIndexChanged, this, [this, card, product] {
            // A removed card lives on until its delayed deletion; its index is then -1 and nothing
            // is written.
            const qsizetype index = rowIndexOf(card);
            if (index >= 0)
                m_input.form.rows[index].productId = product->currentData().toString();
        });
        connect(quantity, &QLineEdit::textChanged, this, [this, card](const QString &text) {
            m_input.form.setQuantityText(rowIndexOf(card), text);
        });
        connect(remove, &QToolButton::clicked, this, [this, card] { removeRow(card); });
        m_rowWidgets.append({card, remove});
        m_rows->addWidget(card);
        showRemoveButtons();
    }

    qsizetype rowIndexOf(const QWidget *card) const
    {
        for (qsizetype index = 0; index < m_rowWidgets.size(); ++index) {
            if (m_rowWidgets.at(index).card == card)
                return index;
        }
        return -1;
    }

    void removeRow(QWidget *card)
    {
        const qsizetype index = rowIndexOf(card);
        if (index < 0 || !m_input.form.canRemoveRows())
            return;
        // Both lists must lose the same index, or later rows would write to the wrong form entry.
        m_input.form.removeRow(index);
        m_rowWidgets.removeAt(index);
        // Hidden now because the deletion waits for the event loop. It has to wait: the click
        // comes from a button inside this card, which must not be destroyed while its signal is
        // still being handled.
        card->hide();
        card->deleteLater();
        showRemoveButtons();
    }

    // Called after each change in the number of rows, as canRemoveRows gives one answer for all of
    // them.
    void showRemoveButtons()
    {
        for (const RowWidgets &row : std::as_const(m_rowWidgets))
            row.remove->setVisible(m_input.form.canRemoveRows());
    }

    void showDate()
    {
        m_dateButton->setText(sales_forms::formatDateTime(m_input.form.date) + u"\nData e ora appuntamento"_s);
    }

    QCoro::Task<void> pickDateAndTime()
    {
        // The sheet can be destroyed while a picker is open. self turns null then, and it is
        // tested after each wait before any member is used.
        QPointer<AppointmentSheet> self(this);
        const AppointmentDateRange range = appointmentDateRange(QDateTime::currentDateTime());
        const QDateTime current = m_input.form.date.toLocalTime();
        const std::optional<QDate> day = co_await pickDate(this, range.opening(current.date()), range.first, range.last);
        if (!self || !day)
            co_return;
        const std::optional<QTime> time = co_await pickTime(this, current.time());
        if (!self || !time)
            co_return;
        // The form changes only here, after both answers, so cancelling either picker keeps the
        // old date and time.
        m_input.form.date = appointmentDateTime(*day, *time);
        showDate();
    }

    QCoro::Task<void> save()
    {
        if (m_save->isBusy())
            co_return;
        // Without a clientExists function the client counts as missing.
        const bool clientExists = m_input.clientExists && m_input.clientExists(m_input.form.clientId);
        if (const auto refusal = m_input.form.saveRefusal(clientExists)) {
            showSnackBar(this, *refusal);
            co_return;
        }
        // The save function and the form are captured by value, so edits made while the save runs
        // do not reach it. The captured form is const in this lambda, so it is copied before being
        // moved on, and another call would send the same data.
        std::function<QCoro::Task<void>()> write = [save = m_input.save, form = m_input.form]() {
            AppointmentForm saved = form;
            return save(std::move(saved));
        };
        // Nothing of the sheet is used after this wait, since it may be gone by then.
        co_await saveAndClose(this, m_save, std::move(write));
    }

    AppointmentSheetInput m_input;
    QComboBox *m_client = nullptr;
    QPushButton *m_dateButton = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QList<RowWidgets> m_rowWidgets;
    BusyButton *m_save = nullptr;
};

} // namespace

QCoro::Task<bool> showAppointmentSheet(QWidget *context, AppointmentSheetInput input)
{
    const QVariant result = co_await showAppBottomSheet(context, new AppointmentSheet(std::move(input)));
    // The cancel button closes the sheet without a value, which counts as false; a valid result of
    // any kind counts as true.
    co_return result.isValid();
}

QCoro::Task<std::optional<QTime>> pickTime(QWidget *context, QTime initial)
{
    auto *content = new QWidget;
    content->setObjectName(u"timePickerDialog"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    // Seconds are dropped: 14:35:42 opens as 14:35:00, and an unchanged time is returned without
    // them.
    auto *edit = new QTimeEdit(QTime(initial.hour(), initial.minute()), content);
    edit->setObjectName(u"timeField"_s);
    edit->setDisplayFormat(u"HH:mm"_s);
    column->addWidget(edit);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(u"Annulla"_s, content);
    cancel->setObjectName(u"cancelButton"_s);
    auto *ok = new QPushButton(u"OK"_s, content);
    ok->setObjectName(u"okButton"_s);
    ok->setDefault(true);
    // Closing without a value leaves the result invalid, which is how the check below tells a
    // cancel from a chosen time.
    QObject::connect(cancel, &QPushButton::clicked, content, [content] { closeAppDialog(content); });
    QObject::connect(ok, &QPushButton::clicked, content, [content, edit] { closeAppDialog(content, edit->time()); });
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    const QVariant chosen = co_await showAppDialog(context, content);
    if (!chosen.isValid())
        co_return std::nullopt;
    co_return chosen.toTime();
}

} // namespace tarvio
