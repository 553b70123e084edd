/*
 * Presents the studio hub: a form that links a studio to a company, the list of existing links,
 * some explanatory cards and shortcuts to other routes. The constructor puts a spinner and the
 * content in a stack, wires the signals and starts loadCompany, which fetches the company and the
 * user's standing before revealing the content. After that, a change in the company field updates
 * the filter and runs showGrant, which decides whether the link may be saved and then redraws the
 * list through showLinks. saveLink and removeLink pass their work to the state and report its
 * outcome in a snack bar.
 */
#include "studio/studio_module_page.h"

#include "studio/studio_page_parts.h"

#include "shell/app_context.h"
#include "shell/navigator.h"
#include "shell/responsive_app_bar.h"
#include "ui/app_dialog.h"
#include "ui/flow_layout.h"
#include "ui/icon_button.h"
#include "ui/icons.h"
#include "ui/loading_widget.h"
#include "ui/material_icon.h"
#include "ui/page_parts.h"
#include "ui/snack_bar.h"
#include "ui/status_colors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

QLineEdit *field(const QString &name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

// A field with its caption above and, when given, a grey hint line under it.
QWidget *captioned(const QString &caption, QLineEdit *edit, const QString &hint, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(new QLabel(caption, box));
    // The field moves from the parent it was created with into this box, so callers place the
    // returned box and not the field itself.
    edit->setParent(box);
    column->addWidget(edit);
    if (!hint.isEmpty()) {
        auto *line = new QLabel(hint, box);
        line->setForegroundRole(QPalette::PlaceholderText);
        line->setWordWrap(true);
        column->addWidget(line);
    }
    return box;
}

// A checkable button used as an on/off choice. The checked rule in its style sheet is what makes
// the state visible, and permissions() reads it back with isChecked.
QPushButton *chip(const QString &label, const QString &name, bool checked, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    button->setObjectName(name);
    button->setCheckable(true);
    button->setChecked(checked);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(u"QPushButton { border: 1px solid palette(mid); border-radius: 14px; padding: 4px 14px; }"
                          u"QPushButton:checked { background: palette(highlight); color: palette(highlighted-text); }"_s);
    return button;
}

QWidget *infoCard(const QString &title, const QString &text, char32_t icon, QWidget *parent)
{
    StudioCard card = studioCard(u"infoCard"_s, parent);
    // With one width for all cards the flow layout can wrap them into even columns; longer text
    // makes a card taller, not wider.
    card.frame->setFixedWidth(StudioModulePage::kInfoCardWidth);
    auto *head = new QHBoxLayout;
    auto *glyph = new QLabel(card.frame);
    glyph->setPixmap(materialIconPixmap(icon, 28, card.frame->palette().color(QPalette::Highlight)));
    head->addWidget(glyph);
    head->addWidget(headingLabel(title, 12, card.frame), 1);
    card.column->addLayout(head);
    auto *body = new QLabel(text, card.frame);
    body->setWordWrap(true);
    card.column->addWidget(body);
    return card.frame;
}

} // namespace

StudioModulePage::StudioModulePage(AppContext &context, QWidget *parent)
    : SignedInPage(context, u"Studio & Export"_s, parent), m_state(std::make_unique<StudioHubState>(context.backend()))
{
    setObjectName(u"studioModulePage"_s);
    setDrawerMinimumWidth(kDrawerMinimumWidth);
    auto *body = new QWidget;
    m_stack = new QStackedLayout(body);
    // The order matters: the spinner becomes index 0 and the content index 1, the numbers
    // isLoading and loadCompany use.
    m_stack->addWidget(new LoadingWidget(body));
    // Creates m_companyId, m_save and the list widgets, so it has to run before the connections
    // below and before showLinks can be called.
    m_stack->addWidget(buildContent());
    setBody(body);
    connect(m_state.get(), &StudioHubState::linksChanged, this, &StudioModulePage::showLinks);
    // textChanged also fires for setText, so the company filled in by loadCompany takes the same
    // path as one typed by the user.
    connect(m_companyId, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_state->setCompanyFilter(text);
        showGrant();
    });
    connect(m_save, &QPushButton::clicked, this, [this] { saveLink(); });
    loadCompany();
}

bool StudioModulePage::isLoading() const
{
    return m_stack->currentIndex() == 0;
}

// Fetches the company id and then the user's standing, keeping the spinner up until both are in.
// The page may be closed during either wait, hence a check after each.
QCoro::Task<void> StudioModulePage::loadCompany()
{
    QPointer<StudioModulePage> self(this);
    const QString companyId = co_await m_state->loadCompanyId();
    if (!self)
        co_return;
    StudioStanding standing = co_await StudioStanding::load(context().backend());
    if (!self)
        co_return;
    // Must be stored before the field is filled: setText triggers showGrant through the signal,
    // and showGrant judges by m_standing.
    m_standing = std::move(standing);
    m_companyId->setText(companyId);
    // Called directly as well, because setText emits nothing when the text does not change, as
    // with an empty id in a still empty field.
    showGrant();
    m_state->applyCompanyFilter(companyId);
    m_stack->setCurrentIndex(1);
}

QWidget *StudioModulePage::buildContent()
{
    const ScrollingColumn body = buildScrollingColumn(kMaxContentWidth, QMargins(16, 16, 16, 16), 12);
    QWidget *content = body.content;
    QVBoxLayout *column = body.column;

    StudioCard heading = studioCard(u"headingCard"_s, content);
    heading.column->addWidget(headingLabel(u"Modulo Studio/Consulente"_s, 14, heading.frame));
    auto *intro = new QLabel(u"Gestisci collegamento Studio <-> Aziende, esportazioni paghe, mapping causali e log "
                             u"attività."_s,
                             heading.frame);
    intro->setWordWrap(true);
    heading.column->addWidget(intro);
    column->addWidget(heading.frame);
    column->addWidget(buildLinkCard(content));
    column->addWidget(buildInfoCards(content));
    column->addWidget(buildQuickActions(content));
    column->addStretch(1);

    // The scroll area is returned, not the content inside it, since that is the widget the stack
    // has to show.
    return body.scroll;
}

QWidget *StudioModulePage::buildLinkCard(QWidget *parent)
{
    StudioCard card = studioCard(u"linkCard"_s, parent);
    card.column->addWidget(headingLabel(u"Collegamenti Studio <-> Azienda"_s, 12, card.frame));
    m_companyId = field(u"companyIdField"_s, card.frame);
    card.column->addWidget(
        captioned(u"Company ID"_s, m_companyId, u"Identificativo azienda (auto-compilato se disponibile)"_s, card.frame));
    m_studioId = field(u"studioIdField"_s, card.frame);
    card.column->addWidget(captioned(u"Studio ID"_s, m_studioId, u"Codice studio da collegare"_s, card.frame));
    m_studioName = field(u"studioNameField"_s, card.frame);
    card.column->addWidget(captioned(u"Nome studio (opzionale)"_s, m_studioName, QString(), card.frame));

    // A default-constructed value supplies the first state of the chips, so changing the defaults
    // in StudioPermissions changes the form too.
    const StudioPermissions defaults;
    auto *chips = new QWidget(card.frame);
    auto *chipFlow = new FlowLayout(chips, 8, 8);
    m_viewChip = chip(u"View timesheet"_s, u"viewChip"_s, defaults.viewTimesheets, chips);
    m_exportChip = chip(u"Export dati"_s, u"exportChip"_s, defaults.exportData, chips);
    m_templateChip = chip(u"Template"_s, u"templateChip"_s, defaults.manageTemplates, chips);
    chipFlow->addWidget(m_viewChip);
    chipFlow->addWidget(m_exportChip);
    chipFlow->addWidget(m_templateChip);
    card.column->addWidget(chips);

    m_save = new QPushButton(u"Salva collegamento"_s, card.frame);
    m_save->setObjectName(u"saveLinkButton"_s);
    m_save->setDefault(true);
    card.column->addWidget(m_save, 0, Qt::AlignLeft);
    // Explains the absence of the save button. showGrant shows exactly one of the two, so this
    // starts hidden.
    m_grantNote = new QLabel(u"Solo un amministratore dell'azienda può collegare uno studio."_s, card.frame);
    m_grantNote->setObjectName(u"grantNote"_s);
    m_grantNote->setForegroundRole(QPalette::PlaceholderText);
    m_grantNote->setWordWrap(true);
    m_grantNote->hide();
    card.column->addWidget(m_grantNote);

    // Minimum equal to maximum gives a bar that only signals activity; showLinks shows it while
    // the links are awaited.
    m_linksProgress = new QProgressBar(card.frame);
    m_linksProgress->setRange(0, 0);
    m_linksProgress->setTextVisible(false);
    m_linksProgress->setFixedHeight(4);
    card.column->addWidget(m_linksProgress);
    m_linksText = new QLabel(card.frame);
    m_linksText->setObjectName(u"linksText"_s);
    m_linksText->setWordWrap(true);
    m_linksText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card.column->addWidget(m_linksText);
    // The rows live in a widget of their own, so showLinks can clear them without touching the
    // form, the bar or the text above.
    m_linksList = new QWidget(card.frame);
    m_linksColumn = new QVBoxLayout(m_linksList);
    m_linksColumn->setContentsMargins(0, 0, 0, 0);
    m_linksColumn->setSpacing(4);
    card.column->addWidget(m_linksList);
    return card.frame;
}

QWidget *StudioModulePage::buildInfoCards(QWidget *parent)
{
    auto *area = new QWidget(parent);
    auto *flow = new FlowLayout(area, 12, 12);
    flow->addWidget(infoCard(u"Export"_s,
                             u"Configura template (Zucchetti, TeamSystem, INAZ, CSV) e genera export mensili via Cloud "
                             u"Functions."_s,
                             icons::download, area));
    flow->addWidget(infoCard(u"Mapping causali"_s,
                             u"Allinea causali interne alle codifiche software paghe e salva mapping per azienda."_s,
                             icons::swapHoriz, area));
    flow->addWidget(infoCard(u"Log e Storage"_s,
                             u"Tutti i file esportati sono salvati in Storage con log in Firestore per audit."_s,
                             icons::storage, area));
    return area;
}

QWidget *StudioModulePage::buildQuickActions(QWidget *parent)
{
    StudioCard card = studioCard(u"quickActionsCard"_s, parent);
    card.column->addWidget(headingLabel(u"Azioni rapide"_s, 12, card.frame));
    auto *buttons = new QWidget(card.frame);
    auto *flow = new FlowLayout(buttons, 8, 8);
    // Each entry becomes one button in the order given here, so a new shortcut needs only a new
    // line with a route the navigator knows.
    const struct {
        const char16_t *label;
        const char16_t *route;
        char32_t icon;
    } actions[] = {
        {u"Genera export", u"/studio-export", icons::download},
        {u"Mapping causali", u"/studio-mapping", icons::swapHoriz},
        {u"Template paghe", u"/studio-templates", icons::tableChart},
        {u"Log esportazioni", u"/studio-logs", icons::history},
        {u"Team studio", u"/studio-team", icons::group},
    };
    for (const auto &action : actions) {
        auto *button = new QPushButton(QString::fromUtf16(action.label), buttons);
        // A fresh string for each turn of the loop, copied into the lambda, so each button keeps
        // its own route.
        const QString route = QString::fromUtf16(action.route);
        // Drops the leading slash: "/studio-export" gives the object name "quickstudio-export".
        button->setObjectName(u"quick"_s + route.mid(1));
        button->setIcon(materialIcon(action.icon, palette().color(QPalette::ButtonText), 20));
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, route] { context().navigator().pushNamed(route); });
        flow->addWidget(button);
    }
    card.column->addWidget(buttons);
    return card.frame;
}

StudioPermissions StudioModulePage::permissions() const
{
    // The values are matched to the fields of StudioPermissions by position. All three are
    // booleans, so a swapped pair would compile and grant the wrong right.
    return {m_viewChip->isChecked(), m_exportChip->isChecked(), m_templateChip->isChecked()};
}

QString StudioModulePage::linksText() const
{
    // Asks whether the label itself is hidden, so the answer is the same while the spinner covers
    // the content.
    return m_linksText->isHidden() ? QString() : m_linksText->text();
}

QList<QWidget *> StudioModulePage::linkRows() const
{
    return m_linksList->findChildren<QWidget *>(u"linkRow"_s, Qt::FindDirectChildrenOnly);
}

// Redraws the area under the form from the state. It can run at any time after the content is
// built, since it starts from an empty list and keeps nothing from the previous drawing.
void StudioModulePage::showLinks()
{
    using View = StudioHubState::LinksView;
    const View view = m_state->linksView();
    m_linksProgress->setVisible(view == View::Waiting);
    const QString text = m_state->linksText();
    m_linksText->setText(text);
    m_linksText->setHidden(text.isEmpty());
    m_linksText->setForegroundRole(view == View::Hint ? QPalette::PlaceholderText : QPalette::WindowText);
    // Cleared before the early return below, so that rows of an earlier company do not remain
    // while new links are awaited or a hint is shown.
    clearLayout(m_linksColumn);
    const QAbstractItemModel &links = m_state->linksModel();
    // Without links the heading is left out too; what remains is the text set above, if there is
    // any.
    if (view != View::Ready || links.rowCount() == 0)
        return;
    m_linksColumn->addWidget(rowDivider(m_linksList));
    QLabel *heading = headingLabel(u"Collegamenti attivi:"_s, 10, m_linksList);
    m_linksColumn->addWidget(heading);
    // Taken from the state and not from the field, so that removal is aimed at the company whose
    // links are listed, even if the field already reads otherwise.
    const QString companyId = m_state->listedCompanyId();
    for (int row = 0; row < links.rowCount(); ++row) {
        const QModelIndex index = links.index(row, 0);
        const QString studioId = index.data(studio_list_roles::kRecord).value<StudioLink>().studioId;
        QToolButton *remove = nullptr;
        // The right is judged for each pair of company and studio, so within one list some rows
        // can have a remove button and others not.
        if (studio_access::mayEndLink(m_standing.toward(companyId, studioId))) {
            remove = iconToolButton(u"removeLink"_s, icons::deleteBin, statusColors::red700,
                                    u"Rimuovi collegamento"_s, nullptr);
            // Both ids are copied into the lambda, since the model may have changed by the time of
            // the click.
            connect(remove, &QToolButton::clicked, this, [this, companyId, studioId] { removeLink(companyId, studioId); });
        }
        m_linksColumn->addWidget(listCard(u"linkRow"_s, icons::group,
                                          index.data(studio_list_roles::kTitle).toString(),
                                          index.data(studio_list_roles::kSubtitle).toString(), remove, {}, m_linksList));
    }
}

void StudioModulePage::showGrant()
{
    // The id is trimmed, so blanks around it do not change the verdict.
    const bool mayGrant = studio_access::mayGrantLink(m_standing.toward(m_companyId->text().trimmed(), QString()));
    m_save->setVisible(mayGrant);
    m_grantNote->setVisible(!mayGrant);
    // The remove buttons depend on m_standing as well, so the list is redrawn together with the
    // save button.
    showLinks();
}

QCoro::Task<void> StudioModulePage::saveLink()
{
    QPointer<StudioModulePage> self(this);
    // Blocks a second click while the request is under way; the button is enabled again whatever
    // the outcome.
    m_save->setEnabled(false);
    const Outcome outcome = co_await m_state->saveLink(m_companyId->text(), m_studioId->text(),
                                                                       m_studioName->text(), permissions());
    if (!self)
        co_return;
    m_save->setEnabled(true);
    showSnackBar(this, outcome.message);
    // On success the studio fields are emptied for the next link, while company and chips stay. On
    // failure the input is kept, so the user can correct it and try again.
    if (outcome.succeeded) {
        m_studioId->clear();
        m_studioName->clear();
    }
}

// The ids are taken by value. A redraw during the wait destroys the button and its lambda, and
// references into that lambda would then dangle.
QCoro::Task<void> StudioModulePage::removeLink(QString companyId, QString studioId)
{
    QPointer<StudioModulePage> self(this);
    const bool confirmed = co_await showConfirmDialog(
        this, u"Rimuovere il collegamento?"_s,
        u"Lo studio "_s % studioId % u" non sarà più collegato all'azienda "_s % companyId % u'.', u"Rimuovi"_s);
    // The page is tested before the answer, because it may have been closed while the question was
    // open.
    if (!self || !confirmed)
        co_return;
    // The rows are not touched here; the list is redrawn by showLinks when the state reports
    // changed links.
    const Outcome outcome = co_await m_state->removeLink(companyId, studioId);
    if (self)
        showSnackBar(self, outcome.message);
}

} // namespace tarvio
