#pragma once

#include "backend/documents.h"
#include "domain/company/user_message.h"
#include "domain/studio/logging.h"

#include <QList>
#include <functional>

namespace tarvio {

// The live records of one query of a studio page: waiting for the first result, failed with
// its error text, or holding the records in the query's order. A document that cannot be read
// is skipped with a debug line.
template<class Record>
class StudioRecordList {
public:
    enum class Status { Idle, Waiting, Failed, Ready };

    void listen(const Query &query, QObject *context, std::function<void()> changed)
    {
        m_records.clear();
        m_error.clear();
        m_status = Status::Waiting;
        m_subscription = query.listen(
            context,
            [this, changed](const QuerySnapshot &snapshot) {
                m_records.clear();
                for (const DocumentSnapshot &document : snapshot.docs()) {
                    try {
                        m_records.append(Record::fromSnapshot(document));
                    } catch (const std::exception &error) {
                        qCDebug(lcStudio) << "skipped" << document.path() << userMessage(error);
                    }
                }
                m_status = Status::Ready;
                changed();
            },
            [this, changed](const BackendError &error) {
                m_status = Status::Failed;
                m_error = userMessage(error);
                changed();
            });
    }
    void stop()
    {
        m_subscription.remove();
        m_records.clear();
        m_status = Status::Idle;
    }

    Status status() const { return m_status; }
    const QList<Record> &records() const { return m_records; }
    const QString &error() const { return m_error; }

private:
    Subscription m_subscription;
    QList<Record> m_records;
    QString m_error;
    Status m_status = Status::Idle;
};

} // namespace tarvio
