/*
 * Lets a super administrator list the companies and change the feature flags of one at a time. The
 * page starts as a bare spinner, reads the user's claim, and then either shows a refusal or starts
 * a watch whose lists become clickable rows. A tap reads that company's flags and hands them,
 * wrapped in a FlagEditorState, to an editor in a bottom sheet. The editor's switches write into
 * that state, and saving sends a copy of it to the backend. After a co_await the page is touched
 * only once a QPointer has shown that it still exists, since the user can leave while a request
 * runs.
 */
#include "admin/feature_flags_page.h"

#include "backend/backend.h"
#include "domain/company/feature_flags_provider.h"
#include "domain/company/user_message.h"
#include "shell/app_bar_action.h"
#include "shell/app_context.h"
#include "shell/responsive_app_bar.h"
#include "ui/app_dialog.h"
#include "ui/busy_button.h"
#include "ui/dialog_save.h"
#include "ui/icons.h"
#include "ui/loading_widget.h"
#include "ui/material_icon.h"
#include "ui/page_parts.h"
#include "ui/snack_bar.h"
#include "ui/switch_button.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// Given to the drawer by showList() in place of the maximum that the constructor sets while the
// claim is unknown.
constexpr int kNarrowWidth = 600;

// The values are indexes into m_stack, so they must keep the order in which the page's constructor
// adds its widgets: the spinner is 0, the message label 1 and the scroll area 2.
enum Pane { Waiting, Message, List };

// A value without a case of its own falls out of the switch and gets the flag glyph. The switch
// has no default label, so a compiler that warns about unhandled enum values points here when an
// icon is added.
char32_t glyphOf(FlagCategoryIcon icon)
{
    switch (icon) {
    case FlagCategoryIcon::Apartment: return icons::apartment;
    case FlagCategoryIcon::Chat: return icons::chat;
    case FlagCategoryIcon::Inventory: return icons::inventory;
    case FlagCategoryIcon::Car: return icons::directionsCar;
    case FlagCategoryIcon::Insights: return icons::insights;
    case FlagCategoryIcon::School: return icons::school;
    }
    return icons::flag;
}

QLabel *wrappedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// Takes the palette's placeholder colour for the text, so it follows the theme in use when the
// label is built instead of a fixed grey.
QLabel *mutedLabel(const QString &text, QWidget *parent)
{
    QLabel *label = wrappedLabel(text, parent);
    QPalette muted = label->palette();
    muted.setColor(QPalette::WindowText, muted.color(QPalette::PlaceholderText));
    label->setPalette(muted);
    return label;
}

// A company of the list: tapping it anywhere opens its editor.
class CompanyRow : public QFrame {
public:
    CompanyRow(std::function<void()> onTap, QWidget *parent) : QFrame(parent), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        // Its labels pass a plain click on to the row instead of starting a text selection.
        setProperty("tarvioClickable", true);
    }

protected:
    // QWidget ignores a press by default, which would pass it on to the parent. Accepting it makes
    // the row the receiver of the matching release, where the tap is decided.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

    // Only a left release inside the row counts, so a user who pressed by mistake can drag off the
    // row and let go without opening anything.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is looked up at each paint, so a changed palette shows without rebuilding the
        // row.
        painter.setBrush(palette().color(QPalette::AlternateBase));
        painter.drawRoundedRect(rect(), 12, 12);
    }

private:
    std::function<void()> m_onTap;
};

} // namespace

// The editor owns its FlagEditorState, which is the single record of the user's choices: the
// controls are set from it once here and afterwards only write to it. save() therefore never has
// to read a widget.
FeatureFlagsEditor::FeatureFlagsEditor(Backend &backend, FlagEditorState state, QWidget *parent)
    : QWidget(parent), m_backend(backend), m_state(std::move(state))
{
    setObjectName(u"featureFlagsEditor"_s);
    setMinimumWidth(320);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(0);
    auto *handle = new QFrame(this);
    handle->setFixedSize(48, 4);
    handle->setStyleSheet(u"background: palette(mid); border-radius: 2px;"_s);
    layout->addWidget(handle, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    layout->addWidget(headingLabel(m_state.companyName(), 16, this));
    layout->addSpacing(16);
    for (const FlagCategory &category : flagCategories()) {
        layout->addWidget(buildCategory(category));
        layout->addSpacing(12);
    }
    layout->addWidget(rowDivider(this));
    m_notify = new QCheckBox(u"Invia notifica ai referenti"_s, this);
    m_notify->setObjectName(u"notifyBox"_s);
    // Set before the signal is connected, so that showing the stored choice does not count as an
    // edit.
    m_notify->setChecked(m_state.notifyUsers());
    connect(m_notify, &QCheckBox::toggled, this, [this](bool on) { m_state.setNotifyUsers(on); });
    layout->addWidget(m_notify);
    layout->addWidget(mutedLabel(u"Avvisa l'azienda che alcune funzioni sono cambiate."_s, this));
    layout->addSpacing(12);
    m_save = new BusyButton(u"Salva"_s, this);
    m_save->setObjectName(u"saveFlagsButton"_s);
    m_save->setIcon(materialIcon(installedMaterialGlyph(icons::save), palette().color(QPalette::ButtonText)));
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    layout->addWidget(m_save);
}

QWidget *FeatureFlagsEditor::buildCategory(const FlagCategory &category)
{
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *title = new QHBoxLayout;
    title->setSpacing(6);
    auto *icon = new QLabel(box);
    icon->setPixmap(materialIconPixmap(installedMaterialGlyph(glyphOf(category.icon)), 18, palette().color(QPalette::Highlight)));
    title->addWidget(icon);
    title->addWidget(headingLabel(category.title, 11, box), 1);
    column->addLayout(title);
    for (const FlagConfig &flag : category.flags)
        column->addWidget(buildSwitchCard(flag));
    return box;
}

// The flag's key becomes the switch's object name, which is what switchFor() searches by. Two
// flags with the same key would leave the second switch out of its reach.
QWidget *FeatureFlagsEditor::buildSwitchCard(const FlagConfig &flag)
{
    auto *card = new QFrame(this);
    card->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 8, 12, 8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(wrappedLabel(flag.label, card));
    texts->addWidget(mutedLabel(flag.description, card));
    row->addLayout(texts, 1);
    auto *toggle = new FlagSwitch(card);
    toggle->setObjectName(flag.key);
    toggle->setAccessibleName(flag.label);
    toggle->setChecked(m_state.isOn(flag.key));
    // The key is captured by copy because `flag` is a reference that the connection may outlive.
    connect(toggle, &FlagSwitch::toggled, this, [this, key = flag.key](bool on) {
        m_state.setFlag(key, on);
    });
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    return card;
}

// The search goes through all descendants, which it must, as a switch lies inside a card inside
// its category's box. The result is null for a key that has no switch.
FlagSwitch *FeatureFlagsEditor::switchFor(const QString &key) const
{
    return findChild<FlagSwitch *>(key);
}

// The saving mark in the state keeps a second call from starting another write while the first one
// runs. It is set before the first co_await, so there is no gap between the check and the mark.
QCoro::Task<void> FeatureFlagsEditor::save()
{
    if (m_state.isSaving())
        co_return;
    m_state.setSaving(true);
    Backend &backend = m_backend;
    // Captures the backend and a copy of the state rather than `this`: what is sent is the choice
    // at the moment of saving, and a switch moved during the write changes only m_state.
    std::function<QCoro::Task<void>()> write = [&backend, state = m_state]() -> QCoro::Task<void> {
        co_await FeatureFlagsService(backend).updateFlags(state.companyId(), state.flags(), state.notifyUsers());
    };
    // A failure keeps the sheet with the user's edits, so that saving again needs no new toggling.
    SaveShown shown;
    shown.failurePrefix = u"Errore salvataggio feature flags: "_s;
    // Clears the mark after success and failure alike, because a mark left behind would make every
    // later save() return at once. Only a failure is signalled here.
    shown.finished = [this](bool saved) {
        m_state.setSaving(false);
        if (!saved)
            Q_EMIT saveFailed();
    };
    co_await saveAndClose(this, m_save, std::move(write), std::move(shown));
}

FeatureFlagsManagementPage::FeatureFlagsManagementPage(AppContext &context, QWidget *parent)
    : SignedInPage(context, u"Feature flags clienti"_s, parent)
{
    setObjectName(u"featureFlagsPage"_s);
    m_stack = new QStackedWidget;
    m_stack->addWidget(new LoadingWidget(m_stack));
    m_message = new QLabel(m_stack);
    m_message->setObjectName(u"flagsMessage"_s);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setContentsMargins(24, 24, 24, 24);
    m_stack->addWidget(m_message);
    auto *scroll = new QScrollArea(m_stack);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *canvas = new QWidget;
    m_rows = new QVBoxLayout(canvas);
    m_rows->setContentsMargins(16, 16, 16, 16);
    m_rows->setSpacing(12);
    scroll->setWidget(canvas);
    m_stack->addWidget(scroll);
    setBody(m_stack);
    // Until the claim is known, the page is nothing but its spinner.
    appBar()->hide();
    setDrawerMinimumWidth(std::numeric_limits<int>::max());
    // Comes last because a QCoro task starts running at once: with an answer already at hand it
    // could reach showList() or showRefused() before the constructor returns, and both need the
    // stack and the label.
    checkPrivileges();
}

// Waits for the claim and picks the page's content from it. The answer is stored before either
// branch runs and before privilegesChecked() is emitted, so a listener can already read
// superAdmin().
QCoro::Task<void> FeatureFlagsManagementPage::checkPrivileges()
{
    QPointer<FeatureFlagsManagementPage> self(this);
    const bool superAdmin = co_await hasSuperAdminClaim(context().backend());
    if (!self)
        co_return;
    m_superAdmin = superAdmin;
    if (superAdmin)
        showList();
    else
        showRefused();
    Q_EMIT privilegesChecked();
}

// Leaves the app bar hidden and the drawer's width as the constructor set it, and starts no watch,
// so a refused user sees the sentence and nothing else.
void FeatureFlagsManagementPage::showRefused()
{
    m_message->setText(u"Sezione riservata ai super amministratori."_s);
    m_stack->setCurrentIndex(Message);
}

// Brings back what the constructor had put away, then starts the watch. It adds an action to the
// bar on each call, so it is meant to run once, from checkPrivileges().
void FeatureFlagsManagementPage::showList()
{
    appBar()->show();
    setDrawerMinimumWidth(kNarrowWidth);
    auto *refresh = new AppBarAction(icons::refresh, u"Aggiorna"_s, u"refreshAction"_s);
    connect(refresh, &QToolButton::clicked, this, [this] { context().holder<FeatureFlagsProvider>().refresh(); });
    appBar()->addAction(refresh);
    // Set before the watch is started, so that a result delivered at once is not covered by the
    // spinner again.
    m_stack->setCurrentIndex(Waiting);
    m_watch = FeatureFlagsService(context().backend())
                  .watchCompaniesWithCounts(
                      this, [this](const QList<CompanyFeatureFlags> &rows) { showRows(rows); },
                      [this](const BackendError &error) {
                          showListMessage(u"Errore nel caricamento aziende: "_s % userMessage(error));
                      });
}

// Serves both a failed and an empty list, and emits rowsShown() like a filled one does. A listener
// waiting for the list to settle thus hears of all three outcomes.
void FeatureFlagsManagementPage::showListMessage(const QString &text)
{
    m_message->setText(text);
    m_stack->setCurrentIndex(Message);
    Q_EMIT rowsShown();
}

// Rebuilds the whole list from `rows`. The old rows are cleared first, even when the new list is
// empty, so companyRows() returns nothing beside the empty-list message.
void FeatureFlagsManagementPage::showRows(const QList<CompanyFeatureFlags> &rows)
{
    clearLayout(m_rows);
    if (rows.isEmpty()) {
        showListMessage(u"Nessuna azienda registrata."_s);
        return;
    }
    for (const CompanyFeatureFlags &company : rows)
        m_rows->addWidget(buildRow(company));
    // Takes up the spare height below, so that a few rows stay together at the top instead of
    // spreading over the page.
    m_rows->addStretch(1);
    m_stack->setCurrentIndex(List);
    Q_EMIT rowsShown();
}

// The row is made without a parent and gets one when showRows() adds it to the layout. Its tap
// handler holds a copy of the company, since the list it came from is gone by the time of a tap.
QWidget *FeatureFlagsManagementPage::buildRow(const CompanyFeatureFlags &company)
{
    auto *row = new CompanyRow([this, company] { openFlagsEditor(company.companyId, company.companyName); }, nullptr);
    row->setObjectName(u"companyRow"_s);
    row->setProperty("companyId", company.companyId);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(16);
    const QColor text = palette().color(QPalette::WindowText);
    auto *icon = new QLabel(row);
    icon->setPixmap(materialIconPixmap(installedMaterialGlyph(icons::apartment), 24, text));
    layout->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(headingLabel(company.companyName, font().pointSize() + 1, row));
    texts->addWidget(mutedLabel(u"Dipendenti attivi: "_s % QString::number(company.userCount), row));
    texts->addWidget(mutedLabel(u"ID: "_s % company.companyId, row));
    layout->addLayout(texts, 1);
    auto *chevron = new QLabel(row);
    chevron->setPixmap(materialIconPixmap(icons::chevronRight, 24, text));
    layout->addWidget(chevron);
    return row;
}

// The layout also holds the trailing stretch, whose item has no widget, so with three companies it
// counts four items and three rows are returned.
QList<QWidget *> FeatureFlagsManagementPage::companyRows() const
{
    QList<QWidget *> rows;
    for (int index = 0; index < m_rows->count(); ++index) {
        if (QWidget *row = m_rows->itemAt(index)->widget())
            rows << row;
    }
    return rows;
}

// Reads the company's flags, shows the editor and waits until its sheet is closed. The strings are
// taken by value because a new list can delete the tapped row, and the copies in its handler,
// while this is suspended. m_editorOpening stays set for the whole time the sheet is open, and
// each way out that still has a page must clear it, or no row would open again.
QCoro::Task<void> FeatureFlagsManagementPage::openFlagsEditor(QString companyId, QString companyName)
{
    // A second tap while the flags are read would open a second sheet.
    if (std::exchange(m_editorOpening, true))
        co_return;
    QPointer<FeatureFlagsManagementPage> self(this);
    std::optional<CompanyFlags> read;
    // The error is kept as text and shown further down, after the check that the page still
    // exists.
    std::optional<QString> failure;
    try {
        read = co_await FeatureFlagsService(context().backend()).fetchCompanyFlags(companyId);
    } catch (const std::exception &error) {
        failure = userMessage(error);
    }
    if (!self)
        co_return;
    if (failure) {
        m_editorOpening = false;
        showSnackBar(this, u"Errore nel caricamento dei feature flags: "_s % *failure);
        Q_EMIT editorClosed();
        co_return;
    }
    // `read` holds a value here, because the failed case has returned above.
    auto *editor = new FeatureFlagsEditor(context().backend(), FlagEditorState(companyId, companyName, *read));
    const QVariant saved = co_await showAppBottomSheet(this, editor);
    if (!self)
        co_return;
    m_editorOpening = false;
    // A sheet closed without a result gives an empty QVariant, which converts to false, so the
    // confirmation appears only after a write that went through.
    if (saved.toBool())
        showSnackBar(this, u"Impostazioni aggiornate correttamente."_s);
    Q_EMIT editorClosed();
}

} // namespace tarvio
