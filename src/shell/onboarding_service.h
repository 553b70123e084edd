#pragma once

#include "shell/onboarding_tours.h"

#include "backend/accounts.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantMap>

class QWidget;

namespace tarvio {

class Backend;
class Documents;

// Decides when the guided tours appear and remembers, in the signed-in user's users document,
// which ones the user has already seen, so that each shows at most once per user on any
// computer. One instance serves the whole program run; what it remembers belongs to the user
// signed in now and is forgotten when someone else signs in.
class OnboardingService : public QObject {
    Q_OBJECT
public:
    explicit OnboardingService(Backend &backend, QObject *parent = nullptr);

    // Shows the page's tour over the window holding `view` when the user has not seen it yet.
    // Pages call it once after their first frame without awaiting it; read and write failures
    // end the task.
    QCoro::Task<void> maybeShowPageTour(QWidget *view, OnboardingPage page);
    QCoro::Task<void> maybeShowUserIntroTour(QWidget *view);
    QCoro::Task<void> maybeShowCompanyAdminTour(QWidget *view);
    // Forgets every tour the user has seen, then replays the company administration tour and
    // the user introduction tour. Failures of the write reach the caller.
    QCoro::Task<void> restartAllTours(QWidget *view);

    bool isTourShowing() const { return m_showingTour != 0; }

    // The keys of the tours `userData` records as seen: the texts of "onboardingFlags" and the
    // dotted paths of the leaves set to true in the older "onboarding" map.
    static QSet<QString> completedKeys(const QVariantMap &userData);

private:
    QCoro::Task<void> runTour(QWidget *view, QString key, QList<OnboardingStep> steps);
    QCoro::Task<void> showSteps(QPointer<QWidget> view, QList<OnboardingStep> steps);
    void followUser(const std::optional<User> &user);
    void closeShownStep();
    std::optional<QString> signedInUid() const;

    QPointer<Accounts> m_accounts;
    QPointer<Documents> m_documents;
    QString m_uid;
    quint64 m_userGeneration = 0;
    quint64 m_lastTour = 0;
    quint64 m_showingTour = 0; // the tour on screen, 0 when none
    QPointer<QWidget> m_tourWindow;
    QSet<QString> m_handled;
};

} // namespace tarvio
