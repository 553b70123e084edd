/*
 * Holds the address of the company logo, remembers it in the preferences and lets administrators
 * replace it. A sign-in or a reconnection leads to loadCompanyLogo(), which finds the company,
 * watches its document and reads it once. Every address found this way, and the one from an
 * upload, goes through store(), which saves it and emits changed(). An upload writes the new file,
 * then the document, and only then removes the old file. Work that waits checks that the provider
 * still exists, and loading also checks m_generation, which rises with each change of user.
 */
#include "domain/company/company_logo_provider.h"
#include "domain/company/company_requirements.h"
#include "domain/company/logging.h"

#include "domain/company/user_message.h"

#include "backend/backend.h"
#include "domain/company/auth_service.h"
#include "domain/company/jpeg_image.h"
#include "platform/file_picker.h"
#include "platform/preferences.h"
#include "protocol/field_value.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

namespace tarvio {

namespace {

const QString kLogoPreference = QStringLiteral("company_logo_url");
const QString kLogoField = QStringLiteral("logoUrl");
constexpr int kLogoSide = 1024;
constexpr int kLogoQuality = 85;

QString companyPath(const QString &companyId)
{
    return QStringLiteral("companies/") + companyId;
}

// The text form the messages quote: backend failures by code and message, everything raised by
// the program itself as "Exception: " and its message.

QString userMessageFor(const std::exception &error)
{
    // The error code is tested before the text, so a refusal by the backend gets the advice on
    // storage rules and not the one on the gallery below.
    const auto *backendError = dynamic_cast<const BackendError *>(&error);
    if (backendError && backendError->code() == ErrorCode::PermissionDenied)
        return QStringLiteral("Permesso negato. Controlla le regole di sicurezza di Firebase Storage. "
                              "Assicurati che gli amministratori abbiano il permesso di scrittura sul "
                              "percorso 'companies/{companyId}/logo'.");
    // The first word found decides: a text holding both "permission" and "network" gets the
    // gallery message. Text that matches nothing is quoted whole.
    const QString text = userMessage(error);
    if (text.contains(QLatin1String("permission")))
        return QStringLiteral("Permesso negato. Verifica i permessi di accesso alla galleria.");
    if (text.contains(QLatin1String("network")))
        return QStringLiteral("Errore di connessione. Verifica la tua connessione internet.");
    if (text.contains(QLatin1String("storage")))
        return QStringLiteral("Errore di archiviazione. Riprova piu tardi.");
    return QStringLiteral("Errore durante il caricamento del logo: ") + text;
}

// A missing document, a missing field and a value that is not text all count as no logo. An empty
// text is passed on, and store() turns it into none.
std::optional<QString> logoOf(const DocumentSnapshot &snapshot)
{
    const QVariant value = snapshot.data().value(kLogoField);
    if (!snapshot.exists() || value.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// The logo as it is stored, whatever was picked: JPEG of quality 85 fitting 1024 x 1024.
QByteArray storedLogoOf(const PickedFile &picked)
{
    try {
        if (picked.bytes.isEmpty())
            throw CompanyLogoError(QStringLiteral("File immagine non trovato."));
        // The bound holds for what is stored: a camera photo is scaled first, and fits.
        QByteArray stored = storedJpeg(picked.bytes, kLogoQuality, QSize(kLogoSide, kLogoSide));
        if (stored.size() > CompanyLogoProvider::kMaxLogoBytes)
            throw CompanyLogoError(QStringLiteral("L'immagine è troppo grande. Massimo 10MB."));
        return stored;
    } catch (const std::exception &error) {
        // The two errors thrown above are caught here as well, so they too reach the user behind
        // this prefix.
        throw CompanyLogoError(QStringLiteral("Errore nell'accesso al file immagine: ") + userMessage(error));
    }
}

} // namespace

CompanyLogoError::CompanyLogoError(const QString &message) : std::runtime_error(message.toStdString()) {}

// A picker passed in stays the caller's; otherwise the provider creates and owns one. m_picker is
// initialised from m_ownPicker, so the class must declare m_ownPicker first.
CompanyLogoProvider::CompanyLogoProvider(Backend &backend, Preferences &preferences, FilePicker *picker,
                                         QObject *parent)
    : QObject(parent), m_backend(backend), m_preferences(preferences),
      m_ownPicker(picker ? nullptr : new SystemFilePicker), m_picker(picker ? picker : m_ownPicker.get())
{
    // The remembered address is read first, so a logo can be shown before the company is known. If
    // the preferences cannot be read, the provider simply starts without one.
    try {
        m_logoUrl = m_preferences.text(kLogoPreference);
    } catch (const PreferencesError &error) {
        qCDebug(lcCompany).noquote() << "Errore caricamento logo aziendale:" << error.what();
    }
    // Nobody can be connected to changed() while the constructor runs, so the first signal waits
    // for the event loop.
    QTimer::singleShot(0, this, [this] { Q_EMIT changed(); });
    m_authConnection = m_backend.accounts().onAuthStateChanged(
        this, [this](const std::optional<User> &user) { onAuthState(user); });
    // A company that could not be resolved while the server was away is resolved again.
    m_reconnectConnection = m_backend.onReconnected(this, [this] {
        // While the watch is active it brings changes by itself; without a user there is no
        // company to look up.
        if (m_uid && !m_companyWatch.isActive())
            loadCompanyLogo();
    });
}

CompanyLogoProvider::~CompanyLogoProvider() = default;

void CompanyLogoProvider::onAuthState(const std::optional<User> &user)
{
    const std::optional<QString> uid = user ? std::optional<QString>(user->uid) : std::nullopt;
    const bool userChanged = uid != m_uid;
    m_uid = uid;
    // Raising the generation makes answers meant for the previous user stale, and ending the watch
    // keeps that user's company from writing a logo. The same user reported again keeps both and
    // only loads anew.
    if (userChanged) {
        ++m_generation;
        stopWatching();
    }
    // This runs even when nobody was signed in before, so a remembered address is dropped as soon
    // as the absence of a user is reported.
    if (!user) {
        store(std::nullopt);
        return;
    }
    loadCompanyLogo();
}

QCoro::Task<void> CompanyLogoProvider::loadCompanyLogo()
{
    QPointer<CompanyLogoProvider> self(this);
    const quint64 generation = m_generation;
    // Whatever throws in here ends in the log and leaves the shown logo as it is. Only a lookup
    // that answers without a company clears it.
    try {
        // An unreachable server is no reason to forget the logo shown.
        const std::optional<QString> companyId = co_await AuthService(m_backend).reachableCompanyId();
        if (!self || generation != m_generation)
            co_return;
        if (!companyId) {
            stopWatching();
            store(std::nullopt);
            co_return;
        }
        // Watching starts before the single read, so a change made during the read is not missed.
        // Both may deliver the same address, which store() ignores the second time.
        watchCompany(*companyId);
        const DocumentSnapshot snapshot = co_await m_backend.documents().doc(companyPath(*companyId)).get();
        if (self && generation == m_generation)
            store(logoOf(snapshot));
    } catch (const std::exception &error) {
        qCDebug(lcCompany).noquote() << "Errore caricamento logo aziendale:" << userMessage(error);
    }
}

void CompanyLogoProvider::watchCompany(const QString &companyId)
{
    // Repeated loads for one company keep the running listener. A watch that is no longer active
    // is replaced even when the company is the same.
    if (m_watchedCompanyId == companyId && m_companyWatch.isActive())
        return;
    m_companyWatch.remove();
    m_watchedCompanyId = companyId;
    // This callback does not compare generations; it depends on onAuthState() ending the watch
    // when the user changes.
    m_companyWatch = m_backend.documents().doc(companyPath(companyId)).listen(
        this, [this](const DocumentSnapshot &snapshot) { store(logoOf(snapshot)); },
        [](const BackendError &error) {
            // A failing listener only logs, so the last known logo stays.
            qCDebug(lcCompany).noquote() << "Errore caricamento logo aziendale:" << error.toString();
        });
}

void CompanyLogoProvider::stopWatching()
{
    m_companyWatch.remove();
    m_watchedCompanyId.reset();
}

void CompanyLogoProvider::dispose()
{
    // Both connections must go along with the watch: with either one left, a sign-in or a
    // reconnection would start watching again. The logo and its saved copy are kept.
    QObject::disconnect(m_authConnection);
    QObject::disconnect(m_reconnectConnection);
    stopWatching();
}

void CompanyLogoProvider::store(const std::optional<QString> &address)
{
    // An empty address counts as none, so "" and an absent field lead to the same state and to no
    // second signal.
    const std::optional<QString> normalized =
        address && !address->isEmpty() ? address : std::nullopt;
    // The read, the listener and an upload often bring the same address; only a real change is
    // saved and announced.
    if (normalized == m_logoUrl)
        return;
    try {
        if (normalized)
            m_preferences.setText(kLogoPreference, *normalized);
        else
            m_preferences.remove(kLogoPreference);
    } catch (const PreferencesError &error) {
        qCDebug(lcCompany).noquote() << "Impossibile salvare il logo aziendale:" << error.what();
    }
    // Reached even when saving failed: the logo is right for this run, and only the remembered
    // copy is out of date.
    m_logoUrl = normalized;
    Q_EMIT changed();
}

void CompanyLogoProvider::setUploading(bool uploading)
{
    m_uploading = uploading;
    Q_EMIT changed();
}

QCoro::Task<void> CompanyLogoProvider::pickAndUploadLogo(QWidget *dialogParent)
{
    QPointer<CompanyLogoProvider> self(this);
    // The failure is kept as text and thrown at the end, so that the uploading flag is lowered
    // first, whether the upload succeeded, failed or was cancelled.
    std::optional<QString> failure;
    try {
        co_await uploadLogo(dialogParent);
    } catch (const std::exception &error) {
        qCDebug(lcCompany).noquote() << "Errore caricamento logo:" << userMessage(error);
        failure = userMessageFor(error);
    }
    // The flag may never have been raised, for example when the user is no administrator; then no
    // signal is sent.
    if (self && m_uploading)
        setUploading(false);
    if (failure)
        throw CompanyLogoError(*failure);
}

QCoro::Task<void> CompanyLogoProvider::uploadLogo(QWidget *dialogParent)
{
    QPointer<CompanyLogoProvider> self(this);
    // Checked before the flag is raised and the dialog opens, so others are refused without
    // choosing a file.
    const bool admin = co_await AuthService(m_backend).isCompanyAdmin();
    if (!admin)
        throw CompanyLogoError(QStringLiteral("Solo gli amministratori possono caricare o aggiornare il logo aziendale."));
    if (!self)
        co_return;
    setUploading(true);
    QStringList filters{QStringLiteral("Immagini (*.png *.jpg *.jpeg *.gif *.webp *.bmp)")};
    const std::optional<PickedFile> picked =
        co_await m_picker->pickFile(dialogParent, QStringLiteral("Scegli il logo aziendale"), filters);
    // Closing the dialog without a choice is no error: the upload just ends, and
    // pickAndUploadLogo() lowers the flag.
    if (!picked || !self)
        co_return;
    const QString companyId =
        co_await requireCompanyId(m_backend, QStringLiteral("ID azienda non disponibile. Verifica di essere loggato correttamente."));
    // Uses no member, so it may run before the provider is checked again. It throws when the image
    // is empty, cannot be converted or is too large, before anything has been uploaded.
    const QByteArray logo = storedLogoOf(*picked);
    if (!self)
        co_return;
    // Copied before the document is written: the listener may report the new address during the
    // wait and overwrite m_logoUrl, and the old file could then no longer be found.
    const std::optional<QString> oldUrl = m_logoUrl;
    const QString newUrl = co_await recordNewLogo(companyId, logo);
    if (!self)
        co_return;
    store(newUrl);
    // Last on purpose: by now the document names the new file, so the old one is no longer needed.
    co_await removeOldLogo(oldUrl, newUrl);
}

QCoro::Task<QString> CompanyLogoProvider::recordNewLogo(QString companyId, QByteArray logo)
{
    // The time in milliseconds gives each upload its own file: company c1 at 5000 gives
    // companies/c1/logo/logo_5000.jpg. The old logo therefore stays intact until the document has
    // been changed.
    const QString path = companyPath(companyId) + QStringLiteral("/logo/logo_")
                         + QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".jpg");
    // The steps after the waits use this reference and the copied parameters, not the provider,
    // which may be gone by then.
    Backend &backend = m_backend;
    const QString url = co_await backend.files().put(path, logo, QStringLiteral("image/jpeg"));
    std::exception_ptr writeFailure;
    try {
        QVariantMap fields{{kLogoField, url}, {QStringLiteral("updatedAt"), FieldValue::serverTimestamp()}};
        // Merging leaves the other fields of the company document untouched.
        co_await backend.documents().doc(companyPath(companyId)).set(fields, SetOptions::merge());
    } catch (...) {
        // C++ allows no co_await inside a catch block, so the error is kept and the clean-up
        // happens after it.
        writeFailure = std::current_exception();
    }
    if (!writeFailure)
        co_return QString(url);
    // The document still names the previous logo; the new file would only be left over.
    try {
        co_await backend.files().remove(path);
    } catch (const std::exception &error) {
        qCDebug(lcCompany).noquote() << "Impossibile eliminare il logo appena caricato:" << userMessage(error);
    }
    // The caller learns why the write failed, even if removing the new file failed too.
    std::rethrow_exception(writeFailure);
}

QCoro::Task<void> CompanyLogoProvider::removeOldLogo(std::optional<QString> oldUrl, QString newUrl)
{
    // Addresses of other hosts are never ours to delete.
    if (!oldUrl || *oldUrl == newUrl || !m_backend.files().isOwnUrl(*oldUrl))
        co_return;
    try {
        const FileRef oldFile = m_backend.files().refFromUrl(*oldUrl);
        // Two different addresses can still lead to one path; removing it would then delete the
        // logo just stored.
        if (oldFile.path == m_backend.files().refFromUrl(newUrl).path)
            co_return;
        co_await m_backend.files().remove(oldFile.path);
    } catch (const std::exception &error) {
        // Only logged, because the new logo is already in place: a leftover file must not make the
        // upload look failed.
        qCDebug(lcCompany).noquote() << "Impossibile eliminare il logo precedente:" << userMessage(error);
    }
}

} // namespace tarvio
