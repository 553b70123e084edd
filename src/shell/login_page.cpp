/*
 * Shows the sign-in card and takes a person from typed credentials to an allowed device. login()
 * signs in, stores or clears the remembered address and passes the user to enforceDeviceBinding();
 * signedIn is emitted only when that returns true, and failures are shown through setMessages().
 * The page may be deleted while a coroutine waits, so the coroutines hold a QPointer to it and
 * test that before touching widgets. The card's geometry is set by hand: cardHeight() measures it,
 * and placeCard() sizes it and shifts it by m_slide.
 */
#include "shell/login_page.h"
#include "backend/backend.h"
#include "domain/company/company_logo_provider.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/device_access_service.h"
#include "domain/company/device_fingerprint_service.h"
#include "platform/preferences.h"
#include "platform/system_browser.h"
#include "shell/app_context.h"
#include "shell/logging.h"
#include "ui/link_opener.h"
#include "ui/status_colors.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tarvio {

namespace {

// Keys in the stored preferences, shared by loadSavedCredentials() and saveCredentials(). Renaming
// one makes the values already stored under the old name unreachable.
const QString kSavedEmail = QStringLiteral("saved_email");
const QString kRememberMe = QStringLiteral("remember_me");

const QString kBadCredentials = QStringLiteral(
    "Credenziali non valide. Se usavi Google, imposta prima una password cliccando su \"Password dimenticata?\".");
const QString kDeviceBlocked =
    QStringLiteral("Accesso bloccato: l'account è già associato a un altro dispositivo.");
const QString kDeviceRequested = QStringLiteral(
    "Abbiamo inviato una richiesta all'amministratore. Riceverai una notifica quando il nuovo dispositivo verrà approvato.");
// A prefix: enforceDeviceBinding() appends the reason, hence the space at the end.
const QString kDeviceCheckFailed = QStringLiteral("Impossibile verificare il dispositivo: ");

// The card, its holder and the height measurement all use this width, and they have to agree. With
// the card's margins of 24 on each side, 372 pixels remain for the fields and the wrapped
// messages.
constexpr int kCardWidth = 420;
constexpr int kEntryMs = 800;

// A BackendError carries a message of its own, which is preferred to the general what() text.
QString failureText(const std::exception &error)
{
    if (const auto *backendError = dynamic_cast<const BackendError *>(&error))
        return backendError->message();
    return QString::fromUtf8(error.what());
}

// Picks the text in rising order of priority: the general sentence, then the backend's own message
// for an authentication error that has one, and last the "not available" sentence, which replaces
// either when the error mentions an internal error.
QString resetFailureMessage(const std::exception &error)
{
    QString message = QStringLiteral("Errore durante il reset della password.");
    const auto *backendError = dynamic_cast<const BackendError *>(&error);
    if (backendError && backendError->isAuthError() && !backendError->message().isEmpty())
        message = backendError->message();
    // The search covers what(), the reason and the message together, since the marker may stand in
    // any of them. Lower-casing comes before the comparison, so "Internal-Error" matches as well.
    QString whole = QString::fromUtf8(error.what());
    if (backendError)
        whole += u' ' + backendError->reason() + u' ' + backendError->message();
    whole = whole.toLower();
    if (whole.contains(QLatin1String("internal-error")) || whole.contains(QLatin1String("internal error")))
        message = QStringLiteral("Funzionalità momentaneamente non disponibile su Windows. Usa l'app mobile o il sito web per il reset.");
    return message;
}

// Mixes channel by channel: a share of 0 gives the base, 1 gives the tint. With a base channel of
// 1.0, a tint channel of 0.0 and a share of 0.06 the result is 0.94. Alpha is not mixed; the
// result is opaque.
QColor blended(const QColor &base, const QColor &tint, double share)
{
    return QColor::fromRgbF(base.redF() * (1 - share) + tint.redF() * share,
                            base.greenF() * (1 - share) + tint.greenF() * share,
                            base.blueF() * (1 - share) + tint.blueF() * share);
}

QLineEdit *outlinedField(const QString &label, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(label);
    // The placeholder vanishes once something is typed; the accessible name keeps the field's
    // label for screen readers.
    field->setAccessibleName(label);
    field->setMinimumHeight(48);
    field->setStyleSheet(QStringLiteral(
        "QLineEdit { border: 1px solid palette(mid); border-radius: 4px; padding: 0 12px;"
        " font-size: 15px; lineedit-password-character: 8226; }"
        "QLineEdit:focus { border: 2px solid palette(highlight); }"));
    return field;
}

QPushButton *textButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { border: none; color: palette(highlight); padding: 8px; font-size: 14px; }"
        "QPushButton:hover { text-decoration: underline; }"));
    return button;
}

} // namespace

// The order matters: buildCard() creates the widgets that applyThemeColors(),
// loadSavedCredentials() and startEntryAnimation() use, and m_background must be set before the
// colours are applied.
LoginPage::LoginPage(AppContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("loginPage"));
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *viewport = new QWidget(scroll);
    auto *column = new QVBoxLayout(viewport);
    column->setContentsMargins(16, 16, 16, 16);
    column->addStretch(1);
    // The card slides inside a holder of its own size, so the layout never sees the movement.
    m_cardHolder = new QWidget(viewport);
    // The card is built without a parent and then given to the holder, which has no layout, so
    // placeCard() alone decides where the card lies and how large it is.
    m_card = buildCard();
    m_card->setParent(m_cardHolder);
    m_cardHolder->setFixedSize(kCardWidth, cardHeight());
    column->addWidget(m_cardHolder, 0, Qt::AlignHCenter);
    column->addStretch(1);
    scroll->setWidget(viewport);
    viewport->setObjectName(QStringLiteral("loginBackground"));
    m_background = viewport;
    applyThemeColors();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    loadSavedCredentials();
    startEntryAnimation();
}

LoginPage::~LoginPage() = default;

QWidget *LoginPage::buildCard()
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("loginCard"));
    card->setFixedWidth(kCardWidth);
    card->setAutoFillBackground(true);
    card->setStyleSheet(QStringLiteral("#loginCard { background: palette(base); border-radius: 16px; }"));

    auto *logo = new QLabel(card);
    logo->setObjectName(QStringLiteral("productLogo"));
    const QPixmap logoImage(QStringLiteral(":/assets/logo/tarvio_logo.png"));
    // If the image cannot be loaded the label stays empty, and the rest of the card is laid out as
    // usual.
    if (!logoImage.isNull())
        logo->setPixmap(logoImage.scaledToHeight(72, Qt::SmoothTransformation));
    logo->setAlignment(Qt::AlignCenter);

    auto *title = new QLabel(QStringLiteral("Accedi al tuo account"), card);
    title->setObjectName(QStringLiteral("loginTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(24);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);

    m_email = outlinedField(QStringLiteral("Indirizzo Email"), card);
    m_email->setObjectName(QStringLiteral("emailField"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_password = outlinedField(QStringLiteral("Password"), card);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setEchoMode(QLineEdit::Password);

    auto *rememberBox = new QFrame(card);
    rememberBox->setObjectName(QStringLiteral("rememberBox"));
    m_rememberBox = rememberBox;
    m_rememberMe = new QCheckBox(QStringLiteral("Ricordami"), rememberBox);
    m_rememberMe->setObjectName(QStringLiteral("rememberMe"));
    QFont rememberFont = m_rememberMe->font();
    rememberFont.setWeight(QFont::Medium);
    rememberFont.setPixelSize(14);
    m_rememberMe->setFont(rememberFont);
    auto *rememberLayout = new QHBoxLayout(rememberBox);
    rememberLayout->setContentsMargins(12, 12, 12, 12);
    rememberLayout->addWidget(m_rememberMe);

    m_errorBox = messageBox(QStringLiteral("errorBox"), statusColors::red500);
    // messageBox() puts exactly one label into a box, so this search by type finds the right one.
    m_errorLabel = m_errorBox->findChild<QLabel *>();
    m_infoBox = messageBox(QStringLiteral("infoBox"), statusColors::green500);
    m_infoLabel = m_infoBox->findChild<QLabel *>();

    auto *signIn = new QPushButton(QStringLiteral("Accedi"), card);
    signIn->setObjectName(QStringLiteral("signInButton"));
    signIn->setMinimumHeight(44);
    signIn->setCursor(Qt::PointingHandCursor);
    signIn->setStyleSheet(QStringLiteral(
        "QPushButton { background: palette(highlight); color: palette(highlighted-text); border: none;"
        " border-radius: 8px; font-size: 15px; font-weight: 600; }"
        "QPushButton:pressed { background: palette(dark); }"));
    // The returned task is dropped on purpose: a QCoro task runs on without being awaited. Enter
    // in the password field takes the same path as the button.
    connect(signIn, &QPushButton::clicked, this, [this] { login(); });
    connect(m_password, &QLineEdit::returnPressed, this, [this] { login(); });

    auto *reset = textButton(QStringLiteral("Password dimenticata?"), card);
    reset->setObjectName(QStringLiteral("passwordResetButton"));
    connect(reset, &QPushButton::clicked, this, [this] { sendPasswordReset(); });

    auto *pricing = textButton(QStringLiteral("Non hai un account? Registra la tua azienda"), card);
    pricing->setObjectName(QStringLiteral("pricingButton"));
    connect(pricing, &QPushButton::clicked, this, &LoginPage::openPricingPage);

    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addWidget(logo);
    layout->addWidget(title);
    layout->addWidget(m_email);
    layout->addWidget(m_password);
    layout->addWidget(rememberBox);
    // Adding the two boxes to the layout also gives them to the card, as messageBox() creates them
    // without a parent. They take no room while hidden.
    layout->addWidget(m_errorBox);
    layout->addWidget(m_infoBox);
    layout->addWidget(signIn);
    layout->addWidget(reset, 0, Qt::AlignHCenter);
    layout->addWidget(pricing, 0, Qt::AlignHCenter);
    return card;
}

// Each colour of the page follows the theme: the window re-applies the palette when the user
// switches between light and dark while this page is shown.
void LoginPage::applyThemeColors()
{
    const QPalette colors = palette();
    const QColor window = colors.color(QPalette::Window);
    const QColor primary = colors.color(QPalette::Highlight);
    // Lightness runs from 0 to 255, so the middle decides: a window colour of #121212 has
    // lightness 18 and counts as dark.
    const bool dark = window.lightness() < 128;
    // A faint tint of the primary colour behind the card, so that the card stands out.
    m_background->setStyleSheet(
        QStringLiteral("#loginBackground { background: %1; }").arg(blended(window, primary, 0.06).name()));
    // A light blue box in the light theme; in the dark one the same blue tint on the card.
    const QColor boxFill = dark ? blended(colors.color(QPalette::Base), primary, 0.16) : QColor(0xE3, 0xF2, 0xFD);
    const QColor boxBorder = dark ? primary : statusColors::blue500;
    const QColor boxText = dark ? primary : statusColors::blue700;
    m_rememberBox->setStyleSheet(QStringLiteral("#rememberBox { background: %1; border: 1px solid %2; border-radius: 8px; }")
                                     .arg(boxFill.name(), boxBorder.name()));
    QPalette rememberPalette = m_rememberMe->palette();
    rememberPalette.setColor(QPalette::WindowText, boxText);
    m_rememberMe->setPalette(rememberPalette);
    for (auto [label, color] : {std::pair{m_errorLabel, statusColors::red500}, std::pair{m_infoLabel, statusColors::green500}}) {
        // The message text moves away from the background: lighter(130) multiplies the HSV value
        // by 1.3 for the dark theme, while darker(115) divides it by 1.15 for the light one, so a
        // value of 230 becomes 200.
        const QColor text = dark ? color.lighter(130) : color.darker(115);
        label->setStyleSheet(
            QStringLiteral("color: %1; background: transparent; border: none; font-size: 14px;").arg(text.name()));
    }
}

void LoginPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A palette change can arrive before the constructor has finished. m_background is set after
    // buildCard(), so once it is there, the other widgets that applyThemeColors() touches are
    // there too.
    if (event->type() == QEvent::PaletteChange && m_background)
        applyThemeColors();
}

QWidget *LoginPage::messageBox(const QString &name, const QColor &color)
{
    auto *box = new QFrame;
    box->setObjectName(name);
    // Each arg() call fills every place of the lowest remaining number, so the red, green and blue
    // parts serve both the fill and the border. The alpha values are out of 255: 26 is about 10
    // percent, 77 about 30 percent.
    box->setStyleSheet(QStringLiteral("#%1 { background: rgba(%2, %3, %4, 26); border: 1px solid rgba(%2, %3, %4, 77);"
                                      " border-radius: 8px; }")
                           .arg(name)
                           .arg(color.red())
                           .arg(color.green())
                           .arg(color.blue()));
    auto *label = new QLabel(box);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(label);
    // Hidden explicitly, so that showing the page does not show an empty box; setMessages()
    // reveals it when there is text.
    box->hide();
    return box;
}

// Replaces both messages at once: an empty string hides its box, so passing only an error also
// clears an older information text. Texts and visibility are set before the card is measured,
// because the new height depends on them.
void LoginPage::setMessages(const QString &error, const QString &info)
{
    m_errorText = error;
    m_infoText = info;
    m_errorLabel->setText(error);
    m_errorBox->setVisible(!error.isEmpty());
    m_infoLabel->setText(info);
    m_infoBox->setVisible(!info.isEmpty());
    // The boxes tell the card's layout now, not at the next posted layout request.
    m_errorBox->updateGeometry();
    m_infoBox->updateGeometry();
    // The holder has a fixed size and does not follow its content, so it must be given the new
    // height; the scroll area then sees the change through the layout.
    m_cardHolder->setFixedSize(kCardWidth, cardHeight());
    placeCard();
}

void LoginPage::loadSavedCredentials()
{
    try {
        const std::optional<bool> remember = m_context.preferences().flag(kRememberMe);
        const std::optional<QString> saved = m_context.preferences().text(kSavedEmail);
        // Both values are needed: with the flag set but no address stored, the field stays empty
        // and the box unticked.
        if (remember.value_or(false) && saved) {
            m_email->setText(*saved);
            m_rememberMe->setChecked(true);
        }
    } catch (const std::exception &error) {
        // Unreadable preferences cost only the prefilled address, so they are logged and the page
        // opens as usual.
        qCDebug(lcShell).noquote() << "Could not read the saved sign-in address:" << error.what();
    }
}

// Stores the address and the choice, not the password. Errors are left to login(), which ends the
// sign-in because of them.
void LoginPage::saveCredentials(const QString &email, bool remember)
{
    Preferences &preferences = m_context.preferences();
    if (remember) {
        preferences.setText(kSavedEmail, email);
        preferences.setFlag(kRememberMe, true);
    } else {
        // Unticking the box also forgets an address stored by an earlier sign-in.
        preferences.remove(kSavedEmail);
        preferences.setFlag(kRememberMe, false);
    }
}

QCoro::Task<void> LoginPage::login()
{
    // Everything needed later is copied or bound before the first co_await, because the page and
    // its fields may be gone when the coroutine resumes. The context is reached through a local
    // reference for the same reason.
    QPointer<LoginPage> self(this);
    AppContext &context = m_context;
    Accounts &accounts = context.backend().accounts();
    const QString email = m_email->text();
    const QString password = m_password->text();
    const bool remember = m_rememberMe->isChecked();

    // Set for the whole sequence, since the user is already signed in at the backend while the
    // device check is still running. Both exits below have to clear it again.
    context.setSignInInProgress(true);
    std::optional<User> user;
    QString failure;
    try {
        // Kept for the next start only once the device check has let it through.
        user = co_await accounts.signInWithEmailAndPassword(email, password, Accounts::Keeping::WhenConfirmed);
    } catch (const BackendError &error) {
        // Any authentication error gives the same text, which does not tell whether the address or
        // the password was wrong. Other backend errors show their own message.
        failure = error.isAuthError() ? kBadCredentials
                                      : QStringLiteral("Impossibile accedere: ") + error.message();
    } catch (const std::exception &error) {
        failure = QStringLiteral("Impossibile accedere: ") + QString::fromUtf8(error.what());
    }
    // Covers a thrown error and also a call that returned no user without throwing; in that case
    // failure is empty and the text for bad credentials is shown.
    if (!user) {
        context.setSignInInProgress(false);
        if (self)
            self->setMessages(failure.isEmpty() ? kBadCredentials : failure, QString());
        co_return;
    }

    bool allowed = false;
    QString saveFailure;
    try {
        // Done before the device check, so the address is remembered even when the device still
        // has to be approved.
        saveCredentials(email, remember);
    } catch (const std::exception &error) {
        saveFailure = failureText(error);
    }
    if (saveFailure.isEmpty()) {
        allowed = co_await enforceDeviceBinding(*user);
    } else {
        // Nobody stays signed in past a step that failed.
        if (self)
            self->setMessages(saveFailure, QString());
        try {
            co_await accounts.signOut();
        } catch (const std::exception &error) {
            qCDebug(lcShell).noquote() << "Sign-out failed:" << error.what();
        }
    }
    // Cleared only after the device check and a possible sign-out are over, and before signedIn is
    // emitted, so receivers no longer see a sign-in in progress.
    context.setSignInInProgress(false);
    if (allowed && self)
        Q_EMIT self->signedIn();
}

// Takes the user by value, because a coroutine keeps its own copy of such a parameter across each
// co_await. Returns true only for an allowed device; otherwise it shows the reason and signs the
// user out again.
QCoro::Task<bool> LoginPage::enforceDeviceBinding(User user)
{
    QPointer<LoginPage> self(this);
    AppContext &context = m_context;
    // Both services are locals of the coroutine, so they live on while it waits. The fingerprint
    // service comes first because the access service is built with it.
    DeviceFingerprintService fingerprints(context.deviceInfo(), context.preferences());
    DeviceAccessService access(context.backend().documents(), fingerprints);

    std::optional<DeviceAccessState> state;
    QString failure;
    try {
        state = co_await access.ensureDeviceAuthorized(user);
    } catch (const std::exception &error) {
        failure = failureText(error);
    }
    // The state stays empty when the check threw, and an empty optional equals no value, so a
    // failed check takes the refusing path below.
    if (state == DeviceAccessState::Allowed) {
        try {
            // The second half of Keeping::WhenConfirmed in login(): the session is kept for the
            // next start only from here on, so a refused device does not reach this call.
            co_await context.backend().accounts().keepSession();
        } catch (const std::exception &error) {
            // Signed in all the same; the next start asks for the password again.
            qCDebug(lcShell).noquote() << "The session could not be kept for the next start:" << error.what();
        }
        if (self)
            self->reloadCompanyContext();
        co_return true;
    }
    if (self) {
        // A pending device fills both boxes: the error tells that access is blocked, the
        // information that a request went to the administrator.
        if (state == DeviceAccessState::Pending)
            self->setMessages(kDeviceBlocked, kDeviceRequested);
        else
            self->setMessages(kDeviceCheckFailed + failure, QString());
    }
    // Runs even when the page is gone, because the sign-in at the backend has to be undone
    // regardless.
    try {
        co_await context.backend().accounts().signOut();
    } catch (const std::exception &error) {
        qCDebug(lcShell).noquote() << "Sign-out after the device check failed:" << error.what();
    }
    co_return false;
}

// Loads the logo and the settings anew, now that a user is signed in. Neither call is awaited, so
// signedIn does not wait for them to finish.
void LoginPage::reloadCompanyContext()
{
    m_context.holder<CompanyLogoProvider>().loadCompanyLogo();
    m_context.holder<CompanySettingsProvider>().loadCompanySettings();
}

QCoro::Task<void> LoginPage::sendPasswordReset()
{
    QPointer<LoginPage> self(this);
    const QString email = m_email->text().trimmed();
    if (email.isEmpty()) {
        // Without an address there is nothing to send, so the backend is not called.
        setMessages(QStringLiteral("Inserisci un indirizzo email per il reset."), QString());
        co_return;
    }
    QString failure;
    bool sent = false;
    try {
        co_await m_context.backend().accounts().sendPasswordResetEmail(email);
        sent = true;
    } catch (const std::exception &error) {
        failure = resetFailureMessage(error);
    }
    // From here on only widgets are touched, so there is nothing left to do once the page is gone.
    if (!self)
        co_return;
    if (sent)
        setMessages(QString(), QStringLiteral("Ti abbiamo inviato un link per reimpostare la password su ") + email
                                   + u'.');
    else
        setMessages(failure, QString());
}

QUrl LoginPage::pricingUrl()
{
    // The product's web site is a setting of the installation; only the page's path is fixed.
    QUrl site(QSettings().value(QStringLiteral("web/siteUrl"), QStringLiteral("https://tarvio.example.com")).toString());
    // The page is opened over https whatever the setting says. An http address with the path /it
    // and the query x=1 keeps its host and port, but becomes https with the path /pricing and no
    // query or fragment.
    if (site.scheme() != u"https")
        site.setScheme(QStringLiteral("https"));
    site.setPath(QStringLiteral("/pricing"));
    site.setQuery(QString());
    site.setFragment(QString());
    return site;
}

void LoginPage::openPricingPage()
{
    openLinkOrShowAddress(m_context.browser(), this, pricingUrl());
}

void LoginPage::startEntryAnimation()
{
    // Fades the card in while it slides down to its place. m_slide is a share of the card's
    // height: with a height of 400 the card starts 80 pixels above its place. Halfway through, the
    // opacity is 0.125 and the slide -0.025, which is 10 pixels.
    auto *opacity = new QGraphicsOpacityEffect(m_card);
    opacity->setOpacity(0.0);
    m_card->setGraphicsEffect(opacity);
    m_entry = new QVariantAnimation(this);
    m_entry->setStartValue(0.0);
    m_entry->setEndValue(1.0);
    m_entry->setDuration(kEntryMs);
    connect(m_entry, &QVariantAnimation::valueChanged, this, [this, opacity](const QVariant &value) {
        const qreal t = value.toReal();
        opacity->setOpacity(QEasingCurve(QEasingCurve::InCubic).valueForProgress(t));
        m_slide = -0.2 * (1.0 - QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t));
        placeCard();
    });
    connect(m_entry, &QVariantAnimation::finished, this, [this] {
        // The shadow of the card replaces the fade once the card stands still.
        auto *shadow = new QGraphicsDropShadowEffect(m_card);
        shadow->setBlurRadius(18);
        shadow->setOffset(0, 4);
        shadow->setColor(QColor(0, 0, 0, 60));
        // A widget has one graphics effect at a time, and setting this one deletes the opacity
        // effect. The valueChanged handler still holds a pointer to the deleted effect, so m_entry
        // must not be started again after this.
        m_card->setGraphicsEffect(shadow);
        m_slide = 0.0;
        placeCard();
    });
    // Puts the card at its starting place before the first step of the animation.
    m_slide = -0.2;
    placeCard();
    m_entry->start();
}

// The height the card needs at its fixed width: a wrapped message of three lines asks for more
// than the card's plain size hint, which assumes a wider label.
int LoginPage::cardHeight() const
{
    return m_card->hasHeightForWidth() ? m_card->heightForWidth(kCardWidth) : m_card->sizeHint().height();
}

void LoginPage::placeCard()
{
    // The size comes first, since the shift is computed from the card's new height. With m_slide
    // at 0 the card fills its holder from the top.
    m_card->resize(kCardWidth, cardHeight());
    m_card->move(0, qRound(m_slide * m_card->height()));
}

void LoginPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

} // namespace tarvio
