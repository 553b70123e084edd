#pragma once

#include "protocol/timestamp.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace tarvio {

class DocumentSnapshot;

// The three permissions a company gives a studio; a permission holds only when it is stored as
// the boolean true.
struct StudioPermissions {
    bool viewTimesheets = true;
    bool exportData = true;
    bool manageTemplates = false;

    static StudioPermissions fromValue(const QVariant &stored);
    QVariantMap toMap() const;
    // "view=sì, export=no, template=no"
    QString summary() const;
};

// companies/{companyId}/studioLinks/{studioId}: a studio the company works with.
struct StudioLink {
    // The stored studioId, else the document id.
    QString studioId;
    std::optional<QString> studioName;
    StudioPermissions permissions;

    static StudioLink fromSnapshot(const DocumentSnapshot &snapshot);
    // The name, or "-".
    QString title() const;
    // "Studio ID: …" and "Permessi: …" on two lines.
    QString subtitle() const;
};

// studios/{studioId}/members/{memberId}: one person of the studio's team.
struct StudioMember {
    QString documentId;
    // Trimmed; "" when missing.
    QString uid;
    QString email;
    // As stored, trimmed: "owner", "collaborator" or anything older documents hold.
    QString role;

    static StudioMember fromSnapshot(const DocumentSnapshot &snapshot);
    // The e-mail, else the uid.
    QString title() const;
    // "Ruolo: " and the role's name ("Owner / Admin", "Collaboratore"), another stored role as
    // it is, or "-".
    QString subtitle() const;
    // The id the member dialog starts with: the uid, else the document id.
    QString dialogMemberId() const;
};

// exportTemplates/{templateId}: how a payroll software's file is laid out. Without a studio the
// template is global, offered to every studio and changed by none.
struct ExportTemplate {
    QString id;
    // Stored values trimmed; "" when missing.
    QString name;
    QString software;
    QString format;
    QString delimiter;
    std::optional<QString> studioId;

    static ExportTemplate fromSnapshot(const DocumentSnapshot &snapshot);
    bool isEditableFor(const QString &userStudioId) const;
    // Shown to the studio: global templates and its own (only global ones for an empty id).
    bool isVisibleTo(const QString &userStudioId) const;
    // The name, or "Template".
    QString title() const;
    // "Software: csv • Formato: csv" and " • Delimiter: ;" when there is one.
    QString subtitle() const;
};

// The choices of the template dialog and the export page: label and stored value.
struct StudioChoice {
    QString label;
    QString value;
};
const QList<StudioChoice> &softwareChoices();
const QList<StudioChoice> &templateFormatChoices();

// studios/{studioId}/exportLogs/{logId}: one export the back end made.
struct ExportLog {
    QString id;
    // Missing values read "-"; the file path reads "" when missing.
    QString period;
    QString companyId;
    QString format;
    QString filePath;
    std::optional<Timestamp> createdAt;
    // The studio whose log holds the record, read from where it is stored.
    QString studioId;

    static ExportLog fromSnapshot(const DocumentSnapshot &snapshot);
    // "Azienda: A • Periodo: 2025-03"
    QString title() const;
    // "Formato: …", "Percorso: …" and "Creato: …" on three lines.
    QString subtitle() const;
    // Local time to the second, as 2025-03-01 14:05:09; "-" without a time.
    static QString createdText(const std::optional<Timestamp> &createdAt);
};

// The name of a studio role as the pages show it: "Owner / Admin" for "owner", "Collaboratore"
// for "collaborator", any other stored value as it is.
QString studioRoleLabel(const QString &role);

// One entry of a studio's code mapping for a company.
struct MappingEntry {
    QString internalCode;
    QString softwareCode;

    friend bool operator==(const MappingEntry &, const MappingEntry &) = default;
};

// studios/{studioId}/mappings/{companyId}: the `mapping` map, in the map's order, values
// trimmed and a null value read as "". No document, no field or a field that is not a map reads
// as empty. Throws BackendError(InvalidArgument) for a value that is not text.
QList<MappingEntry> readMapping(const DocumentSnapshot &snapshot);

} // namespace tarvio

Q_DECLARE_METATYPE(tarvio::StudioLink)
Q_DECLARE_METATYPE(tarvio::StudioMember)
Q_DECLARE_METATYPE(tarvio::ExportTemplate)
Q_DECLARE_METATYPE(tarvio::ExportLog)
