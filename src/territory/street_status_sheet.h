#pragma once

#include "domain/territory/assigned_area_state.h"

#include <QWidget>

#include <functional>

class QPushButton;

namespace tarvio {

class BusyButton;

// The content of a street's status sheet: the street's name, one row per house number with the
// four status chips, and "Salva". Saving goes through `save`; the sheet closes only when it
// succeeded, and a failure is said in a bar with the choices kept for another try.
class StreetStatusSheet : public QWidget {
    Q_OBJECT
public:
    using Save = std::function<QCoro::Task<AssignedAreaState::Outcome>(HouseStatuses)>;

    StreetStatusSheet(StreetStatusDraft draft, Save save, QWidget *parent = nullptr);

    const StreetStatusDraft &draft() const { return m_draft; }
    QPushButton *chip(const QString &houseNumber, const QString &status) const;
    BusyButton *saveButton() const { return m_saveButton; }
    QCoro::Task<void> saveAndClose();

private:
    QWidget *houseRow(const QString &houseNumber, QWidget *parent);

    StreetStatusDraft m_draft;
    Save m_save;
    BusyButton *m_saveButton = nullptr;
};

} // namespace tarvio
