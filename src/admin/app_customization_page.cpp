/*
 * Builds the page where the company logo is uploaded and the theme colours are tried out, saved or
 * restored. Tiles write straight into m_chosen, which reaches the theme provider only through
 * saveTheme(). The show functions copy state into the widgets and are called again after each
 * change of that state. Saving and restoring share the m_writing flag and wait for the
 * administrator test started by the constructor. The coroutines hold a QPointer to the page,
 * because it may be destroyed while they are suspended.
 */
#include "admin/app_customization_page.h"

#include "admin/company_logo_upload.h"
#include "ui/icons.h"
#include "ui/page_parts.h"
#include "domain/company/auth_service.h"
#include "domain/admin/theme_color_slots.h"
#include "domain/company/company_requirements.h"
#include "domain/company/company_logo_provider.h"
#include "domain/company/company_theme_provider.h"
#include "domain/company/user_message.h"
#include "shell/app_context.h"
#include "shell/responsive_app_bar.h"
#include "ui/busy_button.h"
#include "ui/color_picker_tile.h"
#include "ui/material_icon.h"
#include "ui/snack_bar.h"
#include "ui/status_colors.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

constexpr int kNarrowWidth = 600;
// Widest the column of cards gets; on a broader window the rest stays empty at its sides.
constexpr int kBodyWidth = 800;

QFrame *card(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setFrameShape(QFrame::StyledPanel);
    return frame;
}

} // namespace

AppCustomizationPage::AppCustomizationPage(AppContext &context, QWidget *parent)
    : SignedInPage(context, u"Personalizzazione App"_s, parent)
{
    setObjectName(u"appCustomizationPage"_s);
    setDrawerMinimumWidth(kNarrowWidth);
    // The colours already stored are the starting choice; later changes elsewhere do not
    // overwrite what the user is trying out here.
    if (const std::optional<CompanyTheme> stored = context.holder<CompanyThemeProvider>().theme())
        m_chosen = *stored;
    // The body comes before the show calls below, which use the widgets it creates without testing
    // them for null.
    setBody(buildBody());
    // The provider's signal covers a new logo as well as the start and end of an upload, since
    // showLogo() reads both from the provider.
    connect(&context.holder<CompanyLogoProvider>(), &CompanyLogoProvider::changed, this,
            &AppCustomizationPage::showLogo);
    showLogo();
    showTiles();
    showButtons();
    // Started last because the coroutine runs at once up to its first suspension and ends in
    // showButtons(). The task is not awaited; accessChecked() tells when it is done.
    checkAccess();
}

QWidget *AppCustomizationPage::buildBody()
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The canvas follows the width of the viewport, so the column can shrink with the window
    // instead of being scrolled sideways.
    scroll->setWidgetResizable(true);
    auto *canvas = new QWidget;
    auto *centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(16, 16, 16, 16);
    auto *column = new QWidget(canvas);
    column->setMaximumWidth(kBodyWidth);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(headingLabel(u"Logo Aziendale"_s, 16, column));
    layout->addWidget(buildLogoCard(column));
    layout->addWidget(headingLabel(u"Colori e Tema"_s, 16, column));
    layout->addWidget(buildColorCard(column));
    layout->addWidget(buildButtons(column));
    layout->addStretch(1);
    // Without a horizontal alignment the capped column sits in the middle. On a canvas 1200 wide
    // the margins leave 1168, the column takes 800 and 184 stay free on each side.
    centre->addWidget(column, 1, Qt::AlignTop);
    scroll->setWidget(canvas);
    return scroll;
}

QWidget *AppCustomizationPage::buildLogoCard(QWidget *parent)
{
    QFrame *frame = card(parent);
    frame->setObjectName(u"logoCard"_s);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 16, 16, 16);
    // The placeholder icon and the network image both sit in the layout; showLogo() makes exactly
    // one of them visible.
    m_noLogo = new QLabel(frame);
    m_noLogo->setPixmap(materialIconPixmap(installedMaterialGlyph(icons::image), 64, statusColors::grey500));
    layout->addWidget(m_noLogo, 0, Qt::AlignHCenter);
    m_logo = new NetworkImageLabel(context(), 100, frame);
    layout->addWidget(m_logo, 0, Qt::AlignHCenter);
    m_upload = new BusyButton(u"Carica Logo"_s, frame);
    m_upload->setObjectName(u"uploadLogoButton"_s);
    m_upload->setIcon(
        materialIcon(installedMaterialGlyph(icons::fileUpload), palette().color(QPalette::ButtonText), 18));
    connect(m_upload, &QPushButton::clicked, this, [this] { uploadLogo(); });
    layout->addWidget(m_upload, 0, Qt::AlignHCenter);
    return frame;
}

QWidget *AppCustomizationPage::buildColorCard(QWidget *parent)
{
    QFrame *frame = card(parent);
    frame->setObjectName(u"colorCard"_s);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(0);
    for (const ThemeColorSlot &slot : themeColorSlots()) {
        // A divider goes before each tile except the first, so six slots give five dividers.
        if (!m_tiles.isEmpty())
            layout->addWidget(rowDivider(frame));
        // The pointer to member is copied into the callback, which outlives the loop variable. It
        // names the colour of m_chosen that this tile writes.
        const auto member = slot.color;
        // The invalid colour is only a start value; the constructor calls showTiles() once the
        // body exists.
        auto *tile = new ColorPickerTile(slot.title, QColor(), [this, member](const QColor &color) {
            m_chosen.*member = color;
        }, frame);
        // Appended in slot order, because showTiles() pairs tiles and slots by index.
        m_tiles << tile;
        layout->addWidget(tile);
    }
    return frame;
}

QWidget *AppCustomizationPage::buildButtons(QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    m_reset = new BusyButton(u"Ripristina Default"_s, row);
    m_reset->setObjectName(u"resetThemeButton"_s);
    m_reset->setFlat(true);
    connect(m_reset, &QPushButton::clicked, this, [this] { resetTheme(); });
    m_save = new BusyButton(u"Salva personalizzazione"_s, row);
    m_save->setObjectName(u"saveThemeButton"_s);
    m_save->setDefault(true);
    m_save->setIcon(materialIcon(installedMaterialGlyph(icons::save), palette().color(QPalette::ButtonText), 18));
    connect(m_save, &QPushButton::clicked, this, [this] { saveTheme(); });
    layout->addWidget(m_reset);
    layout->addWidget(m_save);
    return row;
}

// Asks whether the user is a company administrator and unlocks the two theme buttons if so. Until
// the answer arrives m_companyAdmin is empty, which showButtons() treats as no.
QCoro::Task<void> AppCustomizationPage::checkAccess()
{
    QPointer<AppCustomizationPage> self(this);
    bool companyAdmin = false;
    try {
        companyAdmin = co_await AuthService(context().backend()).isCompanyAdmin();
    } catch (const std::exception &) {
        // A failed test counts as not being an administrator: the buttons stay disabled and no
        // message is shown.
        companyAdmin = false;
    }
    if (!self)
        co_return;
    m_companyAdmin = companyAdmin;
    showButtons();
    Q_EMIT accessChecked();
}

void AppCustomizationPage::changeEvent(QEvent *event)
{
    SignedInPage::changeEvent(event);
    // Tiles without a chosen colour show the colours in use, which the palette carries.
    if (event->type() == QEvent::PaletteChange && !m_tiles.isEmpty())
        showTiles();
}

void AppCustomizationPage::showTiles()
{
    const QList<ThemeColorSlot> &colorSlots = themeColorSlots();
    for (qsizetype index = 0; index < m_tiles.size(); ++index) {
        const ThemeColorSlot &slot = colorSlots.at(index);
        // An empty optional means the colour was not chosen. The tile then shows the palette
        // colour of the slot's role, but m_chosen stays empty, so showing a colour never turns it
        // into a choice.
        const std::optional<QColor> &chosen = m_chosen.*(slot.color);
        m_tiles.at(index)->setColor(chosen ? *chosen : palette().color(slot.shownRole));
    }
}

void AppCustomizationPage::showLogo()
{
    const CompanyLogoProvider &logo = context().holder<CompanyLogoProvider>();
    const std::optional<QString> url = logo.logoUrl();
    // An empty address is treated like a missing one and leaves the placeholder in view.
    const bool hasLogo = url && !url->isEmpty();
    m_noLogo->setVisible(!hasLogo);
    m_logo->setVisible(hasLogo);
    if (hasLogo)
        m_logo->setUrl(*url);
    m_upload->setBusy(logo.isUploading());
}

void AppCustomizationPage::showButtons()
{
    // Both buttons go off together during either operation, so a save and a restore cannot
    // overlap.
    const bool allowed = m_companyAdmin.value_or(false) && !m_writing;
    m_save->setEnabled(allowed);
    m_reset->setEnabled(allowed);
}

QCoro::Task<void> AppCustomizationPage::saveTheme()
{
    // Repeats the condition of showButtons(), because this method is public and can be called
    // without the button. A refused call ends without emitting actionFinished().
    if (!m_companyAdmin.value_or(false) || m_writing)
        co_return;
    QPointer<AppCustomizationPage> self(this);
    m_writing = true;
    m_save->setBusy(true);
    showButtons();
    std::optional<QString> failure;
    try {
        // The id itself is not used. If this throws, the theme is not written and the error is
        // reported like a failed write.
        co_await requireCompanyId(context().backend());
        co_await context().holder<CompanyThemeProvider>().updateTheme(m_chosen);
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    // Past this point members are used again, so a page destroyed during the wait must stop here.
    if (!self)
        co_return;
    m_writing = false;
    m_save->setBusy(false);
    showButtons();
    tell(failure ? QString(u"Errore salvataggio tema: "_s % *failure) : u"Tema salvato con successo!"_s);
    Q_EMIT actionFinished();
}

QCoro::Task<void> AppCustomizationPage::resetTheme()
{
    if (!m_companyAdmin.value_or(false) || m_writing)
        co_return;
    QPointer<AppCustomizationPage> self(this);
    m_writing = true;
    m_reset->setBusy(true);
    showButtons();
    std::optional<QString> failure;
    try {
        co_await requireCompanyId(context().backend());
        co_await context().holder<CompanyThemeProvider>().resetTheme();
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    if (!self)
        co_return;
    m_writing = false;
    m_reset->setBusy(false);
    showButtons();
    if (failure) {
        tell(u"Errore ripristino tema: "_s % *failure);
    } else {
        // The choices are dropped only after the restore succeeded; on failure the user keeps what
        // was being tried. With m_chosen empty, showTiles() falls back to the palette for each
        // tile.
        m_chosen = CompanyTheme();
        showTiles();
        tell(u"Tema ripristinato ai valori predefiniti."_s);
    }
    Q_EMIT actionFinished();
}

QCoro::Task<void> AppCustomizationPage::uploadLogo()
{
    QPointer<AppCustomizationPage> self(this);
    // No busy handling is needed here, as showLogo() takes the button's state from the provider.
    // The page is tested again afterwards, before the signal is emitted.
    co_await uploadCompanyLogo(this, context().holder<CompanyLogoProvider>(), SnackBarStyle::Selectable,
                               LogoSuccessNotice::Silent);
    if (self)
        Q_EMIT actionFinished();
}

void AppCustomizationPage::tell(const QString &message)
{
    showSnackBar(this, message, SnackBarStyle::Selectable);
}

} // namespace tarvio
