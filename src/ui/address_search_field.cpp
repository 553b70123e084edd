/*
 * Turns typed text into address suggestions and a chosen suggestion into a position. Each edit
 * restarts a pause timer; when it runs out, search() fills the list, and a click on a row starts
 * choose(), which fetches the position. Both are coroutines that can be overtaken while they wait,
 * so each takes a round number first and drops its result if that round is no longer current. The
 * session a search returns goes into the next search and the position lookup.
 */
#include "ui/address_search_field.h"

#include "domain/company/user_message.h"
#include "ui/loading_widget.h"
#include "ui/snack_bar.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tarvio {

AddressSearchField::AddressSearchField(const QString &caption, FormField::Validator validator,
                                       std::unique_ptr<AddressLookup> lookup, QWidget *parent)
    : QWidget(parent), m_lookup(std::move(lookup)), m_field(new FormField(caption, std::move(validator), this)),
      m_list(new QListWidget(this)), m_searchSpinner(new LoadingWidget(this)), m_resolveSpinner(new LoadingWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    m_field->edit()->setPlaceholderText(caption);
    m_list->setObjectName(u"suggestionList"_s);
    m_list->setMaximumHeight(200);
    m_list->hide();
    m_searchSpinner->setFixedHeight(40);
    m_searchSpinner->hide();
    m_resolveSpinner->setObjectName(u"resolveSpinner"_s);
    m_resolveSpinner->setFixedSize(18, 18);
    m_resolveSpinner->hide();
    layout->addWidget(m_field);
    layout->addWidget(m_searchSpinner);
    layout->addWidget(m_list);
    layout->addWidget(m_resolveSpinner, 0, Qt::AlignLeft);
    m_pause.setSingleShot(true);
    m_pause.setInterval(kSearchPauseMs);
    connect(&m_pause, &QTimer::timeout, this, [this] { search(); });
    // textEdited fires for typing but not for setText(), so an address filled in from code neither
    // clears the position nor starts a search.
    connect(m_field->edit(), &QLineEdit::textEdited, this, [this] { addressEdited(); });
    connect(m_field->edit(), &QLineEdit::returnPressed, this, [this] { m_list->hide(); });
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const int row = m_list->row(item);
        // The "Nessun risultato" row has no entry in m_suggestions, and the range check keeps it
        // from being chosen.
        if (row >= 0 && row < m_suggestions.size())
            choose(m_suggestions.at(row));
    });
}

AddressSearchField::~AddressSearchField() = default;

void AddressSearchField::setAddress(const QString &text, AddressPosition position)
{
    m_field->setText(text);
    m_position = position;
}

void AddressSearchField::addressEdited()
{
    // The old position belongs to the old text, so it goes as soon as the text changes. start() on
    // a running timer begins the pause anew, so a burst of quick edits leads to one search.
    m_position = {};
    m_choices.addressEdited();
    setResolving(false);
    m_pause.start();
}

void AddressSearchField::setResolving(bool resolving)
{
    m_resolving = resolving;
    m_resolveSpinner->setVisible(resolving);
}

void AddressSearchField::showSuggestions(const QList<AddressSuggestion> &suggestions)
{
    m_suggestions = suggestions;
    m_list->clear();
    for (const AddressSuggestion &suggestion : suggestions)
        m_list->addItem(suggestion.text);
    if (suggestions.isEmpty()) {
        auto *none = new QListWidgetItem(u"Nessun risultato"_s, m_list);
        none->setFlags(Qt::NoItemFlags);
    }
    m_list->show();
}

QCoro::Task<void> AddressSearchField::search()
{
    QPointer<AddressSearchField> self(this);
    const quint64 round = ++m_searchRound;
    const QString query = m_counting == QueryCounting::AsTyped ? m_field->text() : m_field->text().trimmed();
    // A query below the minimum length does not reach the lookup. Trimmed counting then shows the
    // empty-result row, while AsTyped leaves the list as it is; searchFinished is emitted either
    // way.
    if (query.size() < m_lookup->minQueryLength()) {
        if (m_counting == QueryCounting::Trimmed)
            showSuggestions({});
        Q_EMIT searchFinished();
        co_return;
    }
    m_searching = true;
    m_searchSpinner->show();
    m_list->hide();
    std::optional<AddressSuggestions> found;
    std::optional<QString> failure;
    try {
        found = co_await m_lookup->suggestions(query, m_session);
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    // The field may have been destroyed during the wait, so `self` is tested before any member is
    // read. The error text waits in a local until this test has passed.
    if (!self || round != m_searchRound)
        co_return;
    m_searching = false;
    m_searchSpinner->hide();
    if (found) {
        m_failures.succeeded();
        m_session = found->session;
        showSuggestions(found->suggestions);
    } else {
        if (m_failures.failed())
            showSnackBar(this, u"Errore nella ricerca dei luoghi: "_s % *failure);
        showSuggestions({});
    }
    Q_EMIT searchFinished();
}

// `suggestion` is taken by value, because m_suggestions may be replaced while the position is
// awaited.
QCoro::Task<void> AddressSearchField::choose(AddressSuggestion suggestion)
{
    QPointer<AddressSearchField> self(this);
    m_pause.stop();
    ++m_searchRound; // a search still running would reopen the list over the choice
    m_field->edit()->setText(suggestion.text);
    m_field->edit()->setCursorPosition(int(suggestion.text.size()));
    m_list->hide();
    const quint64 round = m_choices.choose();
    setResolving(true);
    std::optional<AddressPosition> position;
    std::optional<QString> failure;
    try {
        position = co_await m_lookup->position(suggestion, m_session);
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    if (!self || !m_choices.isCurrent(round))
        co_return;
    if (position)
        m_position = *position;
    if (failure)
        showSnackBar(this, u"Impossibile ottenere i dettagli del luogo: "_s % *failure);
    setResolving(false);
    Q_EMIT resolveFinished();
}

} // namespace tarvio
