/*
 * Feeds a non-blocking descriptor into Qt's device interface. open() puts a notifier on the
 * descriptor; each activation runs readAvailable(), which moves at most one chunk into m_pending
 * and emits readyRead. readData() serves callers from that buffer alone and never touches the
 * descriptor, so data arrives only while the event loop runs.
 */
#include "platform/character_device.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvio {

namespace {

// A limit per activation, not per message: the notifier fires again while data remains, so 10000
// bytes waiting in a pipe come as 4096, 4096 and 1808.
constexpr qint64 kChunkSize = 4096;

} // namespace

CharacterDevice::CharacterDevice(QString path, QObject *parent)
    : QIODevice(parent), m_path(std::move(path))
{
}

CharacterDevice::~CharacterDevice()
{
    // The base destructor knows nothing of the descriptor, which would stay open without this
    // call.
    close();
}

bool CharacterDevice::isCharacterDeviceOrPipe(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    return S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode);
}

bool CharacterDevice::open(OpenMode mode)
{
    // Unbuffered is masked out before the comparison, so it may be given or not; write modes and
    // Text are refused.
    if (isOpen() || (mode & ~QIODevice::Unbuffered) != QIODevice::ReadOnly)
        return false;
    // Not the controlling terminal: a receiver on a serial line must never take over the session.
    m_descriptor = ::open(QFile::encodeName(m_path).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_descriptor < 0) {
        setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_notifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &CharacterDevice::readAvailable);
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void CharacterDevice::close()
{
    // Lets a second call, such as the destructor's, pass without closing descriptor -1.
    if (!isOpen())
        return;
    QIODevice::close();
    // The notifier goes before the descriptor is closed, or it would watch a number the system may
    // hand out again.
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_descriptor);
    m_descriptor = -1;
    m_pending.clear();
}

qint64 CharacterDevice::bytesAvailable() const
{
    return m_pending.size() + QIODevice::bytesAvailable();
}

bool CharacterDevice::canReadLine() const
{
    return m_pending.contains('\n') || QIODevice::canReadLine();
}

qint64 CharacterDevice::readData(char *data, qint64 maxSize)
{
    // With 3 bytes pending and room for 10, this copies 3 and returns 3. An empty buffer gives 0,
    // meaning nothing yet, not an error.
    const qint64 count = qMin(maxSize, qint64(m_pending.size()));
    std::memcpy(data, m_pending.constData(), size_t(count));
    m_pending.remove(0, count);
    return count;
}

qint64 CharacterDevice::writeData(const char *, qint64)
{
    return -1;
}

void CharacterDevice::readAvailable()
{
    char chunk[kChunkSize];
    const ssize_t count = ::read(m_descriptor, chunk, sizeof chunk);
    if (count > 0) {
        m_pending.append(chunk, count);
        emit readyRead();
        return;
    }
    if (count < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // The other end is gone (a pipe without writer, a receiver unplugged): stop watching, or
    // the notifier would fire for ever.
    m_notifier->setEnabled(false);
}

} // namespace tarvio
