#pragma once

#include "backend/documents.h"
#include "domain/company/company_theme.h"

#include <QObject>

#include <QCoroTask>
#include <optional>

namespace tarvio {

class Backend;
struct User;

// The company's own colours, followed live from the signed-in user's company document and laid
// over the application themes by the window. None until the company sets some.
class CompanyThemeProvider : public QObject {
    Q_OBJECT
public:
    explicit CompanyThemeProvider(Backend &backend, QObject *parent = nullptr);

    std::optional<CompanyTheme> theme() const { return m_theme; }
    bool hasTheme() const { return m_theme.has_value(); }
    std::optional<QString> companyId() const { return m_companyId; }

    // Both do nothing without a known company and pass backend failures on; the shown colours
    // change only through the live watch.
    QCoro::Task<void> updateTheme(CompanyTheme theme);
    // Fails when the company document does not exist.
    QCoro::Task<void> resetTheme();

Q_SIGNALS:
    void changed();

private:
    void onAuthState(const std::optional<User> &user);
    QCoro::Task<void> watchCompanyOf(quint64 generation);
    void onCompanySnapshot(const DocumentSnapshot &snapshot);
    void forget();

    Backend &m_backend;
    std::optional<QString> m_uid;
    std::optional<QString> m_companyId;
    std::optional<CompanyTheme> m_theme;
    Subscription m_companyWatch;
    quint64 m_generation = 0;
};

} // namespace tarvio
