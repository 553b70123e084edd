/*
 * Holds PushEncoder to wire::encodePush: whatever it reuses between calls, its bytes must equal
 * those of a fresh encoding. Four tests build the encoder without a pool and have each frame at
 * once. The other two give it a CodecPool, so the size of a large document is known only later,
 * through a callback that needs the event loop to run. What is kept is watched through
 * cachedDocuments(), what is under way through documentsEncodingAside(). Each test makes its own
 * encoder, so nothing kept passes from one test to the next.
 */
#include "net/codec_pool.h"
#include "net/push_encoder.h"

#include <QTest>

#include <memory>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// The creation time is fixed at 1 microsecond, so two versions of a path differ only in update
// time and text.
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
    void largeDocumentsAreEncodedOnThePool_data();
    void largeDocumentsAreEncodedOnThePool();
    void anOlderVersionNeverReplacesANewer();
};

void TestPushEncoder::framesAreThoseOfTheCodec()
{
    PushEncoder encoder;
    const wire::Push changes{7, {version(u"a/1"_s, 10, u"uno"_s)}, std::nullopt, true, {u"a/0"_s}};
    const wire::Push failed{8, {}, BackendError(ErrorCode::PermissionDenied, u"Permesso negato"_s)};
    // The same push goes in twice: the second round is the one that can meet an encoding kept from
    // the first. The failed push has no documents and covers a frame that carries only an error.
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
    // Path and fields match the push before, and only the update time moves from 10 to 11. Reuse
    // decided by path alone would send "prima" again.
    const wire::Push later = wire::decodePush(encoder.encode({2, {version(u"a/1"_s, 11, u"dopo"_s)}, std::nullopt}));
    QCOMPARE(later.documents.first().data.value(u"text"_s).toString(), u"dopo"_s);
    QCOMPARE(later.documents.first().updateTime.micros(), 11);
    // The newer version takes the place of the older one, so one path counts once.
    QCOMPARE(encoder.cachedDocuments(), 1);
}

void TestPushEncoder::keepsABoundedNumberOfDocuments()
{
    PushEncoder encoder;
    // Goes 50 paths past the limit, so some documents have to be dropped along the way.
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
    // Request number and removed paths differ from the first push, the document does not: only
    // head and tail may change.
    const wire::PushPieces second = encoder.pieces({2, {large}, std::nullopt, true, {u"a/0"_s}});
    QVERIFY(first.fits && second.fits);
    QCOMPARE(first.documents.size(), 1);
    // Comparing addresses, not contents, proves that both pushes point at one buffer. Equal copies
    // would fail here.
    QCOMPARE(second.documents.first().constData(), first.documents.first().constData());
    QCOMPARE(first.joined().toHex(), wire::encodePush({1, {large}, std::nullopt}).toHex());
    QCOMPARE(second.joined().toHex(), wire::encodePush({2, {large}, std::nullopt, true, {u"a/0"_s}}).toHex());
    // What each listener costs on top of the shared 300,000 characters stays under 64 bytes.
    QVERIFY(first.head.size() + first.tail.size() < 64);

    // One too large for a frame says so in a frame of its own.
    const StoredDocument huge = version(u"a/2"_s, 10, QString(wire::kMaxFrameBytes, u'y'));
    const wire::PushPieces refused = encoder.pieces({3, {huge}, std::nullopt});
    QVERIFY(!refused.fits);
    QVERIFY(refused.documents.isEmpty());
    // The refused pieces still join into a readable frame, so the listener gets an error instead
    // of silence.
    QVERIFY(wire::decodePush(refused.joined()).error);
}

void TestPushEncoder::largeDocumentsAreEncodedOnThePool_data()
{
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<bool>("aside");
    // The rows reach a large size in different ways: one long value, many keys, many list items,
    // and a long text two containers down. A size check that looked only at top-level strings
    // would miss the last three.
    QTest::newRow("small") << QVariantMap{{u"text"_s, u"piccolo"_s}} << false;
    QTest::newRow("one long text") << QVariantMap{{u"text"_s, QString(300'000, u'x')}} << true;
    QVariantMap many;
    for (int i = 0; i < 5000; ++i)
        many.insert(u"f%1"_s.arg(i), qint64(i));
    QTest::newRow("many small fields") << many << true;
    QTest::newRow("a long list") << QVariantMap{{u"list"_s, QVariantList(5000, qint64(1))}} << true;
    QTest::newRow("nested deep down") << QVariantMap{{u"a"_s, QVariantMap{{u"b"_s, QVariantList{QString(300'000, u'y')}}}}}
                                      << true;
}

// Whoever asks first for a large document hands it to the pool; every listener that asks
// meanwhile waits for that one encoding and is told once it is kept.
void TestPushEncoder::largeDocumentsAreEncodedOnThePool()
{
    QFETCH(QVariantMap, data);
    QFETCH(bool, aside);
    // Declared before the encoder, which holds a pointer to it, so that it is destroyed after it.
    CodecPool pool;
    PushEncoder encoder(&pool);
    const StoredDocument document{u"a/1"_s, data, Timestamp::fromMicros(1), Timestamp::fromMicros(10)};
    const wire::Push first{1, {document}, std::nullopt};
    const wire::Push second{2, {document}, std::nullopt, true, {u"a/0"_s}};
    QObject listeners;
    int told = 0;
    const auto ready = [&told] { ++told; };
    // A size comes back at once when the encoding is at hand. Otherwise the result is empty and
    // the callback runs later.
    const std::optional<qsizetype> firstBytes = encoder.encodedBytes(first, &listeners, ready);
    const std::optional<qsizetype> secondBytes = encoder.encodedBytes(second, &listeners, ready);
    QCOMPARE(!firstBytes, aside);
    QCOMPARE(!secondBytes, aside);
    if (aside) {
        QVERIFY(encoder.isEncodingAside(first));
        // Two pushes have asked by now, yet one encoding is under way, because both carry the same
        // version.
        QCOMPARE(encoder.documentsEncodingAside(), 1);
        QTRY_COMPARE(told, 2);
        QVERIFY(!encoder.isEncodingAside(second));
    }
    // A small document was answered directly, so its callbacks must not run as well.
    QCOMPARE(told, aside ? 2 : 0);
    QCOMPARE(encoder.cachedDocuments(), 1);
    QCOMPARE(encoder.pieces(first).joined().toHex(), wire::encodePush(first).toHex());
    QCOMPARE(encoder.pieces(second).joined().toHex(), wire::encodePush(second).toHex());
    QCOMPARE(encoder.encodedBytes(first, &listeners, ready), encoder.encodedBytes(first));
}

// Versions encoded on the pool may come back in any order: an older one never takes the place
// of a newer one, and a listener gone meanwhile is not told.
void TestPushEncoder::anOlderVersionNeverReplacesANewer()
{
    CodecPool pool;
    PushEncoder encoder(&pool);
    // The older text is four times as long as the newer one, so its encoding may well finish last,
    // which is the order that could do harm.
    const StoredDocument older = version(u"a/1"_s, 10, QString(400'000, u'o'));
    const StoredDocument newer = version(u"a/1"_s, 11, QString(100'000, u'n'));
    auto gone = std::make_unique<QObject>();
    QObject staying;
    int told = 0;
    // Adding 100 instead of 1 makes a call for the destroyed listener show in the total.
    QVERIFY(!encoder.encodedBytes({1, {older}, std::nullopt}, gone.get(), [&told] { told += 100; }));
    QVERIFY(!encoder.encodedBytes({1, {newer}, std::nullopt}, &staying, [&told] { ++told; }));
    gone.reset();
    // Waits for both encodings, the one nobody listens to any more included, so the checks below
    // see the final state.
    QTRY_COMPARE(encoder.documentsEncodingAside(), 0);
    QCOMPARE(told, 1);
    // Kept: asked again, the newer version is not encoded again.
    QVERIFY(encoder.encodedBytes({2, {newer}, std::nullopt}, &staying, [&told] { ++told; }));
    QCOMPARE(encoder.documentsEncodingAside(), 0);
    QCOMPARE(encoder.cachedDocuments(), 1);
}

QTEST_GUILESS_MAIN(TestPushEncoder)
#include "tst_push_encoder.moc"
