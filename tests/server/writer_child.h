#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tarvio::test {

// Starts engine_writer_child (its path is compiled in) with the given arguments.
inline void startWriterChild(QProcess &process, const QStringList &arguments)
{
    process.setProgram(QStringLiteral(ENGINE_WRITER_CHILD));
    process.setArguments(arguments);
    process.start();
}

// What a failed child left behind, for the failure message of a test.
inline QByteArray describeChild(QProcess &process)
{
    return "exit status " + QByteArray::number(int(process.exitStatus())) + ", exit code "
           + QByteArray::number(process.exitCode()) + ", error " + process.errorString().toUtf8()
           + ", stderr: " + process.readAllStandardError();
}

inline bool childSucceeded(const QProcess &process)
{
    return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

} // namespace tarvio::test
