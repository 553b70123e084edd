/*
 * Shows one of three contents in a single layout slot, chosen from the state of the feature flags.
 * The constructor and each changed signal of FeatureFlagsProvider lead to showCurrentState(),
 * which works out the state, drops the old content and asks buildContent() for the new one. The
 * gated page comes from the caller's factory, which therefore may run several times in the life of
 * a gate. The switched-off page is built here and leaves through the Navigator.
 */
#include "shell/feature_gate.h"

#include "shell/app_context.h"
#include "domain/company/feature_flags_provider.h"
#include "ui/loading_widget.h"
#include "shell/navigator.h"
#include "shell/responsive_app_bar.h"

#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

constexpr int kMessageMargin = 24;

} // namespace

FeatureGate::FeatureGate(AppContext &context, QString featureKey, std::function<QWidget *()> childFactory,
                         QWidget *parent)
    : QWidget(parent), m_context(context), m_featureKey(std::move(featureKey)),
      m_childFactory(std::move(childFactory))
{
    setObjectName(u"featureGate"_s);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    FeatureFlagsProvider &flags = m_context.holder<FeatureFlagsProvider>();
    connect(&flags, &FeatureFlagsProvider::changed, this, &FeatureGate::showCurrentState);
    showCurrentState();
}

// The table is built once, on the first call. A key that is not in it gets the general title
// "Funzione non disponibile", so a new gated section needs its own row here.
QString FeatureGate::featureTitle(const QString &featureKey)
{
    static const QHash<QString, QString> titles{
        {u"employees"_s, u"Dipendenti"_s},
        {u"groupsLocations"_s, u"Gruppi e sedi"_s},
        {u"calendar"_s, u"Calendario"_s},
        {u"meetingOrganization"_s, u"Organizzazione ritrovi"_s},
        {u"weeklyReport"_s, u"Report settimanale"_s},
        {u"whatsappInvite"_s, u"Inviti WhatsApp"_s},
        {u"mapSelection"_s, u"Selezione mappe"_s},
        {u"fuelManagement"_s, u"Gestione carburante"_s},
        {u"assignedArea"_s, u"Area assegnata"_s},
        {u"rappresentanza"_s, u"Rappresentanza"_s},
    };
    return titles.value(featureKey, u"Funzione non disponibile"_s);
}

// The page is rebuilt only when what is shown changes, so a flag event that leaves this key as
// it was keeps the page and its state.
void FeatureGate::showCurrentState()
{
    const FeatureFlagsProvider &flags = m_context.holder<FeatureFlagsProvider>();
    State state = State::Disabled;
    // Loading is asked first, so that a flag whose value has not arrived yet is not taken for one
    // that is switched off.
    if (flags.isLoading())
        state = State::Loading;
    else if (flags.isFeatureEnabled(m_featureKey))
        state = State::Enabled;
    // m_content is a QPointer and turns null when the widget is deleted elsewhere. It is also null
    // when the factory gave no page, so the next flag event tries again even though the state is
    // the same.
    if (m_hasContent && state == m_state && m_content)
        return;
    m_state = state;
    m_hasContent = true;
    // Deletion waits for the event loop, so code of the old page that is still running can finish.
    // Until then the page would stay visible, hence the removal from the layout and the hide() at
    // once.
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = buildContent(state);
    if (m_content) {
        m_layout->addWidget(m_content);
        // A child given to a parent that is already on screen is not shown by itself.
        m_content->show();
    }
}

QWidget *FeatureGate::buildContent(State state)
{
    switch (state) {
    case State::Loading: {
        auto *spinner = new LoadingWidget(this);
        spinner->setObjectName(u"featureGateSpinner"_s);
        return spinner;
    }
    case State::Enabled: {
        // Both an empty factory and a factory that returns nullptr end as an empty gate. A page
        // that is returned becomes the gate's child, so the gate owns it from here on.
        QWidget *child = m_childFactory ? m_childFactory() : nullptr;
        if (child)
            child->setParent(this);
        return child;
    }
    case State::Disabled:
        return buildDisabledPage();
    }
    return nullptr;
}

QWidget *FeatureGate::buildDisabledPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(u"featureDisabledPage"_s);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The bar is created without a parent; adding it to the layout makes the page its owner.
    layout->addWidget(buildAppBar(featureTitle(m_featureKey)));

    auto *message = new QLabel(
        u"Questa sezione è stata disattivata per la tua azienda. Contatta un amministratore per abilitarla."_s,
        page);
    message->setObjectName(u"featureDisabledMessage"_s);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    message->setContentsMargins(kMessageMargin, kMessageMargin, kMessageMargin, kMessageMargin);
    layout->addStretch(1);
    layout->addWidget(message);
    // Whatever the width (the app bar shows its back arrow only when narrow), the person can
    // leave: back to the page before, or to the dashboard when this page is the only one.
    auto *leave = new QPushButton(u"Torna indietro"_s, page);
    leave->setObjectName(u"featureDisabledBackButton"_s);
    leave->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(leave, &QPushButton::clicked, this, [this] {
        Navigator &navigator = m_context.navigator();
        if (navigator.depth() > 1)
            navigator.pop();
        else
            navigator.pushNamedAndRemoveAll(u"/dashboard"_s);
    });
    layout->addWidget(leave, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

QWidget *FeatureGate::buildAppBar(const QString &title)
{
    auto *bar = new ResponsiveAppBar(m_context, title);
    bar->setObjectName(u"featureDisabledAppBar"_s);
    return bar;
}

} // namespace tarvio
