/*
 * Answers true for the first failure since construction or the last succeeded(), and false for the
 * failures that follow.
 */
#include "domain/company/address_lookup.h"

namespace tarvio {

bool SearchFailureGate::failed()
{
    const bool first = !m_failing;
    m_failing = true;
    return first;
}

} // namespace tarvio
