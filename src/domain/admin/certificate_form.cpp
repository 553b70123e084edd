/*
 * Holds the state of the certificate editor and judges what was typed. The id, icon and colour
 * live in the form, filled by startEdit() and put back by reset(); name and validity stay with the
 * caller and reach check() as text. That check stops at the first problem, and an empty message is
 * what marks success.
 */
#include "domain/admin/certificate_form.h"

#include <algorithm>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace certificate_form {

ValidityInput parseValidity(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {true, std::nullopt};
    // Only digits: "+3", "3.0" or "1e2" are not what the field asks for.
    const bool digitsOnly = std::all_of(trimmed.cbegin(), trimmed.cend(),
                                        [](QChar c) { return c >= u'0' && c <= u'9'; });
    // Stays false for digits too large for an int, such as "99999999999"; "0" converts but fails
    // the lower limit.
    bool ok = false;
    const int years = digitsOnly ? trimmed.toInt(&ok) : 0;
    if (!ok || years < 1)
        return {};
    return {true, years};
}

const QList<QRgb> &palette()
{
    static const QList<QRgb> colors{
        0xFFF44336, 0xFF1E88E5, 0xFF3949AB, 0xFF6D4C41, 0xFF2E7D32, 0xFF6A1B9A, 0xFFF4511E,
        0xFF00838F, 0xFFD81B60, 0xFF8E24AA, 0xFF546E7A, 0xFFFB8C00, 0xFF43A047, 0xFF00ACC1,
        0xFFEF5350, 0xFF5E35B1, 0xFF00796B, 0xFF512DA8, 0xFF616161,
    };
    return colors;
}

QList<QRgb> swatches(QRgb chosen)
{
    QList<QRgb> result;
    // The whole value is compared, alpha included. 0xFF2196F3 is not in the palette and gives
    // twenty swatches, 0xFF1E88E5 gives nineteen.
    if (!palette().contains(chosen))
        result << chosen;
    result << palette();
    return result;
}

} // namespace certificate_form

void CertificateForm::startEdit(const CompanyCertificate &certificate)
{
    m_editingId = certificate.id;
    m_iconKey = certificate.iconKey;
    m_colorHex = certificate.colorHex;
}

void CertificateForm::reset()
{
    // Without an id the form counts as adding, not editing.
    m_editingId.reset();
    m_iconKey.reset();
    m_colorHex = QString::fromLatin1(certificate_form::kDefaultColor);
}

namespace {

CertificateForm::Check refused(const QString &message)
{
    CertificateForm::Check check;
    check.message = message;
    return check;
}

} // namespace

CertificateForm::Check CertificateForm::check(const QString &nameText, const QString &validityText) const
{
    const QString name = nameText.trimmed();
    if (name.isEmpty())
        return refused(u"Inserisci il nome dell'attestato."_s);
    // setIconKey() takes any text, so a key of blanks is treated here as no icon.
    if (!m_iconKey || m_iconKey->trimmed().isEmpty())
        return refused(u"Seleziona un'icona per l'attestato."_s);
    const certificate_form::ValidityInput validity = certificate_form::parseValidity(validityText);
    if (!validity.valid)
        return refused(u"Inserisci un numero di anni valido (maggiore di zero)."_s);
    // The name goes out trimmed, and the years are empty when the validity was left blank.
    return {QString(), name, validity.years};
}

} // namespace tarvio
