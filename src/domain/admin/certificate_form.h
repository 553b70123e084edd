#pragma once

#include "domain/company/company_certificate.h"

#include <QList>
#include <QRgb>
#include <QString>

#include <optional>

namespace tarvio {

namespace certificate_form {

inline constexpr auto kDefaultColor = "#2196F3";

// What the validity field holds: blank is a type without expiry; otherwise a whole number of at
// least 1, written in decimal digits (blanks around allowed).
struct ValidityInput {
    bool valid = false;
    std::optional<int> years;
};
ValidityInput parseValidity(const QString &text);

// The nineteen opaque colours offered for a certificate's icon, in their fixed order.
const QList<QRgb> &palette();
// The swatches of the colour dialog: `chosen` first when it is none of the palette's, then the
// palette, so that the chosen colour always appears exactly once.
QList<QRgb> swatches(QRgb chosen);

} // namespace certificate_form

// The editor's form: the type being edited (none while adding) and the values typed or chosen.
class CertificateForm {
public:
    // What a valid form saves; `message` tells what is missing otherwise.
    struct Check {
        QString message;
        QString name;
        std::optional<int> validityYears;
        bool isValid() const { return message.isEmpty(); }
    };

    void startEdit(const CompanyCertificate &certificate);
    void reset();

    bool isEditing() const { return m_editingId.has_value(); }
    std::optional<QString> editingId() const { return m_editingId; }
    std::optional<QString> iconKey() const { return m_iconKey; }
    QString colorHex() const { return m_colorHex; }
    void setIconKey(const QString &key) { m_iconKey = key; }
    void setColorHex(const QString &hex) { m_colorHex = hex; }

    // In the order the user is told: the name, the icon, then the validity.
    Check check(const QString &nameText, const QString &validityText) const;

private:
    std::optional<QString> m_editingId;
    std::optional<QString> m_iconKey;
    QString m_colorHex = QString::fromLatin1(certificate_form::kDefaultColor);
};

} // namespace tarvio
