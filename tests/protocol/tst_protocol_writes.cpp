/*
 * Tests the checks a write must pass, and the path, id and error types those checks use. Table
 * rows build writes through the factory functions; one table must be refused by validate() with
 * InvalidArgument, the other must pass. The remaining tests cover how resource paths are parsed
 * and navigated, which ids are accepted, how generated ids are distributed and how errors are
 * rendered as text. Refusals are reported by throwing BackendError, so the negative tests catch it
 * and inspect its code and message.
 */
#include "protocol/backend_error.h"
#include "protocol/field_value.h"
#include "protocol/resource_path.h"
#include "protocol/write.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QUrl>

using namespace tarvio;

// Lets Write be used as a test table column. The macro specializes a Qt template and therefore has
// to stand at global scope, outside the namespaces.
Q_DECLARE_METATYPE(tarvio::Write)

namespace {

using Fields = QList<std::pair<FieldPath, QVariant>>;

// Builds one entry for Write::update, splitting the name at its dots. Entries form a list and not
// a map, so a row can name the same field twice.
std::pair<FieldPath, QVariant> field(const QString &dotted, const QVariant &value)
{
    return {FieldPath::fromDotted(dotted), value};
}

const QString kDoc = QStringLiteral("clienti/c1");

} // namespace

class TestProtocolWrites : public QObject
{
    Q_OBJECT

private slots:
    void invalidWrites_data();
    void invalidWrites();
    void validWrites_data();
    void validWrites();
    void resourcePaths_data();
    void resourcePaths();
    void pathNavigation();
    void requiredPathsThrow();
    void documentIds_data();
    void documentIds();
    void generatedIdsAreUniformAndUnique();
    void errorText();
};

// The second column holds text that the error message must contain, usually the dotted path of the
// offending field. Inside arrays the path expected is that of the field holding the array.
void TestProtocolWrites::invalidWrites_data()
{
    QTest::addColumn<Write>("write");
    QTest::addColumn<QString>("named"); // the message names the field, when given

    const QVariant del = FieldValue::deleteField();
    const QVariant stamp = FieldValue::serverTimestamp();

    QTest::newRow("collection path") << Write::set("clienti", {{"a", 1}}) << "";
    QTest::newRow("empty segment") << Write::remove("clienti//c1") << "";
    QTest::newRow("empty path") << Write::check("", Precondition::exists()) << "";
    QTest::newRow("empty field name") << Write::set(kDoc, {{"", 1}}) << "";
    // The offending key is empty, so the message is expected to name the map that contains it.
    QTest::newRow("empty nested name") << Write::merge(kDoc, {{"indirizzo", QVariantMap{{"", 1}}}}) << "indirizzo";
    QTest::newRow("unsupported value") << Write::set(kDoc, {{"sito", QUrl("https://example.org")}}) << "sito";
    QTest::newRow("unsupported deep inside")
        << Write::set(kDoc, {{"a", QVariantMap{{"b", QVariantList{QUrl()}}}}}) << "a.b";
    // 2^63 is one more than the largest signed 64-bit integer, so it has no stored form.
    QTest::newRow("huge unsigned") << Write::set(kDoc, {{"n", quint64(1) << 63}}) << "n";
    QTest::newRow("set deletes") << Write::set(kDoc, {{"note", del}}) << "note";
    // A set refuses the delete sentinel at every depth tried here, while a merge accepts it inside
    // maps.
    QTest::newRow("set deletes nested") << Write::set(kDoc, {{"a", QVariantMap{{"b", del}}}}) << "a.b";
    QTest::newRow("sentinel inside array") << Write::set(kDoc, {{"storia", QVariantList{stamp}}}) << "storia";
    // A map between the array and the sentinel does not help: whatever lies below an array must be
    // free of sentinels.
    QTest::newRow("sentinel in map in array")
        << Write::set(kDoc, {{"righe", QVariantList{QVariantMap{{"n", FieldValue::increment(1)}}}}}) << "righe";
    QTest::newRow("merge delete inside array") << Write::merge(kDoc, {{"l", QVariantList{del}}}) << "l";
    QTest::newRow("union of sentinel")
        << Write::merge(kDoc, {{"tag", FieldValue::arrayUnion({stamp})}}) << "tag";
    // Operands of a union or removal are searched in depth too, so a sentinel hidden in a map is
    // found.
    QTest::newRow("union of nested sentinel")
        << Write::merge(kDoc, {{"tag", FieldValue::arrayRemove({QVariantMap{{"x", del}}})}}) << "tag";
    QTest::newRow("union of unsupported")
        << Write::set(kDoc, {{"tag", FieldValue::arrayUnion({QUrl()})}}) << "tag";
    // An update needs at least one field, whereas a set with no fields is valid.
    QTest::newRow("update without fields") << Write::update(kDoc, {}) << "";
    QTest::newRow("update empty segment") << Write::update(kDoc, {field("a..b", 1)}) << "";
    QTest::newRow("update empty path") << Write::update(kDoc, {{FieldPath(), 1}}) << "";
    // Writing a and a.b in one update would make the result depend on the order of the two, so the
    // pair is refused.
    QTest::newRow("update prefix conflict")
        << Write::update(kDoc, {field("a", 1), field("a.b", 2)}) << "a.b";
    // Here the longer path comes first and an unrelated field stands between the two. Checking
    // only neighbours, or only later paths against earlier prefixes, would miss it.
    QTest::newRow("update prefix conflict reversed")
        << Write::update(kDoc, {field("x.y.z", 1), field("q", 0), field("x.y", 2)}) << "x.y";
    QTest::newRow("update same field twice") << Write::update(kDoc, {field("a", 1), field("a", 2)}) << "a";
    // In an update the delete sentinel may be the value of a listed path but may not sit inside a
    // map value. Deleting a.b is done by listing a.b itself.
    QTest::newRow("update nested delete")
        << Write::update(kDoc, {field("a", QVariantMap{{"b", del}})}) << "a.b";
    QTest::newRow("update unsupported")
        << Write::update(kDoc, {field("a", QVariantMap{{"b", QUrl()}})}) << "a.b";
    QTest::newRow("update delete in array") << Write::update(kDoc, {field("a", QVariantList{del})}) << "a";

    // These rows set the members directly to give a write content that its kind does not use. Each
    // factory call replaces the whole object, so nothing carries over from the row before.
    Write carrying = Write::remove(kDoc);
    carrying.data = {{"a", 1}};
    QTest::newRow("delete with data") << carrying << "";
    carrying = Write::check(kDoc, Precondition::exists());
    carrying.fields = {field("a", 1)};
    QTest::newRow("check with fields") << carrying << "";
    carrying = Write::set(kDoc, {{"a", 1}});
    carrying.fields = {field("b", 1)};
    QTest::newRow("set with fields") << carrying << "";
    carrying = Write::update(kDoc, {field("b", 1)});
    carrying.data = {{"a", 1}};
    QTest::newRow("update with data") << carrying << "";
}

void TestProtocolWrites::invalidWrites()
{
    QFETCH(Write, write);
    QFETCH(QString, named);
    try {
        write.validate();
        QFAIL("validate() accepted the write");
    } catch (const BackendError &error) {
        QCOMPARE(error.code(), ErrorCode::InvalidArgument);
        // Rows without a field name hold an empty string, which any message contains, so for them
        // only the error code is really checked.
        QVERIFY2(error.message().contains(named), qPrintable(error.message()));
    }
}

void TestProtocolWrites::validWrites_data()
{
    QTest::addColumn<Write>("write");

    const QVariant del = FieldValue::deleteField();
    const QVariant stamp = FieldValue::serverTimestamp();

    QTest::newRow("plain set")
        << Write::set(kDoc, {{"nome", "Anna"}, {"tag", QStringList{"a"}},
                             {"extra", QVariantHash{{"k", QVariant()}}}});
    QTest::newRow("empty set") << Write::set(kDoc, {});
    QTest::newRow("set with sentinels in maps")
        << Write::set(kDoc, {{"creato", stamp},
                             {"conti", QVariantMap{{"visite", FieldValue::increment(1)},
                                                   {"importo", FieldValue::increment(2.5)}}},
                             {"tag", FieldValue::arrayUnion({"nuovo", QVariantMap{{"a", 1}}})}});
    QTest::newRow("merge deletes nested") << Write::merge(kDoc, {{"a", QVariantMap{{"b", del}}}, {"c", del}});
    // Siblings under one parent do not conflict, and ab is a separate segment, not something below
    // a.
    QTest::newRow("update deletes at top")
        << Write::update(kDoc, {field("a.b", del), field("a.c", 1), field("ab", 2)});
    QTest::newRow("update sentinel nested")
        << Write::update(kDoc, {field("m", QVariantMap{{"quando", stamp}})});
    // The first path is one segment that contains a dot. Via is a prefix of its text but not of
    // its segments, so there is no conflict.
    QTest::newRow("update literal dotted segment")
        << Write::update(kDoc, {{FieldPath({"Via G. Verdi"}), 1}, field("Via", 2)});
    QTest::newRow("remove") << Write::remove("/clienti/c1/ordini/o1/");
    QTest::newRow("check") << Write::check(kDoc, Precondition::updatedAt(Timestamp::fromMicros(5)));
}

// There is nothing to compare: validate() reports a problem by throwing, and an exception leaving
// the slot fails the test.
void TestProtocolWrites::validWrites()
{
    QFETCH(Write, write);
    write.validate();
}

// The number of segments decides the form: odd is a collection, even is a document. One slash at
// either end is dropped, but an empty segment anywhere else makes the path invalid.
void TestProtocolWrites::resourcePaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("form"); // "collection", "document" or "invalid"
    QTest::addColumn<QString>("normalized");

    QTest::newRow("collection") << "clienti" << "collection" << "clienti";
    QTest::newRow("document") << "clienti/c1" << "document" << "clienti/c1";
    QTest::newRow("slashes around") << "/clienti/c1/" << "document" << "clienti/c1";
    QTest::newRow("subcollection") << "clienti/c1/ordini" << "collection" << "clienti/c1/ordini";
    QTest::newRow("empty") << "" << "invalid" << "";
    QTest::newRow("slash only") << "/" << "invalid" << "";
    QTest::newRow("double slash") << "a//b" << "invalid" << "";
    QTest::newRow("double leading slash") << "//a/b" << "invalid" << "";
    QTest::newRow("dot") << "clienti/." << "invalid" << "";
    QTest::newRow("dot dot") << "clienti/../segreti" << "invalid" << "";
    // Only a segment that is exactly one or two dots is refused; dots within a longer name are
    // fine.
    QTest::newRow("dots inside a name") << "clienti/..c1" << "document" << "clienti/..c1";
    QTest::newRow("tab") << "clienti/c\t1" << "invalid" << "";
    QTest::newRow("nul") << QStringLiteral("clienti/c") + QChar(0) << "invalid" << "";
    QTest::newRow("c1 control") << QStringLiteral("clienti/c") + QChar(0x85) << "invalid" << "";
    // The limit counts UTF-8 bytes in a segment: 750 characters of two bytes each make 1500. The
    // path as a whole is longer than that and still passes.
    QTest::newRow("1500 bytes") << "clienti/" + QString(750, QChar(0xe8)) << "document"
                                << "clienti/" + QString(750, QChar(0xe8));
    QTest::newRow("1501 bytes") << "clienti/" + QString(1501, u'x') << "invalid" << "";
}

// Each row tests all three predicates, so a document must also deny being a collection. The
// normalized text is compared only for valid paths.
void TestProtocolWrites::resourcePaths()
{
    QFETCH(QString, path);
    QFETCH(QString, form);
    QFETCH(QString, normalized);

    const ResourcePath parsed = ResourcePath::parse(path);
    QCOMPARE(parsed.isValid(), form != u"invalid");
    QCOMPARE(parsed.isDocument(), form == u"document");
    QCOMPARE(parsed.isCollection(), form == u"collection");
    if (parsed.isValid())
        QCOMPARE(parsed.toString(), normalized);
}

void TestProtocolWrites::pathNavigation()
{
    const ResourcePath order = ResourcePath::parse("clienti/c1/ordini/o1");
    QCOMPARE(order.lastSegment(), QStringLiteral("o1"));
    QCOMPARE(order.parent().toString(), QStringLiteral("clienti/c1/ordini"));
    QVERIFY(order.parent().isCollection());
    QCOMPARE(order.parent().parent(), ResourcePath::parse("clienti/c1"));
    // Going up from a top-level collection leaves no segments, which is not a valid path.
    QVERIFY(!ResourcePath::parse("clienti").parent().isValid());
    QCOMPARE(ResourcePath::parse("clienti").child("c1"), ResourcePath::parse("clienti/c1"));
    // An empty path can still take a child and serves as the root. A path that failed to parse
    // cannot, as the last check shows, so the two must stay distinguishable.
    QVERIFY(ResourcePath().child("clienti").isCollection());
    QVERIFY(!ResourcePath::parse("clienti").child("a/b").isValid());
    QVERIFY(!ResourcePath::parse("clienti").child("..").isValid());
    QVERIFY(!ResourcePath::parse("a//b").child("c").isValid());
}

void TestProtocolWrites::requiredPathsThrow()
{
    QCOMPARE(requireDocumentPath("/clienti/c1").toString(), QStringLiteral("clienti/c1"));
    QCOMPARE(requireCollectionPath("clienti").toString(), QStringLiteral("clienti"));
    // The flag is true where a document path is demanded and false where a collection path is. An
    // empty path must fail both.
    const QList<std::pair<QString, bool>> wrong{
        {"clienti", true}, {"clienti//c1", true}, {"", true},
        {"clienti/c1", false}, {"clienti/..", false}, {"", false},
    };
    for (const auto &[path, wantsDocument] : wrong) {
        try {
            wantsDocument ? requireDocumentPath(path) : requireCollectionPath(path);
            QFAIL(qPrintable("accepted " + path));
        } catch (const BackendError &error) {
            QCOMPARE(error.code(), ErrorCode::InvalidArgument);
            // The message has to quote the path as the caller passed it.
            QVERIFY2(error.message().contains(path), qPrintable(error.message()));
        }
    }
}

void TestProtocolWrites::documentIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");

    QTest::newRow("plain") << "c1" << true;
    QTest::newRow("spaces and accents") << "Caffè del Borgo" << true;
    QTest::newRow("dots inside") << "a.b" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("newline") << "a\nb" << false;
    QTest::newRow("delete char") << "a\x7f" << false;
}

// The outcome is recorded in a flag and compared after the try block, so one check covers both
// wrongly accepted and wrongly refused ids.
void TestProtocolWrites::documentIds()
{
    QFETCH(QString, id);
    QFETCH(bool, valid);
    bool accepted = true;
    try {
        requireValidId(id);
    } catch (const BackendError &error) {
        QCOMPARE(error.code(), ErrorCode::InvalidArgument);
        accepted = false;
    }
    QCOMPARE(accepted, valid);
}

void TestProtocolWrites::generatedIdsAreUniformAndUnique()
{
    constexpr int kCount = 5000;
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9]{20}$"));
    QSet<QString> ids;
    QHash<QChar, int> counts;
    for (int i = 0; i < kCount; ++i) {
        const QString id = generateDocumentId();
        QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
        ids.insert(id);
        for (const QChar c : id)
            ++counts[c];
    }
    // The set drops duplicates, so a smaller size means that an id was generated twice.
    QCOMPARE(ids.size(), kCount);
    // 100000 characters over 62 symbols: about 1613 each. A biased or truncated alphabet
    // falls far outside these bounds; a fair one essentially never does.
    QCOMPARE(counts.size(), 62);
    // As an example of the bias this catches, taking a random byte modulo 62 would favour the
    // first eight symbols with 5 of 256 values, about 1953 occurrences each, above the upper
    // bound.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        QVERIFY2(it.value() > 1350 && it.value() < 1900, qPrintable(QString(it.key())));
}

void TestProtocolWrites::errorText()
{
    const BackendError error(ErrorCode::NotFound, QStringLiteral("Documento inesistente"));
    QCOMPARE(error.toString(), QStringLiteral("not-found: Documento inesistente"));
    // what() must give the same text as toString(), encoded as UTF-8.
    QCOMPARE(QString::fromUtf8(error.what()), error.toString());
    QCOMPARE(errorCodeName(ErrorCode::FailedPrecondition), QStringLiteral("failed-precondition"));
    QCOMPARE(errorCodeName(ErrorCode::DataLoss), QStringLiteral("data-loss"));
    QCOMPARE(errorCodeName(ErrorCode::Unauthenticated), QStringLiteral("unauthenticated"));
}

QTEST_GUILESS_MAIN(TestProtocolWrites)
#include "tst_protocol_writes.moc"
