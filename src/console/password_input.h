#pragma once

#include <QString>

class QIODevice;
class QTextStream;

namespace tarvio {

// Passwords for the console never travel as arguments, where the shell history and the process
// list would keep them. They are typed at a terminal without echo, read as one line of piped
// standard input, or generated.
class PasswordInput {
public:
    static constexpr int kGeneratedLength = 16;

    // `terminalFd` is the descriptor behind `input` when that is a terminal, otherwise -1;
    // prompts go to `prompts`.
    PasswordInput(QIODevice &input, QTextStream &prompts, int terminalFd);

    // Throws BackendError(InvalidArgument) when nothing usable was given.
    QString read(const QString &prompt);

    // Letters and digits from the system's secure generator.
    static QString generate();

private:
    QString readLine();
    QString readFromTerminal(const QString &prompt);

    QIODevice &m_input;
    QTextStream &m_prompts;
    int m_terminalFd;
};

} // namespace tarvio
