#pragma once

#include "server/functions/geodata_http_client.h"

#include <QCoroTask>

#include <memory>

namespace tarvio {

struct FunctionContext;

// Spaces the requests to a geodata service: each starts at least `intervalMs` after the one
// before. With Scope::Shared one pace serves the whole server (public geocoders allow one
// request per second from a client) and the waiting requests take their turns round the
// requesters (companies): a busy company delays another's request by one turn at most, never
// by its whole queue. With Scope::PerRequester each requester keeps a pace of its own (the
// street lookups, whose service bounds each client by its load rather than by a rate). Only a
// few requests ever wait: one requester holds at most kMaxWaitingPerRequester of them, and
// beyond those a request fails at once rather than queueing work no caller would wait for;
// kMaxWaiting bounds them all.
class GeodataRequestSpacing {
public:
    enum class Scope { Shared, PerRequester };
    static constexpr int kMaxWaitingPerRequester = 5;
    static constexpr int kMaxWaiting = 200;

    // 0 lets every request go at once.
    explicit GeodataRequestSpacing(int intervalMs, Scope scope = Scope::Shared);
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
    struct Pace;
    struct State;
    static QCoro::Task<void> waitTurn(std::shared_ptr<State> state, QString requester);
    static void setTimer(const std::shared_ptr<State> &state, const std::shared_ptr<Pace> &pace);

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

// A form POST once `turn` has come, as getInTurn.
QCoro::Task<QByteArray> postFormInTurn(QCoro::Task<void> turn, std::shared_ptr<GeodataHttpClient> http, QUrl base,
                                       QString path, GeodataHttpClient::Parameters form,
                                       GeodataHttpClient::Limits limits);

} // namespace tarvio
