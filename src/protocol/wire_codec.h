#pragma once

#include "backend_error.h"
#include "query_spec.h"
#include "stored_document.h"
#include "write.h"

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>
#include <QStringList>
#include <optional>

namespace tarvio {

// The messages between a program and tarvio-server: one CBOR map per WebSocket binary frame.
//
// Request   {"id": int, "op": text, "token": text (ID token, may be empty), "args": map}
// Reply     {"id": int, "result": map}  or  {"id": int, "error": {"code", "message", "reason"}}
// Push      {"listener": int, "documents": [document...]}  (the whole result)
//           {"listener": int, "changes": {"documents": [document...], "removed": [path...]}}
//           {"listener": int, "error": {...}}
//
// Operations and their arguments / results:
//   "get"          {"path"}                      -> {"document": document or null}
//   "query"        {"query": query}              -> {"documents": [document...]}
//   "count"        {"query": query}              -> {"count": int}
//   "commit"       {"writes": [write...]}        -> {"commitTime": timestamp}
//   "listenDocument" {"path"}                    -> {"listener": int}, then pushes
//   "listenQuery"  {"query": query, "changes"?: bool} -> {"listener": int}, then pushes
//   "unlisten"     {"listener": int}             -> {}
//   "service"      {"service", "operation", "arguments": map} -> the service's result map
// A document push carries zero or one document for "listenDocument".
// A query listener started with "changes": true is sent the whole result first and then only
// what changed: the documents that entered the result or changed, and the paths that left it.
// Applying them to the result received and arranging it by the query's order gives the new
// result; results of hundreds of documents then cost the same to send as a single change.
namespace wire {

inline constexpr qsizetype kMaxFrameBytes = 16 * 1024 * 1024;
// Data items (every value, key, array or map entry and tag) in one frame. Decoding builds a
// tree node for each, and a frame of millions of one-byte items would otherwise take well over
// a gigabyte to decode; real messages stay far below this.
inline constexpr qint64 kMaxFrameItems = 1'000'000;

struct Request {
    qint64 id = 0;
    QString op;
    QString token;
    QVariantMap args;
};

struct Reply {
    qint64 id = 0;
    QVariantMap result;
    std::optional<BackendError> error;
};

struct Push {
    qint64 listener = 0;
    // The whole result, or with `changesOnly` what entered it or changed.
    QList<StoredDocument> documents;
    std::optional<BackendError> error;
    bool changesOnly = false;
    QStringList removed{};
};

// True for a frame that decoding would take in: one CBOR item within kMaxFrameBytes,
// kMaxFrameItems and the nesting limit. Says nothing of the message's fields.
bool fitsInFrame(const QByteArray &frame);

// A request is encoded as it is: the sender checks it with fitsInFrame.
QByteArray encodeRequest(const Request &request);
// A reply or push that would not fit in a frame (see fitsInFrame) is replaced by one with the
// same id or listener that carries BackendError(ResourceExhausted, "Risposta troppo grande"),
// so that the peer always gets a frame it can read and learns why. `ok`, when given, is set
// to false when that happened: a server then ends the listener of a replaced push.
QByteArray encodeReply(const Reply &reply, bool *ok = nullptr);
QByteArray encodePush(const Push &push, bool *ok = nullptr);

// A document encoded once for the pushes of all its listeners.
struct EncodedDocument {
    QByteArray cbor;
    // Whether it would pass fitsInFrame on its own, with its data items and the depth of its
    // deepest container, as fitsInFrame counts them.
    bool fits = false;
    qint64 items = 0;
    int depth = 0;
};
EncodedDocument encodeForPush(const StoredDocument &document);
// A push frame in pieces: what names the listener, the documents as they were encoded once for
// all their listeners (shared, not copied), and what follows them. Joined, the pieces are the
// frame, so that a server may send them one after another without making a copy per listener.
struct PushPieces {
    QByteArray head;
    QList<QByteArray> documents;
    QByteArray tail;
    // False when the push would not fit in a frame: `head` is then the whole frame that says so.
    bool fits = false;

    qsizetype size() const;
    QByteArray joined() const;
};
PushPieces encodePushPieces(qint64 listener, const QList<EncodedDocument> &documents, bool changesOnly,
                            const QStringList &removed);
// The same frame as encodePush(Push{listener, documents, nullopt, changesOnly, removed}), from
// documents encoded before.
QByteArray encodePush(qint64 listener, const QList<EncodedDocument> &documents, bool changesOnly,
                      const QStringList &removed, bool *ok = nullptr);

// Each throws BackendError(InvalidArgument) for a frame that is not a well-formed message of
// its kind (bad CBOR, wrong types, missing fields, over kMaxFrameBytes or kMaxFrameItems,
// nested too deep), never crashes. Memory stays in proportion to what the limits allow,
// whatever the frame holds.
Request decodeRequest(const QByteArray &frame);
Reply decodeReply(const QByteArray &frame);
// Tells replies from pushes on the client side.
bool isPush(const QByteArray &frame);
Push decodePush(const QByteArray &frame);

// Pieces, also used inside "args" and "result" maps (as QVariant through valueToCbor).
QVariantMap queryToMap(const QuerySpec &query);
QuerySpec queryFromMap(const QVariantMap &map);
QVariantMap writeToMap(const Write &write);
Write writeFromMap(const QVariantMap &map);
QVariantMap documentToMap(const StoredDocument &document);
StoredDocument documentFromMap(const QVariantMap &map);
QVariantMap errorToMap(const BackendError &error);
BackendError errorFromMap(const QVariantMap &map);

} // namespace wire
} // namespace tarvio
