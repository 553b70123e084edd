/*
 * Lets a user add a work place or edit an existing one through a name field and an address search
 * field. Whether a place was given decides the object name, the title, the button text and, on
 * saving, which service call is made. Saving validates both fields, copies their values and hands
 * the write to saveAndClose().
 */
#include "admin/location_dialog.h"

#include "backend/backend.h"
#include "domain/admin/groups_and_places.h"
#include "domain/admin/place_validators.h"
#include "domain/places/place_autocomplete_service.h"
#include "ui/address_search_field.h"
#include "ui/busy_button.h"
#include "ui/dialog_frame.h"
#include "ui/dialog_save.h"
#include "ui/form_field.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

// `location` is moved into m_location, so the body must read only the member.
LocationDialog::LocationDialog(Backend &backend, std::optional<Location> location, QWidget *parent)
    : QWidget(parent), m_backend(backend), m_location(std::move(location))
{
    setObjectName(m_location ? u"editLocationDialog"_s : u"addLocationDialog"_s);
    const DialogFrame frame = buildDialogFrame(m_location ? u"Modifica Luogo"_s : u"Aggiungi Luogo"_s,
                                               m_location ? u"Salva"_s : u"Aggiungi"_s, this);
    m_save = frame.save;
    m_name = new FormField(u"Nome Luogo"_s, validateLocationName, this);
    m_name->edit()->setPlaceholderText(u"Nome Luogo"_s);
    m_address = new AddressSearchField(u"Indirizzo o luogo"_s, validateLocationAddress,
                                       std::make_unique<PlaceAddressLookup>(&backend.functions()), this);
    frame.content->addWidget(m_name);
    frame.content->addWidget(m_address);
    if (m_location) {
        m_name->setText(m_location->name);
        // The stored coordinates go in together with the address, so editing a place starts with
        // both.
        m_address->setAddress(m_location->address, {m_location->lat, m_location->lng});
    }
    setMinimumWidth(420);
    connect(m_address, &AddressSearchField::searchFinished, this, &LocationDialog::searchFinished);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
}

FormField *LocationDialog::addressField() const
{
    return m_address->field();
}

QListWidget *LocationDialog::suggestionList() const
{
    return m_address->suggestionList();
}

QCoro::Task<void> LocationDialog::search()
{
    return m_address->search();
}

QCoro::Task<void> LocationDialog::save()
{
    // Both fields are validated before either result is tested; joining the calls with && would
    // skip the address whenever the name is invalid.
    const bool nameValid = m_name->validate();
    const bool addressValid = m_address->field()->validate();
    if (!nameValid || !addressValid)
        co_return;
    const GroupsAndPlacesService service(m_backend);
    const GroupsAndPlacesService::PlaceFields fields{m_name->text(), m_address->text(), m_address->lat(),
                                                     m_address->lng()};
    // The id is copied out so that the write captures only values and doesn't reach into the
    // dialog while it runs.
    const std::optional<QString> locationId = m_location ? std::optional(m_location->id) : std::nullopt;
    // The write is named before the co_await: GCC 12 destroys a lambda written inside a co_await
    // expression twice, and what it captured with it.
    std::function<QCoro::Task<void>()> write = [service, fields, locationId]() -> QCoro::Task<void> {
        return locationId ? service.updateLocation(*locationId, fields) : service.addLocation(fields);
    };
    SaveShown shown;
    // The flag passed in is ignored, so saveFinished() is emitted whatever its value.
    shown.finished = [this](bool) { Q_EMIT saveFinished(); };
    co_await saveAndClose(this, m_save, std::move(write), std::move(shown));
}

} // namespace tarvio
