/*
 * Reads the logo address from the signed-in user's company document and announces it through
 * changed(). Any auth change drops the address and raises the generation, so a load begun earlier
 * can't bring back the former user's logo.
 */
#include "company_logo_provider.h"

#include "auth_service.h"
#include "backend/backend.h"

#include <QDebug>
#include <QPointer>

namespace tarvio {

CompanyLogoProvider::CompanyLogoProvider(Backend &backend, QObject *parent)
    : QObject(parent), m_backend(backend)
{
    m_backend.accounts().onAuthStateChanged(this, [this](const std::optional<User> &) {
        ++m_generation;
        m_logoUrl.reset();
        Q_EMIT changed();
    });
}

QCoro::Task<void> CompanyLogoProvider::loadCompanyLogo()
{
    QPointer<CompanyLogoProvider> self(this);
    const quint64 generation = m_generation;
    try {
        const std::optional<QString> companyId = co_await AuthService(m_backend).companyId();
        // Without a company the load ends silently, with no signal.
        if (!self || generation != m_generation || !companyId)
            co_return;
        const DocumentSnapshot snapshot =
            co_await m_backend.documents().doc(QStringLiteral("companies/") + *companyId).get();
        if (!self || generation != m_generation)
            co_return;
        const QVariant url = snapshot.data().value(QStringLiteral("logoUrl"));
        // Missing, empty or non-text values all count as no logo.
        if (url.metaType().id() == QMetaType::QString && !url.toString().isEmpty())
            m_logoUrl = url.toString();
        else
            m_logoUrl.reset();
        Q_EMIT changed();
    } catch (const std::exception &error) {
        // A failed load keeps the address held before.
        qDebug().noquote() << "Error loading company logo:" << error.what();
    }
}

} // namespace tarvio
