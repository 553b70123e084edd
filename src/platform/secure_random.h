#pragma once

#include <QByteArray>

namespace tarvio {

// Bytes from the operating system's cryptographically secure source, for anything an attacker
// must not guess (device fingerprints, sign-in nonces).
QByteArray secureRandomBytes(int count);

} // namespace tarvio
