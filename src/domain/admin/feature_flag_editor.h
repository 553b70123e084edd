#pragma once

#include "domain/company/feature_flags_service.h"

#include <QList>
#include <QMap>
#include <QString>

#include <QCoroTask>

namespace tarvio {

class Backend;

// One switch of the flag editor.
struct FlagConfig {
    QString key;
    QString label;
    QString description;
};

// The picture beside a category's title, by what it shows; the page draws it.
enum class FlagCategoryIcon { Apartment, Chat, Inventory, Car, Insights, School };

// A titled group of switches with its icon.
struct FlagCategory {
    QString title;
    FlagCategoryIcon icon;
    QList<FlagConfig> flags;
};

// The six categories of the editor with their fifteen switches, in the order shown. The legacy
// "sampleProducts" key has no switch of its own.
const QList<FlagCategory> &flagCategories();

// Whether the signed-in user's verified token makes them a super administrator: the claim
// "isSuperAdmin" set to true, or the claimed role "super_admin" / "superadmin". The backend
// decides by the same claims, so the page never offers what it would refuse. A failure is no.
QCoro::Task<bool> hasSuperAdminClaim(Backend &backend);

// One company's flags while its editor is open: what was read, with the user's toggles. Every
// key read stays in the map and is written back, switches or not.
class FlagEditorState {
public:
    FlagEditorState(QString companyId, QString companyName, const CompanyFlags &read);

    const QString &companyId() const { return m_companyId; }
    const QString &companyName() const { return m_companyName; }
    const QMap<QString, bool> &flags() const { return m_flags; }
    bool notifyUsers() const { return m_notifyUsers; }
    bool isSaving() const { return m_saving; }
    // A key that was not read is off.
    bool isOn(const QString &key) const { return m_flags.value(key, false); }

    void setFlag(const QString &key, bool on) { m_flags.insert(key, on); }
    void setNotifyUsers(bool notify) { m_notifyUsers = notify; }
    void setSaving(bool saving) { m_saving = saving; }

private:
    QString m_companyId;
    QString m_companyName;
    QMap<QString, bool> m_flags;
    bool m_notifyUsers = false;
    bool m_saving = false;
};

} // namespace tarvio
