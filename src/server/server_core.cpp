#include "server_core.h"

#include "protocol/backend_error.h"

#include <QDir>

namespace tarvio {

ServerCore::ServerCore(const QString &dataDirectory, QObject *parent)
    : QObject(parent), m_dataDirectory(QDir(dataDirectory).absolutePath())
{
    if (!QDir().mkpath(m_dataDirectory))
        throw BackendError(ErrorCode::Unavailable,
                           u"Impossibile creare la cartella dei dati: " % m_dataDirectory);
    DocumentEngine::Options options;
    options.databaseFile = documentsFile(m_dataDirectory);
    m_documents = std::make_unique<DocumentEngine>(options);
    m_listeners = std::make_unique<ListenerHub>(m_documents.get());
}

ServerCore::~ServerCore()
{
    m_listeners.reset();
    m_documents.reset();
}

QString ServerCore::documentsFile(const QString &dataDirectory)
{
    return QDir(dataDirectory).filePath(QStringLiteral("documents.sqlite"));
}

} // namespace tarvio
