#pragma once

#include "backend/documents.h"
#include "domain/company/auth_service.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <optional>

namespace tarvio {

class Backend;

// The live documents of one collection that belong to the signed-in user's company. The company
// is asked for once when the holder is built and again whenever another user signs in; signing
// out drops the documents at once, so nothing of a previous company stays visible.
class CompanyCollectionHolder : public QObject {
    Q_OBJECT
public:
    struct Ordering {
        QString field;
        bool descending = false;
    };

    CompanyCollectionHolder(Backend &backend, QString collection,
                            std::optional<Ordering> ordering, QObject *parent = nullptr);
    ~CompanyCollectionHolder() override;

    bool isLoading() const { return m_isLoading; }
    // In the order of the last snapshot.
    QList<DocumentSnapshot> documents() const { return m_documents; }
    const QString &collection() const { return m_collection; }

Q_SIGNALS:
    void changed();

private:
    void start();
    QCoro::Task<void> watchCompany(quint64 generation);
    void listenTo(const QString &companyId);
    void takeSnapshot(const QuerySnapshot &snapshot);
    void takeStreamError(const BackendError &error);
    void followUser(const std::optional<User> &user);
    void stop();
    void finishLoading();

    Backend &m_backend;
    AuthService m_auth;
    QString m_collection;
    std::optional<Ordering> m_ordering;
    QList<DocumentSnapshot> m_documents;
    bool m_isLoading = true;
    Subscription m_subscription;
    std::optional<QString> m_userId;
    // A company answer that arrives after the user changed belongs to the previous user.
    quint64 m_generation = 0;
};

} // namespace tarvio
