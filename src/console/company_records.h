#pragma once

#include "protocol/timestamp.h"
#include "protocol/write.h"

#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace tarvio {

// The documents that make a company usable by the program: the company itself with its time
// settings, its feature flags, its three default roles and the users documents of its staff.
// The console and the demo build them here so that both leave the same shapes behind.
class CompanyRecords {
public:
    enum class BuiltInRole { Admin, Manager, Employee };

    static const QString kTimezoneId;
    static constexpr int kTimezoneOffsetMinutes = 60;
    static const QString kCountryCode;

    // The nineteen permission keys, in the order the privileges editor lists them.
    static const QStringList &permissionKeys();
    // The sixteen feature flags with their defaults.
    static QVariantMap defaultFeatureFlags();

    // "admin", "manager", "dipendente": the value of users/{uid}.role.
    static QString roleName(BuiltInRole role);
    static std::optional<BuiltInRole> roleFromName(const QString &name);
    // The default roles have ids derived from the company, so that a new user's role document
    // is found without searching by display name (which an administrator may change).
    static QString defaultRoleId(const QString &companyId, BuiltInRole role);
    static QStringList defaultPermissions(BuiltInRole role);

    // `details` adds fields of the company details page (address, phone, ...).
    static Write company(const QString &companyId, const QString &name, const QVariantMap &details = {});
    static Write featureFlags(const QString &companyId);
    static QList<Write> defaultRoles(const QString &companyId);

    struct Person {
        QString uid;
        QString email;
        QString name;
        QString surname;
        Timestamp createdAt;
    };
    struct Membership {
        QString companyId;
        QString companyName;
        QString role;
        QString roleId;
        QStringList permissions;
        QStringList groups;
    };
    // The fields the server side owns; `profile` adds the person's own fields (phone, address,
    // licence, ...) and, when they are there, may mark the profile complete.
    static QVariantMap userDocument(const Person &person, const Membership &membership,
                                    const QVariantMap &profile = {});

    // First word as the name, the rest as the surname: how a full name typed on the command line
    // lands in the two fields the users document keeps.
    static std::pair<QString, QString> splitFullName(const QString &fullName);
    static QVariantList toList(const QStringList &texts);
};

} // namespace tarvio
