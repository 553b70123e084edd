#pragma once

#include "domain/studio/studio_mapping_service.h"

#include <QObject>

namespace tarvio {

class Backend;

// The mapping page's decisions without widgets: the Company ID prefill, the watch of one
// studio's mapping for one company (each delivered state replaces the page's rows), the rows
// turned into the mapping to save, and the save with its messages. The rows themselves, with
// whatever the user typed, belong to the page.
class StudioMappingState : public QObject {
    Q_OBJECT
public:
    enum class Watch { None, Waiting, Failed, Delivered };

    explicit StudioMappingState(Backend &backend, QObject *parent = nullptr);

    QCoro::Task<QString> loadCompanyId();

    // Trimmed, blank rows and rows with either code blank left out; a repeated internal code
    // keeps its first place with the later row's software code.
    static QList<MappingEntry> mappingOf(const QList<MappingEntry> &rows);

    // Where each row goes once a new state of the document arrives while the user is at work:
    // the rows the user has not touched give way to the stored entries, in the stored order;
    // a touched row stays as typed, in the place of the stored entry of its internal code when
    // there is one, else after the stored ones (a new code, a half-filled row).
    struct Slot {
        // The index of the touched row kept here, or -1 for a row of `entry`.
        qsizetype keptRow = -1;
        MappingEntry entry;
    };
    struct Row {
        MappingEntry entry;
        bool touched = false;
    };
    static QList<Slot> rowsAfterDelivery(const QList<Row> &rows, const QList<MappingEntry> &stored);

    static inline const QString kSaved = QStringLiteral("Mapping salvato");
    static inline const QString kChangedElsewhere =
        QStringLiteral("Il mapping è stato modificato da un altro utente: le righe che stai modificando sono rimaste "
                       "come le hai scritte, le altre mostrano i codici salvati.");

    // Replaces the watch; answers the message to show instead, when the ids cannot be used.
    std::optional<QString> startWatch(const QString &studioId, const QString &companyId);
    Watch watch() const { return m_watch; }
    QString watchError() const { return u"Errore: " + m_error; }
    // The pair being watched, as trimmed when it was loaded.
    std::pair<QString, QString> loadedPair() const { return m_loaded; }
    // Whether saving to these ids would write to another pair than the one loaded.
    bool savesElsewhere(const QString &studioId, const QString &companyId) const;

    // The message the page shows: the missing ids, no complete row, saved, or the failure.
    QCoro::Task<QString> save(QString studioId, QString companyId, QList<MappingEntry> rows);

Q_SIGNALS:
    void watchChanged();
    // A new state of the watched document: the rows to show, in the stored map's order.
    void mappingDelivered(const QList<MappingEntry> &entries);

private:
    Backend &m_backend;
    StudioMappingService m_service;
    Subscription m_subscription;
    Watch m_watch = Watch::None;
    QString m_error;
    std::pair<QString, QString> m_loaded;
};

} // namespace tarvio
