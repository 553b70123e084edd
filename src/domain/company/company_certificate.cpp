/*
 * Converts certificate types between stored maps and CompanyCertificate values, and applies one
 * CertificateChange to a whole list. Reading goes through textOf() and validityOf(), which turn
 * odd values into defaults instead of failing. A change can run on the raw stored array, where
 * idOf() finds the matching entries and the rest pass through undecoded, or on a list that is
 * already decoded.
 */
#include "domain/company/company_certificate.h"

#include <QUuid>

#include <cmath>
#include <limits>

namespace tarvio {

namespace {

QString textOf(const QVariantMap &map, const QString &key, const QString &fallback = {})
{
    const QVariant value = map.value(key);
    return value.isValid() && !value.isNull() ? value.toString() : fallback;
}

// An entry that is no map gives an empty id, so a change that carries a real id passes it by.
QString idOf(const QVariant &entry)
{
    const int type = entry.metaType().id();
    if (type == QMetaType::QVariantMap)
        return entry.toMap().value(QStringLiteral("id")).toString();
    if (type == QMetaType::QVariantHash)
        return entry.toHash().value(QStringLiteral("id")).toString();
    return {};
}

bool isWholeNumberType(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

std::optional<int> clampedInt(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double whole = std::trunc(value);
    if (whole > std::numeric_limits<int>::max() || whole < std::numeric_limits<int>::min())
        return std::nullopt;
    return int(whole);
}

std::optional<int> validityOf(const QVariant &value)
{
    if (isWholeNumberType(value))
        return clampedInt(double(value.toLongLong()));
    if (value.metaType().id() == QMetaType::Double || value.metaType().id() == QMetaType::Float)
        return clampedInt(value.toDouble());
    if (value.metaType().id() == QMetaType::QString) {
        bool ok = false;
        // " 5 " reads as 5; "2.5" fails toInt() and ends as none.
        const int parsed = value.toString().trimmed().toInt(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

} // namespace

CompanyCertificate CompanyCertificate::fromMap(const QVariantMap &map)
{
    CompanyCertificate certificate;
    certificate.id = textOf(map, QStringLiteral("id"));
    certificate.name = textOf(map, QStringLiteral("name"));
    certificate.iconKey = textOf(map, QStringLiteral("iconKey"));
    certificate.colorHex = textOf(map, QStringLiteral("colorHex"), QStringLiteral("#2196F3"));
    certificate.validityYears = validityOf(map.value(QStringLiteral("validityYears")));
    return certificate;
}

QVariantMap CompanyCertificate::toMap() const
{
    // Without a validity the key is still written, with an empty value that validityOf() reads
    // back as none.
    return QVariantMap{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("iconKey"), iconKey},
        {QStringLiteral("colorHex"), colorHex},
        {QStringLiteral("validityYears"),
         validityYears ? QVariant(qint64(*validityYears)) : QVariant()},
    };
}

QString newCertificateId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QVariantList CertificateChange::applyTo(const QVariantList &stored, bool *changed) const
{
    QVariantList result;
    bool replaced = false;
    bool differs = false;
    for (const QVariant &entry : stored) {
        // Upsert also drops later duplicates: stored a, b, a with a change for a becomes the new
        // a, then b.
        if (idOf(entry) != certificate.id) {
            result << entry;
        } else if (kind == Kind::Upsert && !replaced) {
            result << certificate.toMap();
            replaced = true;
            differs = true;
        } else {
            differs = true;
        }
    }
    if (kind == Kind::Upsert && !replaced) {
        result << certificate.toMap();
        differs = true;
    }
    // Removing an id that is not stored leaves this false.
    if (changed)
        *changed = differs;
    return result;
}

QList<CompanyCertificate> CertificateChange::applyTo(QList<CompanyCertificate> list) const
{
    const QString &id = certificate.id;
    if (kind == Kind::Remove) {
        list.removeIf([&id](const CompanyCertificate &type) { return type.id == id; });
        return list;
    }
    // The first match is replaced where it stands, so the order of the list is kept.
    for (CompanyCertificate &existing : list) {
        if (existing.id == id) {
            existing = certificate;
            return list;
        }
    }
    list << certificate;
    return list;
}

} // namespace tarvio
