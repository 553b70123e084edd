/*
 * Tells the application context how to build each shared state holder, without building one
 * itself. Every registration pairs a holder type with a factory lambda, and pages later reach the
 * object through the context by that type. A page that asks for a holder therefore depends on this
 * function having run first.
 */
#include "app/app_holders.h"

#include "backend/backend.h"
#include "domain/company/company_logo_provider.h"
#include "domain/company/company_roles_provider.h"
#include "domain/company/company_settings_provider.h"
#include "domain/company/company_theme_provider.h"
#include "domain/company/feature_flags_provider.h"
#include "domain/company/language_provider.h"
#include "domain/company/map_preferences_provider.h"
#include "domain/company/roles_provider.h"
#include "domain/company/theme_provider.h"
#include "domain/territory/map_selection_state.h"
#include "domain/worktime/session_location_resolver.h"
#include "shell/app_context.h"
#include "shell/onboarding_service.h"

namespace tarvio {

// A new app-wide holder needs its own registration here, under the same type that pages use to ask
// for it.
void registerAppHolders(AppContext &context)
{
    // The factories run after this function has returned. They capture these references, which
    // name the context's own objects and not locals, so the backend and the preferences must still
    // exist when a holder is first requested.
    Backend &backend = context.backend();
    Preferences &preferences = context.preferences();
    context.registerHolder<CompanyLogoProvider>(
        [&backend, &preferences](AppContext &) { return new CompanyLogoProvider(backend, preferences); });
    context.registerHolder<ThemeProvider>([&preferences](AppContext &) { return new ThemeProvider(preferences); });
    context.registerHolder<LanguageProvider>([&preferences](AppContext &) { return new LanguageProvider(preferences); });
    context.registerHolder<CompanySettingsProvider>(
        [&backend](AppContext &) { return new CompanySettingsProvider(backend); });
    context.registerHolder<CompanyRolesProvider>([&backend](AppContext &) { return new CompanyRolesProvider(backend); });
    context.registerHolder<CompanyThemeProvider>([&backend](AppContext &) { return new CompanyThemeProvider(backend); });
    context.registerHolder<FeatureFlagsProvider>([&backend](AppContext &) { return new FeatureFlagsProvider(backend); });
    context.registerHolder<MapPreferencesProvider>(
        [&preferences](AppContext &) { return new MapPreferencesProvider(preferences); });
    context.registerHolder<RolesProvider>([&backend](AppContext &) { return new RolesProvider(backend); });
    context.registerHolder<OnboardingService>([&backend](AppContext &) { return new OnboardingService(backend); });
    // The address of the backend's functions object is taken when the factory runs, not at
    // registration.
    context.registerHolder<SessionLocationResolver>(
        [&backend](AppContext &) { return new SessionLocationResolver(&backend.functions()); });
    // The drawn area and its streets outlive the map page, so leaving it and coming back keeps them.
    context.registerHolder<MapSelectionState>([&backend](AppContext &) { return new MapSelectionState(backend); });
}

} // namespace tarvio
