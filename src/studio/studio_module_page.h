#pragma once

#include "domain/studio/studio_hub_state.h"
#include "domain/studio/studio_standing.h"
#include "shell/signed_in_page.h"

#include <QCoroTask>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace tarvio {

// "/studio-module": the hub of the studio module. It links a studio to a company with three
// permissions, lists and removes the studio links of the company in the Company ID field
// (followed live, once the field has been still for a moment), and leads to the five working
// pages. Decisions and messages are `StudioHubState`'s.
class StudioModulePage : public SignedInPage {
    Q_OBJECT
public:
    static constexpr int kDrawerMinimumWidth = 900;
    static constexpr int kMaxContentWidth = 980;
    static constexpr int kInfoCardWidth = 420;

    explicit StudioModulePage(AppContext &context, QWidget *parent = nullptr);

    StudioHubState &state() const { return *m_state; }
    bool isLoading() const;
    QLineEdit *companyField() const { return m_companyId; }
    QLineEdit *studioField() const { return m_studioId; }
    QLineEdit *nameField() const { return m_studioName; }
    QPushButton *saveButton() const { return m_save; }
    // The hint, the error or the empty-list text under the form, "" while rows are shown.
    QString linksText() const;
    QList<QWidget *> linkRows() const;

    QCoro::Task<void> saveLink();
    QCoro::Task<void> removeLink(QString companyId, QString studioId);

private:
    QWidget *buildContent();
    QWidget *buildLinkCard(QWidget *parent);
    QWidget *buildInfoCards(QWidget *parent);
    QWidget *buildQuickActions(QWidget *parent);
    QCoro::Task<void> loadCompany();
    void showLinks();
    // The save button only for whom may grant a link to the company in the field.
    void showGrant();
    StudioPermissions permissions() const;

    std::unique_ptr<StudioHubState> m_state;
    QStackedLayout *m_stack = nullptr;
    QLineEdit *m_companyId = nullptr;
    QLineEdit *m_studioId = nullptr;
    QLineEdit *m_studioName = nullptr;
    QPushButton *m_viewChip = nullptr;
    QPushButton *m_exportChip = nullptr;
    QPushButton *m_templateChip = nullptr;
    QPushButton *m_save = nullptr;
    QLabel *m_grantNote = nullptr;
    StudioStanding m_standing;
    QProgressBar *m_linksProgress = nullptr;
    QLabel *m_linksText = nullptr;
    QWidget *m_linksList = nullptr;
    QVBoxLayout *m_linksColumn = nullptr;
};

} // namespace tarvio
