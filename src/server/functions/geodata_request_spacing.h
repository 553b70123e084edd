#pragma once

#include "server/functions/geodata_http_client.h"

#include <QCoroTask>

#include <memory>

namespace tarvio {

struct FunctionContext;

// Spaces the requests of one server to a geocoder: each starts at least `intervalMs` after the
// one before, in the order they asked. Public geocoders allow one request per second from a
// client, and a busy company must not get the whole server shut out. Only a few requests ever
// wait: beyond kMaxWaiting a request fails at once rather than queueing work no caller would
// wait for, and one requester (a company) holds at most kMaxWaitingPerRequester of them.
class GeodataRequestSpacing {
public:
    static constexpr int kMaxWaiting = 10;
    static constexpr int kMaxWaitingPerRequester = kMaxWaiting / 2;

    // 0 lets every request go at once.
    explicit GeodataRequestSpacing(int intervalMs);
    ~GeodataRequestSpacing();

    GeodataRequestSpacing(const GeodataRequestSpacing &) = delete;
    GeodataRequestSpacing &operator=(const GeodataRequestSpacing &) = delete;

    // Ends when the caller's request may go. Throws BackendError(Unavailable) "Servizio geodati
    // non raggiungibile: troppe richieste in attesa." when kMaxWaiting requests already wait,
    // and BackendError(Cancelled) when the spacing is destroyed while the caller waits; after
    // a normal end the spacing's owner is still alive.
    QCoro::Task<void> turn(QString requester = {});

    int waiting() const;

private:
    struct State;
    static QCoro::Task<void> waitTurn(std::shared_ptr<State> state, QString requester);

    std::shared_ptr<State> m_state;
};

// Who asks for geodata, as the spacing counts them: the caller's company. The geodata and place
// functions are for members of a company; anybody else is refused (PermissionDenied).
QString geodataRequester(const FunctionContext &context);

// A GET once `turn` (of a GeodataRequestSpacing) has come. It keeps the client alive itself, so
// the caller may go while it waits.
QCoro::Task<QByteArray> getInTurn(QCoro::Task<void> turn, std::shared_ptr<GeodataHttpClient> http, QUrl base,
                                  QString path, GeodataHttpClient::Parameters query,
                                  GeodataHttpClient::Limits limits);

} // namespace tarvio
