#pragma once

#include "domain/fuel/fuel_forms.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace tarvio {

class BusyButton;
class FuelProvider;

// "Aggiungi carta carburante": the dialog that adds one fuel card.
class FuelCardDialog : public QWidget {
    Q_OBJECT
public:
    explicit FuelCardDialog(FuelProvider &provider, QWidget *parent = nullptr);

    const FuelCardForm &form() const { return m_form; }
    QCoro::Task<void> save();

private:
    QPointer<FuelProvider> m_provider;
    FuelCardForm m_form;
    QLabel *m_nameError;
    QLabel *m_last4Error;
    QLabel *m_saveError;
    BusyButton *m_saveButton;
};

} // namespace tarvio
