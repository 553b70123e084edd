/*
 * Declares a holder for one optional logo address, filled by an asynchronous load and read
 * synchronously; changed() tells listeners when to read it again.
 */
#pragma once

#include <QObject>

#include <QCoroTask>
#include <optional>

namespace tarvio {

class Backend;

// The address of the signed-in user's company logo.
class CompanyLogoProvider : public QObject {
    Q_OBJECT
public:
    explicit CompanyLogoProvider(Backend &backend, QObject *parent = nullptr);

    std::optional<QString> logoUrl() const { return m_logoUrl; }
    QCoro::Task<void> loadCompanyLogo();

Q_SIGNALS:
    void changed();

private:
    Backend &m_backend;
    std::optional<QString> m_logoUrl;
    quint64 m_generation = 0;
};

} // namespace tarvio
