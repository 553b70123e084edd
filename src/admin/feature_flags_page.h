#pragma once

#include "domain/admin/feature_flag_editor.h"
#include "shell/signed_in_page.h"
#include "ui/switch_button.h"

#include <QAbstractButton>
#include <QCoroTask>

#include <optional>

class QCheckBox;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace tarvio {

class BusyButton;
class CompaniesWithCountsWatch;

// A flag's switch is the kit's.
using FlagSwitch = SwitchButton;

// The editor of one company's flags, shown in a sheet: a switch per flag in its category, the
// notify box and "Salva". Closes its sheet with true once the flags were written.
class FeatureFlagsEditor : public QWidget {
    Q_OBJECT
public:
    FeatureFlagsEditor(Backend &backend, FlagEditorState state, QWidget *parent = nullptr);

    const FlagEditorState &state() const { return m_state; }
    FlagSwitch *switchFor(const QString &key) const;
    QCheckBox *notifyBox() const { return m_notify; }
    BusyButton *saveButton() const { return m_save; }

    QCoro::Task<void> save();

Q_SIGNALS:
    void saveFailed();

private:
    QWidget *buildCategory(const FlagCategory &category);
    QWidget *buildSwitchCard(const FlagConfig &flag);

    Backend &m_backend;
    FlagEditorState m_state;
    QCheckBox *m_notify = nullptr;
    BusyButton *m_save = nullptr;
};

// "/feature-flags": every company with its number of users, each opening the editor of its
// feature flags. Only for super administrators by their verified claim; the backend refuses
// the list and the writes to anybody else as well.
class FeatureFlagsManagementPage : public SignedInPage {
    Q_OBJECT
public:
    explicit FeatureFlagsManagementPage(AppContext &context, QWidget *parent = nullptr);

    // None until the claim was read.
    std::optional<bool> superAdmin() const { return m_superAdmin; }
    QLabel *messageLabel() const { return m_message; }
    // The company rows shown, top to bottom; each carries its id in the property "companyId".
    QList<QWidget *> companyRows() const;

    QCoro::Task<void> openFlagsEditor(QString companyId, QString companyName);

Q_SIGNALS:
    void privilegesChecked();
    void rowsShown();
    void editorClosed();

private:
    QCoro::Task<void> checkPrivileges();
    void showRefused();
    void showList();
    void showRows(const QList<CompanyFeatureFlags> &rows);
    void showListMessage(const QString &text);
    QWidget *buildRow(const CompanyFeatureFlags &company);

    std::optional<bool> m_superAdmin;
    bool m_editorOpening = false;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_message = nullptr;
    QVBoxLayout *m_rows = nullptr;
    CompaniesWithCountsWatch *m_watch = nullptr;
};

} // namespace tarvio
