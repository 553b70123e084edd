/*
 * Lets the user search for an address and returns the chosen place to an awaiting caller.
 * `m_details` is one slot shared by the dialog and its lookup: when the field reports a finished
 * resolve, the dialog takes the details out, packs them into a map and closes with it. `search`
 * awaits that map and turns it into a `FoundPlace`, so the map's keys are a contract between the
 * constructor and `search`.
 */
#include "calendar/place_search_dialog.h"

#include "domain/places/place_autocomplete_service.h"
#include "ui/address_search_field.h"
#include "ui/app_dialog.h"
#include "ui/dialog_frame.h"
#include "ui/icons.h"
#include "ui/material_icon.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

PlaceSearchDialog::PlaceSearchDialog(Functions *functions, QWidget *parent)
    : QWidget(parent), m_details(std::make_shared<std::optional<PlaceDetails>>())
{
    setObjectName(u"placeSearchDialog"_s);
    setMinimumWidth(420);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(dialogTitle(u"Cerca Punto di Ritrovo"_s, this));
    m_field = new AddressSearchField(u"Indirizzo"_s, {}, std::make_unique<PlaceAddressLookup>(functions, m_details),
                                     this);
    m_field->setQueryCounting(AddressSearchField::QueryCounting::AsTyped);
    m_field->field()->edit()->setPlaceholderText(u"Cerca indirizzo..."_s);
    m_field->field()->edit()->addAction(
        materialIcon(installedMaterialGlyph(icons::search), palette().color(QPalette::PlaceholderText), 20),
        QLineEdit::LeadingPosition);
    layout->addWidget(m_field);
    layout->addStretch(1);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(dialogCancelButton(this));
    layout->addLayout(actions);
    // The field announces a resolve only while it is still the latest choice, so the details
    // the lookup holds then belong to it.
    connect(m_field, &AddressSearchField::resolveFinished, this, [this] {
        // Taking the details empties the slot, so one resolve cannot be used twice. If it is
        // already empty, the dialog stays open for another choice.
        const std::optional<PlaceDetails> details = std::exchange(*m_details, std::nullopt);
        if (!details)
            return;
        // A missing or empty address falls back to the place's name, and to an empty string when
        // that is missing too.
        const QString address = !details->address.value_or(QString()).isEmpty() ? *details->address
                                                                                 : details->name.value_or(QString());
        QVariantMap result{{u"address"_s, address}};
        // Coordinates go in only as a pair; a latitude without a longitude is dropped.
        if (details->lat && details->lng) {
            result.insert(u"lat"_s, *details->lat);
            result.insert(u"lng"_s, *details->lng);
        }
        closeAppDialog(this, result);
    });
}

PlaceSearchDialog::~PlaceSearchDialog() = default;

QCoro::Task<std::optional<FoundPlace>> PlaceSearchDialog::search(QWidget *context, Functions *functions)
{
    const QVariant chosen = co_await showAppDialog(context, new PlaceSearchDialog(functions));
    if (!chosen.isValid())
        co_return std::nullopt;
    const QVariantMap result = chosen.toMap();
    FoundPlace place{result.value(u"address"_s).toString(), std::nullopt, std::nullopt};
    // Testing one key is enough, because the two are inserted together.
    if (result.contains(u"lat"_s)) {
        place.lat = result.value(u"lat"_s).toDouble();
        place.lng = result.value(u"lng"_s).toDouble();
    }
    co_return place;
}

} // namespace tarvio
