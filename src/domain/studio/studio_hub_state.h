#pragma once

#include "domain/company/user_message.h"
#include "domain/studio/studio_link_service.h"
#include "domain/studio/studio_lists.h"

#include <QObject>
#include <QTimer>

namespace tarvio {

class Backend;

// The hub's decisions without widgets: the Company ID prefilled from the user's company, the
// company's links followed as that field changes (once it has been still for kDebounceMs, and
// only for an id that may be a document id), and the save and removal of a link with the
// page's messages. The links are served by an item model too.
class StudioHubState : public QObject {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 300;

    enum class LinksView { Hint, BadId, Waiting, Failed, Ready };

    explicit StudioHubState(Backend &backend, QObject *parent = nullptr);

    // The user's company id ("" without one).
    QCoro::Task<QString> loadCompanyId();

    // The Company ID field changed; the list follows after the pause.
    void setCompanyFilter(const QString &text);
    // The list follows `text` at once (the first prefill, tests).
    void applyCompanyFilter(const QString &text);
    QString listedCompanyId() const { return m_listedCompanyId; }
    LinksView linksView() const;
    // The grey hint, the id's problem or the query's error, as the card shows it.
    QString linksText() const;
    QList<StudioLink> links() const { return m_links->records(); }
    // One row per link of the listed company, with the roles of studio_list_roles.
    QAbstractItemModel &linksModel() const { return *m_linksModel; }

    QCoro::Task<Outcome> saveLink(QString companyId, QString studioId, QString studioName,
                                  StudioPermissions permissions);
    QCoro::Task<Outcome> removeLink(QString companyId, QString studioId);

Q_SIGNALS:
    void linksChanged();

private:
    Backend &m_backend;
    StudioLinkService m_service;
    CompanyLiveList<StudioLink> *m_links;
    LiveListModel<StudioLink> *m_linksModel;
    QTimer m_debounce;
    QString m_pendingFilter;
    QString m_listedCompanyId;
    QString m_idProblem;
};

} // namespace tarvio
