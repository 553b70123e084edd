/*
 * Declares the dialog for one new fuel card, whose inputs write into m_form and whose save builds
 * the card from it.
 */
#pragma once

#include "domain/fuel/fuel_forms.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace tarvio {

class BusyButton;
class FormField;
class FuelProvider;

// "Aggiungi carta carburante": the dialog that adds one fuel card.
class FuelCardDialog : public QWidget {
    Q_OBJECT
public:
    explicit FuelCardDialog(FuelProvider &provider, QWidget *parent = nullptr);

    const FuelCardForm &form() const { return m_form; }
    QCoro::Task<void> save();

private:
    FormField *addField(const QString &caption, const QString &name, QString FuelCardForm::*text);

    // Not owned; it turns null when the provider is destroyed, and save tests it before writing.
    QPointer<FuelProvider> m_provider;
    FuelCardForm m_form;
    QVBoxLayout *m_fields = nullptr;
    FormField *m_name = nullptr;
    FormField *m_last4 = nullptr;
    BusyButton *m_saveButton = nullptr;
};

} // namespace tarvio
