#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>
#include <optional>

namespace tarvio {

class Backend;

// The two administrator tests of the settings page (company administrator, super
// administrator), asked once for each signed-in user: when the holder is made and when another
// user signs in or out. A failed test counts as no, until the tests are asked again when the
// server comes back after an outage.
class AdminTests : public QObject {
    Q_OBJECT
public:
    enum class Answer { Pending, Yes, No };

    explicit AdminTests(Backend &backend, QObject *parent = nullptr);

    Answer companyAdmin() const { return m_companyAdmin; }
    Answer superAdmin() const { return m_superAdmin; }
    bool isCompanyAdmin() const { return m_companyAdmin == Answer::Yes; }
    bool isSuperAdmin() const { return m_superAdmin == Answer::Yes; }

Q_SIGNALS:
    void changed();

private:
    void followUser(const std::optional<QString> &uid);
    QCoro::Task<void> ask(quint64 round);

    Backend &m_backend;
    std::optional<std::optional<QString>> m_uid;
    quint64 m_round = 0;
    Answer m_companyAdmin = Answer::Pending;
    Answer m_superAdmin = Answer::Pending;
};

} // namespace tarvio
