#pragma once

#include "fair_turns.h"
#include "protocol/caller.h"
#include "protocol/wire_codec.h"
#include "server_config.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTcpSocket>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>

class QWebSocket;

namespace tarvio {

class CodecPool;
class LargeFrameMemory;
class PushEncoder;
class ServerCore;

// One program connected over a WebSocket: its requests run against the server core under the
// identity of the ID token each carries, and its live listeners last as long as the connection.
// Its requests and pushes are served in the server's fair turns, one at a time, and only while
// what it has not read yet stays small: a connection that asks much, or reads little, waits
// for itself and holds up nobody else.
class ClientSession : public QObject, public FairTurns::Served {
    Q_OBJECT
public:
    // Malformed frames a connection may send before it is closed.
    static constexpr int kMaxMalformedFrames = 5;
    // A client that stops reading must not make the server buffer without end: replies and
    // pushes it has not taken, sent or still waiting.
    static constexpr qint64 kMaxUnsentBytes = 64LL * 1024 * 1024;
    // Requests and pushes wait while this much is sent and not yet taken by the program.
    static constexpr qint64 kMaxUnsentWhileServing = 1024 * 1024;
    // Past this many requests, or bytes of them, read and not yet served, the connection is read
    // no further until they are.
    static constexpr int kPauseReadingRequests = 64;
    static constexpr qint64 kPauseReadingBytes = 1024 * 1024;
    // While paused: what the socket takes in at most, and how often it is looked at.
    static constexpr qint64 kPausedReadBufferBytes = 64 * 1024;
    static constexpr int kPausedLookMs = 10;
    // Small pushes and replies go out together, up to this many bytes in one step.
    static constexpr qsizetype kOutgoingBytesPerStep = 64 * 1024;
    // Request frames from this size on are decoded on the codec pool.
    static constexpr qsizetype kDecodeAsideBytes = 64 * 1024;

    ClientSession(std::unique_ptr<QWebSocket> socket, ServerCore &core, PushEncoder &pushEncoder,
                  FairTurns &turns, LargeFrameMemory &frameMemory, CodecPool &codecs,
                  const ServerLimits &limits, QObject *parent = nullptr);
    ~ClientSession() override;

    // The connection under the WebSocket, through which reading it pauses and pushes go out.
    void setTransport(QTcpSocket *transport);

    qsizetype listenerCount() const { return m_listenerIds.size(); }
    bool isReadingPaused() const { return m_readingPaused; }
    // What the connection holds of the server's memory: requests read and not yet served, and
    // answers and pushes not yet taken by the program.
    qint64 heldBytes() const { return m_waitingBytes + m_outgoingBytes + unsentBytes(); }

    bool serveStep() override;
    bool nextStepIsLarge() const override;

Q_SIGNALS:
    // The connection is over; the session may be deleted.
    void finished();

private:
    // A frame as it was read: a request, or why it could not be read.
    struct Decoded {
        wire::Request request;
        std::optional<BackendError> unreadable;
    };
    struct Received {
        Decoded decoded;
        qsizetype frameBytes = 0;
        // A large frame being decoded on the codec pool, filled there; set `ready` (on the event
        // loop) once it is, and only then read.
        struct Aside {
            Decoded decoded;
            bool ready = false;
        };
        std::shared_ptr<Aside> aside;
        bool isDecoded() const { return !aside || aside->ready; }
    };
    static Decoded decode(const QByteArray &frame);
    void receiveFrame(const QByteArray &frame);
    void checkSilence();
    void listenerRoom() const;
    void handle(Decoded received);
    void commitAnswered();
    qint64 unsentBytes() const;
    bool mayServe() const;
    bool hasWorkNow() const;
    bool awaitsAnswer() const;
    void askForTurn();
    void sendNextOutgoing();
    bool mayHandleNext() const;
    bool nextOutgoingIsReady() const;
    void documentsEncoded();
    void dropQueuedSnapshot(quint64 listener);
    void pauseReadingIfFull();
    void resumeReadingIfRoom();
    void lookWhilePaused();
    void closeUnread();
    QCoro::Task<void> answerFunctionCall(wire::Request request);
    bool commitQueued(const wire::Request &request);
    void answerAside(const wire::Request &request);
    QString readShareOf(const Caller &caller);
    void refuseTextFrame();
    wire::Reply answer(const wire::Request &request);
    QVariantMap perform(const Caller &caller, const wire::Request &request);
    QVariantMap listenDocument(const Caller &caller, const QVariantMap &args);
    QVariantMap listenQuery(const Caller &caller, const QVariantMap &args);
    QVariantMap unlisten(const QVariantMap &args);
    void push(const wire::Push &push);
    void pushError(quint64 listener, const BackendError &error);
    void sendReply(const wire::Reply &reply);
    void send(const QByteArray &frame);
    void write(const QByteArray &frame);
    void writePush(const wire::PushPieces &pieces);
    bool roomFor(qsizetype bytes);

    // Waiting to go out, in order: a frame, or a push encoded when its turn comes.
    struct Outgoing {
        QByteArray frame;
        std::optional<wire::Push> push;
        qsizetype bytes = 0;
        // Its documents are being encoded on the codec pool: it waits, and so does all behind it.
        bool encodingAside = false;
    };

    std::unique_ptr<QWebSocket> m_socket;
    ServerCore &m_core;
    PushEncoder &m_pushEncoder;
    FairTurns &m_turns;
    LargeFrameMemory &m_frameMemory;
    CodecPool &m_codecs;
    QSet<quint64> m_listenerIds;
    int m_malformedFrames = 0;
    // Commits sent to the engine and not answered yet; requests read and not yet served, which
    // wait behind those commits (and a read under way) as well.
    int m_commitsInFlight = 0;
    // A read under way on the engine's reader threads, which the requests read after it wait for.
    bool m_readInFlight = false;
    QString m_readShareUid;
    QString m_readShare;
    std::deque<Received> m_waiting;
    qint64 m_waitingBytes = 0;
    std::deque<Outgoing> m_outgoing;
    qint64 m_outgoingBytes = 0;
    // Pushes among m_outgoing waiting for their documents to be encoded.
    int m_encodingAside = 0;
    // Listeners with a whole result among m_outgoing.
    QSet<quint64> m_queuedSnapshots;
    QPointer<QTcpSocket> m_transport;
    bool m_readingPaused = false;
    QTimer m_pausedLook;
    // Closing: what still arrives is dropped.
    bool m_closing = false;
    int m_maxWaitingRequests;
    qint64 m_maxWaitingBytes;
    int m_maxListeners;
    // Whether anything came since the last look, and how many looks in a row found nothing.
    QTimer m_silenceTimer;
    bool m_heard = false;
    int m_silentLooks = 0;
};

} // namespace tarvio
