#pragma once

#include "backend/documents.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <QCoroTask>
#include <functional>
#include <optional>

namespace tarvio {

class Backend;

// One stored feature_flags/{companyId} document as every reader sees it: flags and notifyUsers
// normalised, updatedAt as stored (invalid when absent).
struct CompanyFlags {
    QMap<QString, bool> flags;
    bool notifyUsers = false;
    QVariant updatedAt;
};

// One row of the super administrator's company list.
struct CompanyFeatureFlags {
    QString companyId;
    QString companyName;
    qint64 userCount = 0;

    friend bool operator==(const CompanyFeatureFlags &, const CompanyFeatureFlags &) = default;
};

class CompaniesWithCountsWatch;

// Reads, follows and writes the per-company feature switches, and lists the companies with their
// number of users for the super administrator.
class FeatureFlagsService {
public:
    explicit FeatureFlagsService(Backend &backend);

    // The sixteen known keys, in their fixed order.
    static const QStringList &featureKeys();
    static QMap<QString, bool> defaultFlags();
    // Defaults, overlaid with every boolean entry of a stored map (unknown keys included); a
    // stored "sampleProducts" stands in for a missing or null "rappresentanza".
    static QMap<QString, bool> normalizeFlags(const QVariant &stored);
    static bool normalizeNotifyUsers(const QVariant &stored);
    // A missing document (empty data) gives the defaults.
    static CompanyFlags fromData(const QVariantMap &data);

    [[nodiscard]] Subscription watchCompanyFlags(QObject *context, const QString &companyId,
                                   std::function<void(const CompanyFlags &)> onEvent,
                                   SnapshotErrorHandler onError = {}) const;
    // Read failures are passed on.
    QCoro::Task<CompanyFlags> fetchCompanyFlags(QString companyId) const;
    // Merges, so a stored key missing from `flags` stays stored. Failures are passed on.
    QCoro::Task<void> updateFlags(QString companyId, QMap<QString, bool> flags, bool notifyUsers) const;
    // Recomputes the rows on every snapshot of the companies, one company after the other and one
    // snapshot after the other; a snapshot overtaken by a newer one before its counts are done
    // is dropped, so the rows delivered always follow the companies' order of change. A failed
    // read turns that snapshot into `onError`. Delivery stops
    // when the returned object or `context` is destroyed; the object belongs to `context`.
    CompaniesWithCountsWatch *watchCompaniesWithCounts(
        QObject *context, std::function<void(const QList<CompanyFeatureFlags> &)> onRows,
        SnapshotErrorHandler onError = {}) const;

private:
    Backend &m_backend;
};

// The live company list: stops when deleted.
class CompaniesWithCountsWatch : public QObject {
    Q_OBJECT
public:
    CompaniesWithCountsWatch(Backend &backend, QObject *context,
                             std::function<void(const QList<CompanyFeatureFlags> &)> onRows,
                             SnapshotErrorHandler onError);
    ~CompaniesWithCountsWatch() override;

private:
    void enqueue(const QuerySnapshot &snapshot);
    void fail(const BackendError &error);
    QCoro::Task<void> drain();
    QCoro::Task<QList<CompanyFeatureFlags>> rowsOf(QList<DocumentSnapshot> companies);

    Backend &m_backend;
    std::function<void(const QList<CompanyFeatureFlags> &)> m_onRows;
    SnapshotErrorHandler m_onError;
    Subscription m_subscription;
    std::optional<QList<DocumentSnapshot>> m_pending;
    quint64 m_generation = 0;
    bool m_draining = false;
};

} // namespace tarvio
