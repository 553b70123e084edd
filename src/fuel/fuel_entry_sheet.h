#pragma once

#include "domain/fuel/fuel_forms.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace tarvio {

class AppContext;
class BusyButton;
class FormField;
class FuelProvider;
class FuelReceipts;
class NoticeBox;

// "Nuovo rifornimento": the sheet that adds one refuelling with its two receipts. The receipts
// it uploaded are deleted again when it closes without saving.
class FuelEntrySheet : public QWidget {
    Q_OBJECT
public:
    FuelEntrySheet(AppContext &context, FuelProvider &provider, QWidget *parent = nullptr);
    ~FuelEntrySheet() override;

    const FuelEntryForm &form() const { return m_form; }
    QCoro::Task<void> save();

private:
    QWidget *buildReceiptRow(bool fuel);
    FormField *numberField(const QString &caption, const QString &name, QString FuelEntryForm::*text);
    bool showChecks();

    AppContext &m_context;
    QPointer<FuelProvider> m_provider;
    FuelEntryForm m_form;
    FuelReceipts *m_receipts;
    QComboBox *m_cardChoice = nullptr;
    QLabel *m_regionError = nullptr;
    QHash<QString, FormField *> m_numberFields;
    NoticeBox *m_saveError = nullptr;
    BusyButton *m_saveButton = nullptr;
};

} // namespace tarvio
