/*
 * Keeps the colours of the signed-in user's company in step with the `theme` field of that
 * company's document. A change of sign-in leads to an asynchronous lookup of the company id, and
 * its result opens a watch whose snapshots replace m_theme and emit changed(). Writes go only to
 * the document and come back through that watch. m_generation ties each lookup to the sign-in
 * state it was started for.
 */
#include "domain/company/company_theme_provider.h"
#include "domain/company/logging.h"

#include "domain/company/auth_service.h"
#include "backend/backend.h"
#include "protocol/field_value.h"

#include <QPointer>

namespace tarvio {

namespace {

const QString kThemeField = QStringLiteral("theme");

QString companyPath(const QString &companyId)
{
    return QStringLiteral("companies/") + companyId;
}

} // namespace

CompanyThemeProvider::CompanyThemeProvider(Backend &backend, QObject *parent)
    : QObject(parent), m_backend(backend)
{
    m_backend.accounts().onAuthStateChanged(this, [this](const std::optional<User> &user) {
        onAuthState(user);
    });
    // A company that could not be resolved while the server was away is resolved again.
    m_backend.onReconnected(this, [this] {
        if (m_uid && !m_companyWatch.isActive())
            watchCompanyOf(++m_generation);
    });
}

void CompanyThemeProvider::onAuthState(const std::optional<User> &user)
{
    const std::optional<QString> uid = user ? std::optional<QString>(user->uid) : std::nullopt;
    const bool userChanged = uid != m_uid;
    m_uid = uid;
    // Raised before any new lookup, so that one still waiting for the previous state fails its
    // check in watchCompanyOf and installs nothing.
    ++m_generation;
    if (!user || userChanged)
        forget();
    if (user)
        watchCompanyOf(m_generation);
}

void CompanyThemeProvider::forget()
{
    m_companyWatch.remove();
    const bool hadSomething = m_theme || m_companyId;
    m_theme.reset();
    m_companyId.reset();
    // A sign-out is announced even if nothing was held; a switch between users only if something
    // was.
    if (hadSomething || !m_uid)
        Q_EMIT changed();
}

QCoro::Task<void> CompanyThemeProvider::watchCompanyOf(quint64 generation)
{
    // The object may be destroyed during the await, so `self` has to be tested before any member
    // is read.
    QPointer<CompanyThemeProvider> self(this);
    const std::optional<QString> companyId = co_await AuthService(m_backend).companyId();
    if (!self || generation != m_generation || !companyId)
        co_return;
    m_companyId = companyId;
    m_companyWatch = m_backend.documents().doc(companyPath(*companyId)).listen(
        this, [this](const DocumentSnapshot &snapshot) { onCompanySnapshot(snapshot); },
        [](const BackendError &error) {
            qCDebug(lcCompany).noquote() << "Company colours watch ended:" << error.toString();
        });
}

void CompanyThemeProvider::onCompanySnapshot(const DocumentSnapshot &snapshot)
{
    if (!snapshot.exists())
        return;
    const QVariant stored = snapshot.data().value(kThemeField);
    // A theme of the wrong type reads as no company colours rather than as a broken look.
    if (stored.metaType().id() == QMetaType::QVariantMap)
        m_theme = CompanyTheme::fromMap(stored.toMap());
    else
        m_theme.reset();
    Q_EMIT changed();
}

QCoro::Task<void> CompanyThemeProvider::updateTheme(CompanyTheme theme)
{
    if (!m_companyId)
        co_return;
    // Unset colours travel as null, so the merge also overwrites colours stored earlier, while
    // other fields of the document stay.
    QVariantMap fields{{kThemeField, theme.toMap()}};
    co_await m_backend.documents().doc(companyPath(*m_companyId)).set(fields, SetOptions::merge());
}

QCoro::Task<void> CompanyThemeProvider::resetTheme()
{
    if (!m_companyId)
        co_return;
    QVariantMap fields{{kThemeField, FieldValue::deleteField()}};
    // Once the field is gone, the next snapshot yields an invalid variant and onCompanySnapshot
    // clears m_theme.
    co_await m_backend.documents().doc(companyPath(*m_companyId)).update(fields);
}

} // namespace tarvio
