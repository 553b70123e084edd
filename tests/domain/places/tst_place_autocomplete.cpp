// The place search as the work-place dialogs use it: what the two calls send, how their
// replies are read, which details a dialog takes and when a failing search is told.
#include "domain/places/place_autocomplete_service.h"

#include "protocol/backend_error.h"

#include <QTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

using OptionalText = std::optional<QString>;
using OptionalDouble = std::optional<double>;
// QTest::addColumn and QFETCH only compile for types known to Qt's meta-type system, so each
// optional used as a column is declared here, ahead of the first table that needs it.
Q_DECLARE_METATYPE(OptionalText)
Q_DECLARE_METATYPE(OptionalDouble)

class TestPlaceAutocomplete : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void requestsCarryTheTokenOnlyWhenThereIsOne_data();
    void requestsCarryTheTokenOnlyWhenThereIsOne();
    void suggestionReplies_data();
    void suggestionReplies();
    void detailReplies_data();
    void detailReplies();
    void wrongShapesFail_data();
    void wrongShapesFail();
    void onlyTheLatestChoiceCounts();
    void aFailingRunIsToldOnce();
};

void TestPlaceAutocomplete::requestsCarryTheTokenOnlyWhenThereIsOne_data()
{
    QTest::addColumn<OptionalText>("token");
    QTest::newRow("no token") << OptionalText();
    QTest::newRow("token") << OptionalText(u"abc"_s);
}

void TestPlaceAutocomplete::requestsCarryTheTokenOnlyWhenThereIsOne()
{
    QFETCH(OptionalText, token);
    // The query goes out exactly as typed: the spaces around "via roma" must still be there in the
    // request.
    const QVariantMap search = PlaceAutocompleteService::suggestionsRequest(u" via roma "_s, token);
    QCOMPARE(search.value(u"query"_s).toString(), u" via roma "_s);
    QCOMPARE(search.value(u"language"_s).toString(), u"it"_s);
    // The key itself is compared, not its value: without a token the entry has to be absent, not
    // present and null or empty.
    QCOMPARE(search.contains(u"sessionToken"_s), token.has_value());
    const QVariantMap details = PlaceAutocompleteService::detailsRequest(u"N1"_s, token);
    QCOMPARE(details.value(u"placeId"_s).toString(), u"N1"_s);
    QCOMPARE(details.value(u"language"_s).toString(), u"it"_s);
    QCOMPARE(details.contains(u"sessionToken"_s), token.has_value());
    // The token can only be dereferenced when the row has one; in the "no token" row the check on
    // the missing key is enough.
    if (token)
        QCOMPARE(details.value(u"sessionToken"_s).toString(), *token);
}

void TestPlaceAutocomplete::suggestionReplies_data()
{
    QTest::addColumn<QVariantMap>("reply");
    QTest::addColumn<OptionalText>("sent");
    QTest::addColumn<QStringList>("descriptions");
    QTest::addColumn<QStringList>("placeIds");
    QTest::addColumn<OptionalText>("token");

    // The second entry has no description. It still counts as a suggestion and reads as an empty
    // text, so descriptions and place ids stay aligned at index 1.
    const QVariantList two{QVariantMap{{u"description"_s, u"Via Roma, Milano"_s}, {u"placeId"_s, u"N1"_s}},
                           QVariantMap{{u"placeId"_s, u"W2"_s}}};
    // A token in the reply wins over the one sent: "old" goes in, "new" comes out.
    QTest::newRow("suggestions and a new token")
        << QVariantMap{{u"suggestions"_s, two}, {u"sessionToken"_s, u"new"_s}} << OptionalText(u"old"_s)
        << QStringList{u"Via Roma, Milano"_s, QString()} << QStringList{u"N1"_s, u"W2"_s} << OptionalText(u"new"_s);
    // When the reply has no token the one sent is carried on, so "old" goes in and "old" comes
    // out.
    QTest::newRow("no token in the reply keeps the one sent")
        << QVariantMap{{u"suggestions"_s, two}} << OptionalText(u"old"_s)
        << QStringList{u"Via Roma, Milano"_s, QString()} << QStringList{u"N1"_s, u"W2"_s} << OptionalText(u"old"_s);
    // With no token on either side the result holds no token at all, which differs from a token
    // with an empty text.
    QTest::newRow("no token anywhere") << QVariantMap{{u"suggestions"_s, QVariantList()}} << OptionalText()
                                       << QStringList() << QStringList() << OptionalText();
    // A missing list reads as no suggestions and is not an error. The token beside it is still
    // taken.
    QTest::newRow("no suggestions entry") << QVariantMap{{u"sessionToken"_s, u"t"_s}} << OptionalText()
                                          << QStringList() << QStringList() << OptionalText(u"t"_s);
    QTest::newRow("empty reply") << QVariantMap() << OptionalText() << QStringList() << QStringList()
                                 << OptionalText();
    // An empty map is kept as one suggestion with two empty texts. The reader does not filter out
    // incomplete elements.
    QTest::newRow("element without fields")
        << QVariantMap{{u"suggestions"_s, QVariantList{QVariantMap()}}} << OptionalText()
        << QStringList{QString()} << QStringList{QString()} << OptionalText();
}

void TestPlaceAutocomplete::suggestionReplies()
{
    QFETCH(QVariantMap, reply);
    QFETCH(OptionalText, sent);
    QFETCH(QStringList, descriptions);
    QFETCH(QStringList, placeIds);
    QFETCH(OptionalText, token);
    const PlaceSuggestionsResult result = PlaceAutocompleteService::readSuggestionsReply(reply, sent);
    // Flattening the suggestions into two text lists lets QCOMPARE report the first index that
    // differs.
    QStringList readDescriptions, readIds;
    for (const PlaceSuggestion &suggestion : result.suggestions) {
        readDescriptions << suggestion.description;
        readIds << suggestion.placeId;
    }
    QCOMPARE(readDescriptions, descriptions);
    QCOMPARE(readIds, placeIds);
    QCOMPARE(result.sessionToken, token);
}

void TestPlaceAutocomplete::detailReplies_data()
{
    QTest::addColumn<QVariantMap>("reply");
    QTest::addColumn<bool>("hasDetails");
    QTest::addColumn<OptionalDouble>("lat");
    QTest::addColumn<OptionalText>("address");

    // Only latitude and address are compared in this table; the longitude is there to make the
    // reply complete.
    QTest::newRow("number") << QVariantMap{{u"lat"_s, 45.5}, {u"lng"_s, 9.1}, {u"address"_s, u"Via Po"_s}}
                            << true << OptionalDouble(45.5) << OptionalText(u"Via Po"_s);
    QTest::newRow("integer") << QVariantMap{{u"lat"_s, qint64(45)}} << true << OptionalDouble(45.0) << OptionalText();
    // A latitude sent as text is parsed, so "45.5" gives 45.5. Text that is no number is refused
    // instead, see "latitude text not a number" below.
    QTest::newRow("number as text") << QVariantMap{{u"lat"_s, u"45.5"_s}} << true << OptionalDouble(45.5)
                                    << OptionalText();
    // Any content makes the details exist, even when the coordinates are unknown. Only the empty
    // map gives no details at all.
    QTest::newRow("missing") << QVariantMap{{u"placeId"_s, u"N1"_s}} << true << OptionalDouble() << OptionalText();
    // QVariant would turn true into 1.0, so the reader has to rule out booleans itself; the
    // latitude stays unknown, without an error.
    QTest::newRow("boolean") << QVariantMap{{u"lat"_s, true}} << true << OptionalDouble() << OptionalText();
    QTest::newRow("no data") << QVariantMap() << false << OptionalDouble() << OptionalText();
}

void TestPlaceAutocomplete::detailReplies()
{
    QFETCH(QVariantMap, reply);
    QFETCH(bool, hasDetails);
    QFETCH(OptionalDouble, lat);
    QFETCH(OptionalText, address);
    const std::optional<PlaceDetails> details = PlaceAutocompleteService::readDetailsReply(reply);
    QCOMPARE(details.has_value(), hasDetails);
    // The "no data" row ends here, since an empty optional must not be dereferenced.
    if (!details)
        return;
    QCOMPARE(details->lat, lat);
    QCOMPARE(details->address, address);
}

void TestPlaceAutocomplete::wrongShapesFail_data()
{
    QTest::addColumn<QVariantMap>("reply");
    QTest::addColumn<bool>("isDetails");

    // The last column picks the reader that gets the reply: false for suggestions, true for
    // details. An entry that is missing is tolerated by both, while one of the wrong kind throws.
    QTest::newRow("suggestions not a list") << QVariantMap{{u"suggestions"_s, u"x"_s}} << false;
    QTest::newRow("element not a map") << QVariantMap{{u"suggestions"_s, QVariantList{u"x"_s}}} << false;
    QTest::newRow("description a number")
        << QVariantMap{{u"suggestions"_s, QVariantList{QVariantMap{{u"description"_s, 3}}}}} << false;
    QTest::newRow("token a number") << QVariantMap{{u"sessionToken"_s, 3}} << false;
    QTest::newRow("latitude text not a number") << QVariantMap{{u"lat"_s, u"nord"_s}} << true;
    QTest::newRow("place id a number") << QVariantMap{{u"placeId"_s, 4}} << true;
    QTest::newRow("name a list") << QVariantMap{{u"name"_s, QVariantList()}} << true;
}

void TestPlaceAutocomplete::wrongShapesFail()
{
    QFETCH(QVariantMap, reply);
    QFETCH(bool, isDetails);
    // The empty braces stand for no token sent, so the failure can come only from the reply.
    if (isDetails)
        QVERIFY_THROWS_EXCEPTION(BackendError, PlaceAutocompleteService::readDetailsReply(reply));
    else
        QVERIFY_THROWS_EXCEPTION(BackendError, PlaceAutocompleteService::readSuggestionsReply(reply, {}));
}

void TestPlaceAutocomplete::onlyTheLatestChoiceCounts()
{
    PlaceChoiceCounter counter;
    // choose() hands out a number for each choice, and only the newest one is current. The second
    // call therefore retires the first number.
    const quint64 first = counter.choose();
    const quint64 second = counter.choose();
    QVERIFY(!counter.isCurrent(first));
    QVERIFY(counter.isCurrent(second));
    // Editing the address retires the number in force although no newer choice was made; a reply
    // that belongs to it no longer counts.
    counter.addressEdited();
    QVERIFY(!counter.isCurrent(second));
    // The edit does not block the counter: the next choice is current again.
    const quint64 third = counter.choose();
    QVERIFY(counter.isCurrent(third));
}

void TestPlaceAutocomplete::aFailingRunIsToldOnce()
{
    SearchFailureGate gate;
    // failed() answers whether this failure should be told and changes the gate as it does so. The
    // calls must stay in this order: the first one is told, the following ones are silent.
    QVERIFY(gate.failed());
    QVERIFY(!gate.failed());
    QVERIFY(!gate.failed());
    // A success ends the run of failures, so the next failure is told again.
    gate.succeeded();
    QVERIFY(gate.failed());
}

// The Q_OBJECT class is defined in this .cpp file, so its moc output has to be included here,
// after the class.
QTEST_GUILESS_MAIN(TestPlaceAutocomplete)
#include "tst_place_autocomplete.moc"
