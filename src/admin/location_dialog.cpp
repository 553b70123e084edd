#include "admin/location_dialog.h"

#include "admin/form_widgets.h"
#include "domain/admin/groups_and_places.h"
#include "domain/company/user_message.h"
#include "ui/app_dialog.h"
#include "ui/loading_widget.h"
#include "ui/snack_bar.h"

#include "backend/backend.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

LocationDialog::LocationDialog(Backend &backend, std::optional<Location> location, QWidget *parent)
    : QWidget(parent), m_backend(backend), m_location(std::move(location)), m_places(&backend.functions())
{
    setObjectName(m_location ? u"editLocationDialog"_s : u"addLocationDialog"_s);
    const DialogFrame frame = buildDialogFrame(m_location ? u"Modifica Luogo"_s : u"Aggiungi Luogo"_s,
                                               m_location ? u"Salva"_s : u"Aggiungi"_s, this);
    m_save = frame.save;
    m_name = new FormField(u"Nome Luogo"_s, validateLocationName, this);
    m_address = new FormField(u"Indirizzo o luogo"_s, validateLocationAddress, this);
    m_list = new QListWidget(this);
    m_list->setObjectName(u"suggestionList"_s);
    m_list->setMaximumHeight(200);
    m_list->hide();
    m_searchSpinner = new LoadingWidget(this);
    m_searchSpinner->setFixedHeight(40);
    m_searchSpinner->hide();
    m_resolveSpinner = new LoadingWidget(this);
    m_resolveSpinner->setObjectName(u"resolveSpinner"_s);
    m_resolveSpinner->setFixedSize(18, 18);
    m_resolveSpinner->hide();
    frame.content->addWidget(m_name);
    frame.content->addWidget(m_address);
    frame.content->addWidget(m_searchSpinner);
    frame.content->addWidget(m_list);
    frame.content->addWidget(m_resolveSpinner, 0, Qt::AlignLeft);
    if (m_location) {
        m_name->edit()->setText(m_location->name);
        m_address->edit()->setText(m_location->address);
        m_lat = m_location->lat;
        m_lng = m_location->lng;
    }
    setMinimumWidth(420);
    m_pause.setSingleShot(true);
    m_pause.setInterval(kSearchPauseMs);
    connect(&m_pause, &QTimer::timeout, this, [this] { search(); });
    connect(m_address->edit(), &QLineEdit::textEdited, this, [this] { addressEdited(); });
    connect(m_address->edit(), &QLineEdit::returnPressed, this, [this] { m_list->hide(); });
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const int row = m_list->row(item);
        if (row >= 0 && row < m_suggestions.size())
            choose(m_suggestions.at(row));
    });
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
}

void LocationDialog::addressEdited()
{
    m_lat.reset();
    m_lng.reset();
    m_choices.addressEdited();
    setResolving(false);
    m_pause.start();
}

void LocationDialog::setResolving(bool resolving)
{
    m_resolving = resolving;
    m_resolveSpinner->setVisible(resolving);
}

void LocationDialog::showSuggestions(const QList<PlaceSuggestion> &suggestions)
{
    m_suggestions = suggestions;
    m_list->clear();
    for (const PlaceSuggestion &suggestion : suggestions)
        m_list->addItem(suggestion.description);
    if (suggestions.isEmpty()) {
        auto *none = new QListWidgetItem(u"Nessun risultato"_s, m_list);
        none->setFlags(Qt::NoItemFlags);
    }
    m_list->show();
}

QCoro::Task<void> LocationDialog::search()
{
    QPointer<LocationDialog> self(this);
    const quint64 round = ++m_searchRound;
    const QString query = m_address->text().trimmed();
    if (query.size() < PlaceAutocompleteService::kMinQueryLength) {
        showSuggestions({});
        Q_EMIT searchFinished();
        co_return;
    }
    m_searching = true;
    m_searchSpinner->show();
    m_list->hide();
    std::optional<PlaceSuggestionsResult> result;
    std::optional<QString> failure;
    try {
        result = co_await m_places.fetchSuggestions(query, m_sessionToken);
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    if (!self || round != m_searchRound)
        co_return;
    m_searching = false;
    m_searchSpinner->hide();
    if (result) {
        m_searchFailures.succeeded();
        m_sessionToken = result->sessionToken;
        showSuggestions(result->suggestions);
    } else {
        if (m_searchFailures.failed())
            showSnackBar(this, u"Errore nella ricerca dei luoghi: "_s % *failure);
        showSuggestions({});
    }
    Q_EMIT searchFinished();
}

QCoro::Task<void> LocationDialog::choose(PlaceSuggestion suggestion)
{
    QPointer<LocationDialog> self(this);
    m_pause.stop();
    ++m_searchRound; // a search still running would reopen the list over the choice
    m_address->edit()->setText(suggestion.description);
    m_address->edit()->setCursorPosition(int(suggestion.description.size()));
    m_list->hide();
    const quint64 round = m_choices.choose();
    setResolving(true);
    std::optional<PlaceDetails> details;
    std::optional<QString> failure;
    try {
        details = co_await m_places.fetchDetails(suggestion.placeId, m_sessionToken);
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    if (!self || !m_choices.isCurrent(round))
        co_return;
    if (details) {
        m_lat = details->lat;
        m_lng = details->lng;
    }
    if (failure)
        showSnackBar(this, u"Impossibile ottenere i dettagli del luogo: "_s % *failure);
    setResolving(false);
    Q_EMIT resolveFinished();
}

QCoro::Task<void> LocationDialog::save()
{
    const bool nameValid = m_name->validate();
    const bool addressValid = m_address->validate();
    if (!nameValid || !addressValid)
        co_return;
    const GroupsAndPlacesService service(m_backend);
    const GroupsAndPlacesService::PlaceFields fields{m_name->text(), m_address->text(), m_lat, m_lng};
    const std::optional<QString> locationId = m_location ? std::optional(m_location->id) : std::nullopt;
    co_await saveAndClose(
        this, m_save,
        [service, fields, locationId]() -> QCoro::Task<void> {
            return locationId ? service.updateLocation(*locationId, fields) : service.addLocation(fields);
        },
        [this] { Q_EMIT saveFinished(); });
}

} // namespace tarvio
