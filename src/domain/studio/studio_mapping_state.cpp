/*
 * Watches, reconciles and saves the code mapping of one studio and company while the user may be
 * editing its rows. startWatch() listens to the document and emits each readable version;
 * rowsAfterDelivery() works out how such a version combines with rows already touched. save()
 * cleans the rows through mappingOf() and replaces the stored map. m_loaded holds the watched pair
 * of ids, which savesElsewhere() compares with the fields.
 */
#include "domain/studio/studio_mapping_state.h"

#include <QHash>
#include <QSet>

#include "backend/backend.h"
#include "domain/company/auth_service.h"
#include "domain/company/user_message.h"
#include "domain/studio/studio_ids.h"

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

const QString kMissingIds = u"Inserisci Studio ID e Company ID"_s;

// Expects trimmed ids. A blank one gets the shared message before firstProblem() could name just
// one field.
std::optional<QString> idsProblem(const QString &studioId, const QString &companyId)
{
    if (studioId.isEmpty() || companyId.isEmpty())
        return kMissingIds;
    return studio_ids::firstProblem({{studioId, u"Studio ID"_s}, {companyId, u"Company ID"_s}});
}

} // namespace

StudioMappingState::StudioMappingState(Backend &backend, QObject *parent)
    : QObject(parent), m_backend(backend), m_service(backend.documents())
{
}

QCoro::Task<QString> StudioMappingState::loadCompanyId()
{
    const AuthService auth(m_backend);
    const std::optional<QString> companyId = co_await auth.companyId();
    co_return companyId.value_or(QString());
}

// Rows with a blank code on either side are dropped, and a repeated internal code keeps its first
// position but takes the last value. The rows (" A ", "1"), ("B", ""), ("A", "2") give the single
// entry A with "2".
QList<MappingEntry> StudioMappingState::mappingOf(const QList<MappingEntry> &rows)
{
    QList<MappingEntry> mapping;
    for (const MappingEntry &row : rows) {
        const MappingEntry entry{row.internalCode.trimmed(), row.softwareCode.trimmed()};
        if (entry.internalCode.isEmpty() || entry.softwareCode.isEmpty())
            continue;
        const auto same = std::find_if(mapping.begin(), mapping.end(), [&](const MappingEntry &known) {
            return known.internalCode == entry.internalCode;
        });
        if (same != mapping.end())
            same->softwareCode = entry.softwareCode;
        else
            mapping.append(entry);
    }
    return mapping;
}

std::optional<QString> StudioMappingState::startWatch(const QString &studioText, const QString &companyText)
{
    const QString studioId = studioText.trimmed();
    const QString companyId = companyText.trimmed();
    // Refused ids return before anything is touched, so an earlier watch keeps its pair and state.
    if (const std::optional<QString> problem = idsProblem(studioId, companyId))
        return problem;
    // Set before listen(), so that Waiting cannot overwrite what a callback has already reported.
    m_loaded = {studioId, companyId};
    m_watch = Watch::Waiting;
    m_error.clear();
    m_subscription = m_service.mappingDoc(studioId, companyId)
                         .listen(
                             this,
                             [this](const DocumentSnapshot &snapshot) {
                                 // A document that cannot be read becomes a failed watch with its
                                 // message, just like an error from the listener itself.
                                 try {
                                     const QList<MappingEntry> entries = readMapping(snapshot);
                                     // The state changes first, so whoever handles
                                     // mappingDelivered already finds the watch Delivered.
                                     m_watch = Watch::Delivered;
                                     Q_EMIT watchChanged();
                                     Q_EMIT mappingDelivered(entries);
                                 } catch (const std::exception &error) {
                                     m_watch = Watch::Failed;
                                     m_error = userMessage(error);
                                     Q_EMIT watchChanged();
                                 }
                             },
                             [this](const BackendError &error) {
                                 m_watch = Watch::Failed;
                                 m_error = userMessage(error);
                                 Q_EMIT watchChanged();
                             });
    Q_EMIT watchChanged();
    return std::nullopt;
}

// A slot with an index keeps that row as the user left it; -1 brings in a stored entry. Take rows
// 0 "A" untouched, 1 "B" touched and 2 blank but touched, with A, B and C stored. The result is
// stored A, row 1, stored C, row 2. Untouched rows are not carried over, as the stored entries
// take their place.
QList<StudioMappingState::Slot> StudioMappingState::rowsAfterDelivery(const QList<Row> &rows,
                                                                      const QList<MappingEntry> &stored)
{
    QHash<QString, qsizetype> touchedByCode;
    for (qsizetype index = 0; index < rows.size(); ++index) {
        const QString code = rows.at(index).entry.internalCode.trimmed();
        // The first touched row with a code claims it. Later touched rows with the same code are
        // not lost: the last loop appends them.
        if (rows.at(index).touched && !code.isEmpty() && !touchedByCode.contains(code))
            touchedByCode.insert(code, index);
    }
    QList<Slot> order;
    QSet<qsizetype> placed;
    for (const MappingEntry &entry : stored) {
        const auto touched = touchedByCode.constFind(entry.internalCode.trimmed());
        // A touched row takes the stored entry's place in the order, and only once, even if two
        // stored codes are equal after trimming.
        if (touched != touchedByCode.cend() && !placed.contains(*touched)) {
            order.append(Slot{*touched, {}});
            placed.insert(*touched);
        } else if (touched == touchedByCode.cend()) {
            order.append(Slot{-1, entry});
        }
    }
    // What remains are touched rows with a new, blank or repeated code; they follow the stored
    // ones in their own order.
    for (qsizetype index = 0; index < rows.size(); ++index) {
        if (rows.at(index).touched && !placed.contains(index))
            order.append(Slot{index, {}});
    }
    return order;
}

bool StudioMappingState::savesElsewhere(const QString &studioId, const QString &companyId) const
{
    // m_loaded holds trimmed ids, so the field texts are trimmed too; otherwise a trailing space
    // would look like another pair. Without a watch the answer is false.
    return m_watch != Watch::None && m_loaded != std::pair(studioId.trimmed(), companyId.trimmed());
}

QCoro::Task<QString> StudioMappingState::save(QString studioText, QString companyText, QList<MappingEntry> rows)
{
    const QString studioId = studioText.trimmed();
    const QString companyId = companyText.trimmed();
    if (const std::optional<QString> problem = idsProblem(studioId, companyId))
        co_return *problem;
    const QList<MappingEntry> mapping = mappingOf(rows);
    // Half-filled rows are already gone here, so they do not count as a mapping. Since
    // saveMapping() replaces the whole map, this also keeps a save from emptying the stored one.
    if (mapping.isEmpty())
        co_return u"Aggiungi almeno una causale."_s;
    try {
        QCoro::Task<void> saving = m_service.saveMapping(companyId, mapping, studioId);
        co_await std::move(saving);
    } catch (const std::exception &error) {
        co_return u"Errore salvataggio: "_s + userMessage(error);
    }
    co_return kSaved;
}

} // namespace tarvio
