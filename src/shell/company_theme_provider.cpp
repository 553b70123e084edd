/*
 * Passes the parent to QObject and keeps the backend by reference, so the backend must outlive
 * this provider.
 */
#include "company_theme_provider.h"

namespace tarvio {

CompanyThemeProvider::CompanyThemeProvider(Backend &backend, QObject *parent)
    : QObject(parent), m_backend(backend)
{
}

} // namespace tarvio
