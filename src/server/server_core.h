#pragma once

#include "document_engine.h"
#include "listener_hub.h"

#include <QObject>
#include <memory>

namespace tarvio {

// The backend of one data folder: its document engine and live listeners, served in-process by
// the embedded connector or over the network by tarvio-server.
class ServerCore : public QObject {
    Q_OBJECT
public:
    // Throws BackendError(Unavailable) when the data folder cannot be used.
    explicit ServerCore(const QString &dataDirectory, QObject *parent = nullptr);
    ~ServerCore() override;

    const QString &dataDirectory() const { return m_dataDirectory; }
    DocumentEngine &documents() { return *m_documents; }
    ListenerHub &listeners() { return *m_listeners; }

    static QString documentsFile(const QString &dataDirectory);

private:
    QString m_dataDirectory;
    std::unique_ptr<DocumentEngine> m_documents;
    std::unique_ptr<ListenerHub> m_listeners;
};

} // namespace tarvio
