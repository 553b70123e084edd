/*
 * Runs guided tours step by step and records in the user's document which ones have been seen. The
 * public coroutines pick a key and its steps and go through runTour, which reads the document,
 * shows the steps and writes the key back. Two values guard the waits: m_showingTour marks the
 * tour on screen, and m_userGeneration changes with the signed-in user, so that work resumed after
 * an await can tell that it belongs to an earlier session. Objects are held through QPointer
 * because they may be gone when a wait ends.
 */
#include "shell/onboarding_service.h"

#include "ui/app_dialog.h"
#include "shell/onboarding_tour_dialog.h"

#include "backend/backend.h"
#include "protocol/value.h"

#include <QLabel>
#include <QScopeGuard>
#include <QWidget>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

const QString kFlags = u"onboardingFlags"_s;
const QString kLegacyFlags = u"onboarding"_s;

// Walks nested maps and records each true leaf by its dotted path: a map "a" holding b = true and
// c = false yields only "a.b". Values of other kinds are ignored.
void collectTrueLeaves(const QVariantMap &map, const QString &prefix, QSet<QString> &keys)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString path = prefix.isEmpty() ? it.key() : prefix + u'.' + it.key();
        const ValueKind kind = valueKind(it.value());
        if (kind == ValueKind::Map)
            collectTrueLeaves(it.value().toMap(), path, keys);
        else if (kind == ValueKind::Boolean && it.value().toBool())
            keys.insert(path);
    }
}

} // namespace

OnboardingService::OnboardingService(Backend &backend, QObject *parent)
    : QObject(parent)
    , m_accounts(&backend.accounts())
    , m_documents(&backend.documents())
{
    if (const std::optional<User> &user = m_accounts->currentUser())
        m_uid = user->uid;
    // The uid is stored before this subscription, so a notification for the same user changes
    // nothing in followUser.
    m_accounts->onAuthStateChanged(this, [this](const std::optional<User> &user) { followUser(user); });
}

QCoro::Task<void> OnboardingService::maybeShowPageTour(QWidget *view, OnboardingPage page)
{
    co_await runTour(view, onboarding::pageTourKey(page), onboarding::pageTourSteps(page));
}

QCoro::Task<void> OnboardingService::maybeShowUserIntroTour(QWidget *view)
{
    co_await runTour(view, onboarding::userIntroTourKey, onboarding::userIntroSteps());
}

QCoro::Task<void> OnboardingService::maybeShowCompanyAdminTour(QWidget *view)
{
    co_await runTour(view, onboarding::companyAdminTourKey, onboarding::companyAdminSteps());
}

QCoro::Task<void> OnboardingService::restartAllTours(QWidget *viewArg)
{
    const QPointer<QWidget> view(viewArg);
    const QPointer<OnboardingService> self(this);
    const std::optional<QString> uid = signedInUid();
    if (!uid)
        co_return;
    const quint64 generation = m_userGeneration;
    QVariantMap forget{{kLegacyFlags, FieldValue::deleteField()}, {kFlags, FieldValue::deleteField()}};
    co_await m_documents->doc(u"users/"_s + *uid).set(forget, SetOptions::merge());
    if (!self || !view || generation != m_userGeneration)
        co_return;
    // Reset only after the write has finished. A key left in m_handled, or a tour still marked as
    // showing, would make runTour return without showing anything.
    m_showingTour = 0;
    m_handled.clear();
    co_await maybeShowCompanyAdminTour(view);
    if (!self || !view || generation != m_userGeneration)
        co_return;
    co_await maybeShowUserIntroTour(view);
}

QSet<QString> OnboardingService::completedKeys(const QVariantMap &userData)
{
    QSet<QString> keys;
    const QVariant flags = userData.value(kFlags);
    if (valueKind(flags) == ValueKind::Array) {
        for (const QVariant &flag : flags.toList()) {
            if (valueKind(flag) == ValueKind::String && !flag.toString().isEmpty())
                keys.insert(flag.toString());
        }
    }
    const QVariant legacy = userData.value(kLegacyFlags);
    if (valueKind(legacy) == ValueKind::Map)
        collectTrueLeaves(legacy.toMap(), QString(), keys);
    return keys;
}

// The handled set is updated before the completion is written, so that a page asking again
// while the write travels does not show the same tour twice.
QCoro::Task<void> OnboardingService::runTour(QWidget *viewArg, QString key, QList<OnboardingStep> steps)
{
    const QPointer<QWidget> view(viewArg);
    const QPointer<OnboardingService> self(this);
    const QPointer<Documents> documents(m_documents);
    if (steps.isEmpty() || isTourShowing())
        co_return;
    const std::optional<QString> uid = signedInUid();
    if (!uid || !documents || m_handled.contains(key))
        co_return;
    const quint64 generation = m_userGeneration;
    const DocumentRef userRef = documents->doc(u"users/"_s + *uid);
    const DocumentSnapshot snapshot = co_await userRef.get();
    if (!self || generation != m_userGeneration)
        co_return;
    // A key already recorded is remembered here, which spares the read the next time a page asks.
    if (completedKeys(snapshot.data()).contains(key)) {
        m_handled.insert(key);
        co_return;
    }
    // Another page may have started its tour while this one was reading.
    if (!view || isTourShowing())
        co_return;
    // showSteps sets the mark before it first suspends, so no other tour can slip in after the
    // check above.
    co_await showSteps(view, steps);
    if (self && generation != m_userGeneration)
        co_return;
    // Reached also when the user skipped the tour or its page went away, so both count as seen.
    // After a change of user the method has already returned and records nothing.
    if (self)
        m_handled.insert(key);
    if (!documents)
        co_return;
    QVariantMap completion{{kFlags, FieldValue::arrayUnion(QVariantList{key})}};
    co_await userRef.set(completion, SetOptions::merge());
}

QCoro::Task<void> OnboardingService::showSteps(QPointer<QWidget> view, QList<OnboardingStep> steps)
{
    const QPointer<OnboardingService> self(this);
    // Each tour has its own number, so the scope guard clears only its own mark. If tour 1 was
    // closed by a change of user and tour 2 has started since, the guard of tour 1 finds 2 and
    // leaves it alone.
    const quint64 tour = ++m_lastTour;
    m_showingTour = tour;
    m_tourWindow = view->window();
    const auto clearMark = qScopeGuard([self, tour] {
        if (self && self->m_showingTour == tour)
            self->m_showingTour = 0;
    });
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (!view || !self)
            co_return;
        const bool movedOn = co_await showOnboardingStep(view, steps.at(i), i == steps.size() - 1);
        if (!movedOn)
            co_return;
    }
}

// Signing out counts as a change to an empty uid. User A signing out and in again raises the
// generation by two, so work begun in the first session still stops.
void OnboardingService::followUser(const std::optional<User> &user)
{
    const QString uid = user ? user->uid : QString();
    if (uid == m_uid)
        return;
    m_uid = uid;
    // Raised before the step is closed, so that the waiting runTour sees the change whenever it
    // resumes.
    ++m_userGeneration;
    m_handled.clear();
    closeShownStep();
}

// A tour belongs to the user it was started for; the next user must not find it on screen.
void OnboardingService::closeShownStep()
{
    if (!isTourShowing())
        return;
    m_showingTour = 0;
    QWidget *content = currentAppDialog(m_tourWindow);
    // The dialog in that window may be a different one; it is closed only if it holds the step
    // title label.
    if (content && content->findChild<QLabel *>(onboarding::stepTitleName))
        closeAppDialog(content);
}

std::optional<QString> OnboardingService::signedInUid() const
{
    if (!m_accounts || !m_accounts->currentUser())
        return std::nullopt;
    return m_accounts->currentUser()->uid;
}

} // namespace tarvio
