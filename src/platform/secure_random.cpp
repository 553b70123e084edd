/*
 * Fills a buffer of the requested size from the operating system's random generator.
 */
#include "platform/secure_random.h"

#include <QRandomGenerator>

namespace tarvio {

QByteArray secureRandomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // bounded(256) excludes its upper bound, so each byte takes a value from 0 to 255.
    for (char &byte : bytes)
        byte = char(QRandomGenerator::system()->bounded(256));
    return bytes;
}

} // namespace tarvio
