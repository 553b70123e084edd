/*
 * Gets a password from the input device or makes one from the system's random generator. The
 * terminal descriptor picks the way read() goes: with a terminal, echo is off while two answers
 * are asked for and compared; without one, a single line is taken and no prompt is shown. Both
 * ways use readLine() and end in the same test for an empty result.
 */
#include "console/password_input.h"

#include "protocol/backend_error.h"

#include <QIODevice>
#include <QRandomGenerator>
#include <QTextStream>
#include <termios.h>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

BackendError inputError(const QString &message)
{
    return BackendError(ErrorCode::InvalidArgument, message);
}

// Echo comes back even when reading fails half-way, so the operator's shell is never left mute.
class EchoSuppressor {
public:
    explicit EchoSuppressor(int fd) : m_fd(fd)
    {
        // When the settings cannot be read, `m_active` stays false and the destructor restores
        // nothing.
        m_active = tcgetattr(m_fd, &m_saved) == 0;
        if (!m_active)
            return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // The Enter key still shows as a line break, so the next prompt starts on its own line.
        quiet.c_lflag |= ECHONL;
        // The flush drops keys typed before echo went off, so they cannot slip into the password.
        tcsetattr(m_fd, TCSAFLUSH, &quiet);
    }
    ~EchoSuppressor()
    {
        if (m_active)
            tcsetattr(m_fd, TCSAFLUSH, &m_saved);
    }
    EchoSuppressor(const EchoSuppressor &) = delete;
    EchoSuppressor &operator=(const EchoSuppressor &) = delete;

private:
    int m_fd;
    termios m_saved{};
    bool m_active = false;
};

} // namespace

PasswordInput::PasswordInput(QIODevice &input, QTextStream &prompts, int terminalFd)
    : m_input(input), m_prompts(prompts), m_terminalFd(terminalFd)
{
}

QString PasswordInput::read(const QString &prompt)
{
    // Two empty answers match each other, so emptiness is tested here, after either way of
    // reading.
    const QString password = m_terminalFd >= 0 ? readFromTerminal(prompt) : readLine();
    if (password.isEmpty())
        throw inputError(u"Nessuna password ricevuta: scrivila sullo standard input oppure usa "
                         u"--generate-password"_s);
    return password;
}

QString PasswordInput::readFromTerminal(const QString &prompt)
{
    // Must stand before the prompt, or an answer typed at once would be visible or flushed away.
    const EchoSuppressor quiet(m_terminalFd);
    m_prompts << prompt << Qt::flush;
    const QString first = readLine();
    m_prompts << u"Ripeti la password: "_s << Qt::flush;
    const QString second = readLine();
    if (first != second)
        throw inputError(u"Le due password non coincidono"_s);
    return first;
}

// Only the line ending is removed: blanks may be part of a password.
QString PasswordInput::readLine()
{
    QByteArray line = m_input.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

QString PasswordInput::generate()
{
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // The array's closing zero is left out, which makes 62; `bounded` excludes its limit, so
    // indexes run from 0 to 61.
    constexpr quint32 kAlphabetSize = sizeof(kAlphabet) - 1;
    QString password;
    password.reserve(kGeneratedLength);
    for (int i = 0; i < kGeneratedLength; ++i)
        password.append(QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(kAlphabetSize)]));
    return password;
}

} // namespace tarvio
