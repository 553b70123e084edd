// Feeds arbitrary frames to the wire decoders. Any frame must either decode or throw
// BackendError; one that decodes must encode again and decode to the same message.
#include "protocol/wire_codec.h"

#include <cstdint>
#include <cstdlib>

using namespace tarvio;
using namespace Qt::Literals::StringLiterals;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// What the server does next with the arguments of the operations that carry pieces.
void decodePieces(const QVariantMap &args)
{
    try {
        if (args.contains(u"query"_s))
            wire::queryFromMap(args.value(u"query"_s).toMap());
    } catch (const BackendError &) {
    }
    for (const QVariant &write : args.value(u"writes"_s).toList()) {
        try {
            wire::writeFromMap(write.toMap());
        } catch (const BackendError &) {
        }
    }
}

void fuzzRequest(const QByteArray &frame)
{
    try {
        const wire::Request request = wire::decodeRequest(frame);
        decodePieces(request.args);
        const QByteArray once = wire::encodeRequest(request);
        require(wire::encodeRequest(wire::decodeRequest(once)) == once);
    } catch (const BackendError &) {
    }
}

void fuzzReply(const QByteArray &frame)
{
    try {
        const wire::Reply reply = wire::decodeReply(frame);
        if (reply.result.contains(u"document"_s))
            wire::documentFromMap(reply.result.value(u"document"_s).toMap());
        const QByteArray once = wire::encodeReply(reply);
        require(wire::encodeReply(wire::decodeReply(once)) == once);
    } catch (const BackendError &) {
    }
}

void fuzzPush(const QByteArray &frame)
{
    try {
        const wire::Push push = wire::decodePush(frame);
        const QByteArray once = wire::encodePush(push);
        require(wire::isPush(once));
        require(wire::encodePush(wire::decodePush(once)) == once);
        if (!push.error) {
            // Documents encoded one by one make the same frame.
            QList<wire::EncodedDocument> documents;
            for (const StoredDocument &document : push.documents)
                documents.append(wire::encodeForPush(document));
            require(wire::encodePush(push.listener, documents, push.changesOnly, push.removed) == once);
        }
    } catch (const BackendError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray frame =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    fuzzRequest(frame);
    fuzzReply(frame);
    wire::isPush(frame);
    fuzzPush(frame);
    return 0;
}
