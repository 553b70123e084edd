/*
 * Passes the parent to QObject and keeps the backend by reference, so the backend must outlive
 * this provider.
 */
#include "feature_flags_provider.h"

namespace tarvio {

FeatureFlagsProvider::FeatureFlagsProvider(Backend &backend, QObject *parent)
    : QObject(parent), m_backend(backend)
{
}

} // namespace tarvio
