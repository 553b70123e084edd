#pragma once

#include "domain/company/company_theme.h"
#include "shell/signed_in_page.h"

#include <QCoroTask>

#include <optional>

class QLabel;
class QPushButton;

namespace tarvio {

class BusyButton;
class ColorPickerTile;
class NetworkImageLabel;

// "/app-customization": the company logo and the six colours of the company theme. Only a
// company administrator may save or restore the colours; the tiles can be tried by anybody.
class AppCustomizationPage : public SignedInPage {
    Q_OBJECT
public:
    explicit AppCustomizationPage(AppContext &context, QWidget *parent = nullptr);

    // None until the company administrator test answered.
    std::optional<bool> companyAdmin() const { return m_companyAdmin; }
    // The colours chosen on this page; a colour not chosen is not stored.
    const CompanyTheme &chosen() const { return m_chosen; }
    QList<ColorPickerTile *> tiles() const { return m_tiles; }
    BusyButton *saveButton() const { return m_save; }
    BusyButton *resetButton() const { return m_reset; }
    BusyButton *uploadButton() const { return m_upload; }

    QCoro::Task<void> saveTheme();
    QCoro::Task<void> resetTheme();
    QCoro::Task<void> uploadLogo();

Q_SIGNALS:
    void accessChecked();
    void actionFinished();

protected:
    void changeEvent(QEvent *event) override;

private:
    QCoro::Task<void> checkAccess();
    QWidget *buildBody();
    QWidget *buildLogoCard(QWidget *parent);
    QWidget *buildColorCard(QWidget *parent);
    QWidget *buildButtons(QWidget *parent);
    void showLogo();
    void showTiles();
    void showButtons();
    void tell(const QString &message);

    std::optional<bool> m_companyAdmin;
    bool m_writing = false;
    CompanyTheme m_chosen;
    QList<ColorPickerTile *> m_tiles;
    QLabel *m_noLogo = nullptr;
    NetworkImageLabel *m_logo = nullptr;
    BusyButton *m_upload = nullptr;
    BusyButton *m_reset = nullptr;
    BusyButton *m_save = nullptr;
};

} // namespace tarvio
