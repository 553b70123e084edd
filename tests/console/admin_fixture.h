#pragma once

#include "console/admin_commands.h"
#include "protocol/query_spec.h"
#include "protocol/stored_document.h"
#include "server/server_core.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <memory>

namespace tarvio::test {

// Password hashing at its cheapest: the tests create many accounts and are not about its cost.
inline void useCheapPasswordHashing()
{
    qputenv("TARVIO_ACCOUNTS_PASSWORDOPSLIMIT", "1");
    qputenv("TARVIO_ACCOUNTS_PASSWORDMEMLIMIT", "8192");
}

struct CommandOutcome {
    int exitCode = -1;
    QString output;
    QString errors;
};

// The backend of a fresh temporary data folder, with tarvio-admin run in-process against it.
class AdminFixture {
public:
    AdminFixture() : m_server(std::make_unique<ServerCore>(m_folder.path())) {}

    ServerCore &server() { return *m_server; }
    QString dataDirectory() const { return m_folder.path(); }

    // `input` is what the command finds on its standard input (not a terminal).
    CommandOutcome run(const QStringList &arguments, const QByteArray &input = {})
    {
        QByteArray bytes = input;
        QBuffer stdinBuffer(&bytes);
        stdinBuffer.open(QIODevice::ReadOnly);
        CommandOutcome outcome;
        QTextStream output(&outcome.output);
        QTextStream errors(&outcome.errors);
        AdminCommands commands(*m_server, {&stdinBuffer, &output, &errors, -1});
        outcome.exitCode = commands.run(QStringList{QStringLiteral("tarvio-admin")} + arguments);
        output.flush();
        errors.flush();
        return outcome;
    }

    std::optional<StoredDocument> document(const QString &path)
    {
        return m_server->documents().get(Caller::server(), path);
    }

    QList<StoredDocument> documents(const QString &collection, const QString &field = {},
                                    const QVariant &value = {})
    {
        QuerySpec query;
        query.collectionPath = collection;
        if (!field.isEmpty())
            query.filter = Filter::field(field, FilterOp::Equal, value);
        return m_server->documents().query(Caller::server(), query);
    }

    // The value printed after `label` on a line of `text`, e.g. "ID azienda: ".
    static QString valueAfter(const QString &text, const QString &label)
    {
        const QRegularExpression pattern(QStringLiteral("^") + QRegularExpression::escape(label)
                                             + QStringLiteral("(\\S+)"),
                                         QRegularExpression::MultilineOption);
        return pattern.match(text).captured(1);
    }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<ServerCore> m_server;
};

} // namespace tarvio::test
