#include "net/push_encoder.h"

#include <QTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

StoredDocument version(const QString &path, qint64 updateTime, const QString &text)
{
    return {path, {{u"text"_s, text}}, Timestamp::fromMicros(1), Timestamp::fromMicros(updateTime)};
}

} // namespace

// Reused encodings must never put an older version of a document on the wire.
class TestPushEncoder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void framesAreThoseOfTheCodec();
    void aNewVersionIsEncodedAgain();
    void keepsABoundedNumberOfDocuments();
    void listenersShareTheBytesOfADocument();
};

void TestPushEncoder::framesAreThoseOfTheCodec()
{
    PushEncoder encoder;
    const wire::Push changes{7, {version(u"a/1"_s, 10, u"uno"_s)}, std::nullopt, true, {u"a/0"_s}};
    const wire::Push failed{8, {}, BackendError(ErrorCode::PermissionDenied, u"Permesso negato"_s)};
    for (const wire::Push &push : {changes, changes, failed}) {
        bool ok = false;
        QCOMPARE(encoder.encode(push, &ok).toHex(), wire::encodePush(push).toHex());
        QVERIFY(ok);
        QCOMPARE(encoder.pieces(push).joined().toHex(), wire::encodePush(push).toHex());
    }
}

void TestPushEncoder::aNewVersionIsEncodedAgain()
{
    PushEncoder encoder;
    encoder.encode({1, {version(u"a/1"_s, 10, u"prima"_s)}, std::nullopt});
    const wire::Push later = wire::decodePush(encoder.encode({2, {version(u"a/1"_s, 11, u"dopo"_s)}, std::nullopt}));
    QCOMPARE(later.documents.first().data.value(u"text"_s).toString(), u"dopo"_s);
    QCOMPARE(later.documents.first().updateTime.micros(), 11);
    QCOMPARE(encoder.cachedDocuments(), 1);
}

void TestPushEncoder::keepsABoundedNumberOfDocuments()
{
    PushEncoder encoder;
    for (qsizetype i = 0; i < PushEncoder::kMaxDocuments + 50; ++i)
        encoder.encode({1, {version(u"a/%1"_s.arg(i), 5, u"x"_s)}, std::nullopt});
    // Versions written again and again take no room of their own.
    for (qint64 time = 6; time < 3 * PushEncoder::kMaxDocuments; ++time)
        encoder.encode({1, {version(u"a/0"_s, time, u"y"_s)}, std::nullopt});
    QVERIFY(encoder.cachedDocuments() <= PushEncoder::kMaxDocuments);
    const wire::Push last = wire::decodePush(encoder.encode({1, {version(u"a/0"_s, 1'000'000, u"z"_s)}, std::nullopt}));
    QCOMPARE(last.documents.first().data.value(u"text"_s).toString(), u"z"_s);
}


// A large document going to many listeners is held once, whatever the number of its frames.
void TestPushEncoder::listenersShareTheBytesOfADocument()
{
    PushEncoder encoder;
    const StoredDocument large = version(u"a/1"_s, 10, QString(300'000, u'x'));
    const wire::PushPieces first = encoder.pieces({1, {large}, std::nullopt});
    const wire::PushPieces second = encoder.pieces({2, {large}, std::nullopt, true, {u"a/0"_s}});
    QVERIFY(first.fits && second.fits);
    QCOMPARE(first.documents.size(), 1);
    QCOMPARE(second.documents.first().constData(), first.documents.first().constData());
    QCOMPARE(first.joined().toHex(), wire::encodePush({1, {large}, std::nullopt}).toHex());
    QCOMPARE(second.joined().toHex(), wire::encodePush({2, {large}, std::nullopt, true, {u"a/0"_s}}).toHex());
    QVERIFY(first.head.size() + first.tail.size() < 64);

    // One too large for a frame says so in a frame of its own.
    const StoredDocument huge = version(u"a/2"_s, 10, QString(wire::kMaxFrameBytes, u'y'));
    const wire::PushPieces refused = encoder.pieces({3, {huge}, std::nullopt});
    QVERIFY(!refused.fits);
    QVERIFY(refused.documents.isEmpty());
    QVERIFY(wire::decodePush(refused.joined()).error);
}

QTEST_GUILESS_MAIN(TestPushEncoder)
#include "tst_push_encoder.moc"
