#pragma once

#include <QLatin1String>
#include <QList>
#include <QString>

namespace tarvio {

// One dialog of a guided tour.
struct OnboardingStep {
    char32_t icon = 0; // code point in the Material Icons font
    QString title;
    QString description;
    // Arrows and similar glyphs point the other way in right-to-left text.
    bool mirroredInRightToLeft = false;
};

// The pages that have a tour of their own, in the order their keys were defined.
enum class OnboardingPage { Dashboard, Employees, Groups, Calendar, Meeting, WeeklyReport, WhatsappInvite, Settings };

namespace onboarding {

inline constexpr QLatin1String userIntroTourKey("userIntroTourCompleted");
inline constexpr QLatin1String companyAdminTourKey("companyAdminTourCompleted");

// "dashboard", "employees", ..., "weeklyReport", "whatsappInvite", "settings".
QString pageName(OnboardingPage page);
// "pageTours." followed by the page name.
QString pageTourKey(OnboardingPage page);

QList<OnboardingStep> userIntroSteps();
QList<OnboardingStep> companyAdminSteps();
QList<OnboardingStep> pageTourSteps(OnboardingPage page);

} // namespace onboarding

} // namespace tarvio
