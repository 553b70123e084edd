#pragma once

#include "shell/onboarding_tours.h"

#include <QCoroTask>

class QWidget;

namespace tarvio {

// Shows one step of a guided tour in the dialog frame over the window holding `view`. A click
// beside the dialog does not close it. Completes with true when the user moves on ("Avanti",
// or "Ho capito" on the last step) and with false when they press "Salta tour" or the dialog is
// closed in any other way.
QCoro::Task<bool> showOnboardingStep(QWidget *view, OnboardingStep step, bool isLastStep);

namespace onboarding {
// Object names that tests and screenshots look for.
inline constexpr QLatin1String stepTitleName("tarvioOnboardingStepTitle");
inline constexpr QLatin1String stepDescriptionName("tarvioOnboardingStepDescription");
inline constexpr QLatin1String skipButtonName("tarvioOnboardingSkip");
inline constexpr QLatin1String nextButtonName("tarvioOnboardingNext");
} // namespace onboarding

} // namespace tarvio
