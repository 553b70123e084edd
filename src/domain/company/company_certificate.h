#pragma once

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace tarvio {

// One certificate type of the company's catalogue, as stored in the `certificates` array of the
// company document.
struct CompanyCertificate {
    QString id;
    QString name;
    QString iconKey;
    QString colorHex = QStringLiteral("#2196F3");
    std::optional<int> validityYears;

    // Lenient: absent texts read as "", an absent colour as the standard blue, and a
    // validity that is neither a number nor a whole number written as text reads as none.
    static CompanyCertificate fromMap(const QVariantMap &map);
    QVariantMap toMap() const;

    bool operator==(const CompanyCertificate &other) const = default;
};

// A random identifier for a new certificate type, so that two administrators adding types at
// the same moment never get the same one.
QString newCertificateId();

// One change of the catalogue. It is applied to the array as stored when it is written, so that
// changes made meanwhile by somebody else stay.
struct CertificateChange {
    enum class Kind { Upsert, Remove };
    Kind kind = Kind::Upsert;
    // Upsert: the type to store; it replaces the stored entry with its id in place, or goes to
    // the end. Remove: only its id counts, and every entry with that id goes.
    CompanyCertificate certificate;

    static CertificateChange upsert(const CompanyCertificate &certificate) { return {Kind::Upsert, certificate}; }
    static CertificateChange remove(const QString &id)
    {
        CertificateChange change{Kind::Remove, {}};
        change.certificate.id = id;
        return change;
    }

    // Entries of other ids are kept exactly as stored, unreadable ones included. `changed`
    // tells whether the result differs from `stored` in its entries.
    QVariantList applyTo(const QVariantList &stored, bool *changed = nullptr) const;
    QList<CompanyCertificate> applyTo(QList<CompanyCertificate> list) const;
};

} // namespace tarvio
