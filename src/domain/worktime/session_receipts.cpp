#include "domain/worktime/session_receipts.h"

#include "backend/backend.h"
#include "domain/company/auth_service.h"
#include "domain/company/collection_names.h"
#include "domain/company/company_requirements.h"
#include "domain/company/jpeg_image.h"
#include "protocol/field_value.h"

#include <QDateTime>

namespace tarvio {

namespace {

constexpr int kReceiptQuality = 85;
constexpr int kMaxFileNameLength = 100;

// An object path segment that came from the backend must stay one segment.
void requirePathSegment(const QString &segment)
{
    if (segment.isEmpty() || segment.contains(u'/') || segment == u"." || segment == u"..")
        throw ReceiptError(QStringLiteral("Identificativo non valido: ") + segment);
}

} // namespace

QString sanitizedReceiptFileName(const QString &fileName)
{
    QString safe;
    safe.reserve(fileName.size());
    for (const QChar character : fileName) {
        const bool asciiLetterOrDigit = character.unicode() < 128 && character.isLetterOrNumber();
        const bool kept = asciiLetterOrDigit || character == u'.' || character == u'-' || character == u'_';
        safe.append(kept ? character : u'_');
    }
    if (safe.size() <= kMaxFileNameLength)
        return safe;
    // Too long: the end of the base name goes, the extension stays so the type still shows.
    const qsizetype dot = safe.lastIndexOf(u'.');
    const QString extension = dot > 0 && safe.size() - dot <= 10 ? safe.mid(dot) : QString();
    return safe.left(kMaxFileNameLength - extension.size()) + extension;
}

QCoro::Task<QString> SessionReceipts::uploadCompany(WorkSession session) const
{
    Backend &backend = *m_backend;
    const std::optional<User> user = backend.accounts().currentUser();
    if (!user || user->uid != session.userId || !session.canUploadReceipts())
        throw ReceiptError(QStringLiteral("Caricamento non disponibile per questa sessione."));
    const std::optional<QString> reachable = co_await AuthService(backend).reachableCompanyId();
    const QString companyId = requireCompanyId(reachable);
    requirePathSegment(companyId);
    requirePathSegment(session.id);
    co_return QString(companyId);
}

QCoro::Task<QString> SessionReceipts::store(QString companyId, WorkSession session, PickedFile picked) const
{
    Backend &backend = *m_backend;
    requirePathSegment(companyId);
    requirePathSegment(session.id);
    const QString path = QStringLiteral("companies/") + companyId + QStringLiteral("/workSessions/") + session.id
                         + u'/' + QString::number(QDateTime::currentMSecsSinceEpoch()) + u'_'
                         + sanitizedReceiptFileName(picked.name);
    // Receipts are stored as JPEG of quality 85, whatever the picked picture was.
    const QByteArray receipt = storedJpeg(picked.bytes, kReceiptQuality);
    const QString link = co_await backend.files().put(path, receipt, QStringLiteral("image/jpeg"));
    QList<std::pair<FieldPath, QVariant>> fields{{FieldPath({QStringLiteral("carUsed")}), true}};
    // A known car use keeps its stored value to the microsecond: read back as a date-time it
    // would lose its last digits and no longer be the same instant.
    if (!session.carUsedAt)
        fields.append({FieldPath({QStringLiteral("carUsedAt")}), QVariant::fromValue(Timestamp::now())});
    fields.append({FieldPath({QStringLiteral("carReceiptUrls")}), FieldValue::arrayUnion({link})});
    fields.append({FieldPath({QStringLiteral("updatedAt")}), FieldValue::serverTimestamp()});
    co_await backend.documents().collection(collections::kWorkSessions).doc(session.id).update(fields);
    co_return QString(link);
}

} // namespace tarvio
