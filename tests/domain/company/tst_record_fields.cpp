// How records read stored fields: the strict readers refuse another type with one error, the
// loose ones count it as missing.
#include "domain/company/record_fields.h"

#include <QTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// One entry per reader function, so that a data row can name the reader it exercises and readAs
// can give all results one comparable form.
enum class Reader { OptionalText, RequiredText, WholeNumber, Map, TextList, TextListOrEmpty, Number, Flag, Timestamp, GeoPoint };

// What the reader gives, as text, or "error" when it refuses.
QString readAs(Reader reader, const QVariantMap &data)
{
    using namespace record_fields;
    const QString field = u"f"_s;
    const auto none = u"none"_s;
    try {
        switch (reader) {
        case Reader::OptionalText:
            // A missing value becomes the word none, which keeps it apart from a stored text that
            // happens to be empty.
            return optionalText(data, field).value_or(none);
        case Reader::RequiredText:
            return requiredText(data, field);
        case Reader::WholeNumber:
            return QString::number(requiredWholeNumber(data, field));
        case Reader::Map:
            return requiredMap(data, field).keys().join(u',');
        case Reader::TextList: {
            const std::optional<QStringList> list = optionalTextList(data, field);
            return list ? list->join(u',') : none;
        }
        case Reader::TextListOrEmpty:
            // This reader has no missing state of its own: it gives a plain list, which joins to
            // an empty text when there is nothing in it.
            return textListOrEmpty(data, field).join(u',');
        case Reader::Number: {
            const std::optional<double> number = optionalNumber(data, field);
            return number ? QString::number(*number) : none;
        }
        case Reader::Flag: {
            const std::optional<bool> flag = optionalFlag(data, field);
            // Three outcomes are kept apart: yes, no, and none for a flag that is not stored.
            return flag ? (*flag ? u"yes"_s : u"no"_s) : none;
        }
        case Reader::Timestamp: {
            const std::optional<tarvio::Timestamp> at = optionalTimestamp(data, field);
            // Converted to UTC, so the expected text does not depend on the time zone of the
            // machine.
            return at ? at->toDateTime().toUTC().toString(Qt::ISODate) : none;
        }
        case Reader::GeoPoint: {
            const std::optional<tarvio::GeoPoint> point = optionalGeoPoint(data, field);
            return point ? u"%1;%2"_s.arg(point->latitude).arg(point->longitude) : none;
        }
        }
    } catch (const FieldTypeError &error) {
        // Refusing is not enough: the error must name the field that was read and carry
        // InvalidArgument. Otherwise a text is returned that no row expects, and the comparison
        // fails.
        if (error.field() != field || error.code() != ErrorCode::InvalidArgument)
            return u"wrong error"_s;
        return u"error"_s;
    }
    // Each enumerator returns inside the switch, so this serves only a value outside the enum.
    return {};
}

} // namespace

// Lets the enum travel through the test data table, which stores and fetches its cells by
// meta-type.
Q_DECLARE_METATYPE(Reader)

class TestRecordFields : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void strictReaders_data();
    void strictReaders();
    void errorWords();
    void looseReaders();
};

void TestRecordFields::strictReaders_data()
{
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("read");
    // An invalid variant stands for a field that is not in the map at all; strictReaders leaves it
    // out.
    const QVariant missing;
    const QVariant instant = QVariant::fromValue(Timestamp::fromDateTime(QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC)));
    QTest::newRow("text") << Reader::OptionalText << QVariant(u"Sede"_s) << u"Sede"_s;
    QTest::newRow("text missing") << Reader::OptionalText << missing << u"none"_s;
    QTest::newRow("text as a number") << Reader::OptionalText << QVariant(3) << u"error"_s;
    QTest::newRow("required text") << Reader::RequiredText << QVariant(u"Sede"_s) << u"Sede"_s;
    QTest::newRow("required text missing") << Reader::RequiredText << missing << u"error"_s;
    // A stored null is a valid variant, so it does reach the map, and a required text refuses it
    // just as it refuses a missing field.
    QTest::newRow("required text null") << Reader::RequiredText << QVariant::fromValue(nullptr) << u"error"_s;
    QTest::newRow("whole number") << Reader::WholeNumber << QVariant(qint64(-3)) << u"-3"_s;
    QTest::newRow("whole number missing") << Reader::WholeNumber << missing << u"error"_s;
    // The stored type decides, not the value: 3.0 is refused although it has no fraction.
    QTest::newRow("whole number as double") << Reader::WholeNumber << QVariant(3.0) << u"error"_s;
    QTest::newRow("whole number as text") << Reader::WholeNumber << QVariant(u"3"_s) << u"error"_s;
    // 2 to the power of 40 is 1099511627776, far above the int maximum of 2147483647. It must be
    // refused, not cut down to the low bits.
    QTest::newRow("whole number past int") << Reader::WholeNumber << QVariant(qint64(1) << 40) << u"error"_s;
    QTest::newRow("map") << Reader::Map << QVariant(QVariantMap{{u"a"_s, 1}}) << u"a"_s;
    QTest::newRow("map missing") << Reader::Map << missing << u"error"_s;
    QTest::newRow("map as a list") << Reader::Map << QVariant(QVariantList{1}) << u"error"_s;
    QTest::newRow("list") << Reader::TextList << QVariant(QVariantList{u"a"_s, u"b"_s}) << u"a,b"_s;
    QTest::newRow("list missing") << Reader::TextList << missing << u"none"_s;
    QTest::newRow("list as text") << Reader::TextList << QVariant(u"a"_s) << u"error"_s;
    // One entry of another type refuses the whole list; the good entry is not kept.
    QTest::newRow("list with a number") << Reader::TextList << QVariant(QVariantList{u"a"_s, 2}) << u"error"_s;
    // Lenient about the field but not about its entries: something that is not a list reads as
    // empty, while a list holding a flag is still an error.
    QTest::newRow("list or empty, as text") << Reader::TextListOrEmpty << QVariant(u"a"_s) << QString();
    QTest::newRow("list or empty, with a flag") << Reader::TextListOrEmpty << QVariant(QVariantList{true}) << u"error"_s;
    // Integers and doubles both count as numbers here, unlike the whole number reader, which takes
    // no double.
    QTest::newRow("integer as number") << Reader::Number << QVariant(qint64(45)) << u"45"_s;
    QTest::newRow("double") << Reader::Number << QVariant(7.5) << u"7.5"_s;
    QTest::newRow("number as text") << Reader::Number << QVariant(u"7.5"_s) << u"error"_s;
    // A stored false has to read as no; none would mean the value was mistaken for a missing one.
    QTest::newRow("flag") << Reader::Flag << QVariant(false) << u"no"_s;
    QTest::newRow("flag as text") << Reader::Flag << QVariant(u"true"_s) << u"error"_s;
    QTest::newRow("timestamp") << Reader::Timestamp << instant << u"2024-03-01T09:00:00Z"_s;
    QTest::newRow("timestamp as text") << Reader::Timestamp << QVariant(u"2024-03-01"_s) << u"error"_s;
    QTest::newRow("geopoint") << Reader::GeoPoint << QVariant::fromValue(GeoPoint{45.5, 9.25}) << u"45.5;9.25"_s;
    QTest::newRow("geopoint as a map") << Reader::GeoPoint << QVariant(QVariantMap{{u"lat"_s, 1}}) << u"error"_s;
}

void TestRecordFields::strictReaders()
{
    QFETCH(Reader, reader);
    QFETCH(QVariant, stored);
    QFETCH(QString, read);
    QVariantMap data;
    // Leaving the key out is what makes the field missing, as opposed to present with a null
    // value.
    if (stored.isValid())
        data.insert(u"f"_s, stored);
    QCOMPARE(readAs(reader, data), read);
}

// The one text of a wrongly typed field, which pages show after their own words.
void TestRecordFields::errorWords()
{
    try {
        // The last argument says which document the fields came from. It ends up in the error's
        // document(), not in the text shown to the user.
        record_fields::text({{u"phone"_s, 333}}, u"phone"_s, u"users/u1"_s);
        QFAIL("the read should have failed");
    } catch (const FieldTypeError &error) {
        QCOMPARE(error.message(), u"il campo phone ha un tipo non valido"_s);
        QCOMPARE(error.document(), u"users/u1"_s);
    }
}

void TestRecordFields::looseReaders()
{
    using namespace record_fields;
    // Where a strict reader would throw, the loose ones give no value or skip what does not fit.
    QCOMPARE(looseText(QVariant(5)), std::nullopt);
    // Only the number is dropped and the texts around it stay, whereas optionalTextList refuses
    // such a list outright.
    QCOMPARE(looseTextList(QVariant(QVariantList{u"a"_s, 1, u"b"_s})), (QStringList{u"a"_s, u"b"_s}));
    QCOMPARE(looseTextList(QVariant(u"a"_s)), QStringList());
    // Text is accepted when it is a whole number once the blanks around it are gone.
    QCOMPARE(looseWholeNumber(QVariant(u" -12 "_s)), std::optional<int>(-12));
    // A stored double loses its fraction, 3.9 giving 3, but the text 3.9 is not a whole number and
    // gives nothing. 1e12 does not fit an int and gives nothing either.
    QCOMPARE(looseWholeNumber(QVariant(3.9)), std::optional<int>(3));
    QCOMPARE(looseWholeNumber(QVariant(u"3.9"_s)), std::nullopt);
    QCOMPARE(looseWholeNumber(QVariant(1e12)), std::nullopt);
    // A map of seconds and nanoseconds is read as a timestamp: 1709283600 seconds after the epoch
    // is 1 March 2024, 09:00 UTC, the same instant as the ISO text below.
    const QVariantMap seconds{{u"seconds"_s, qint64(1709283600)}, {u"nanoseconds"_s, qint64(0)}};
    QCOMPARE(looseDate(QVariant(seconds))->toUTC(), QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC));
    QCOMPARE(looseDate(QVariant(u"2024-03-01T09:00:00Z"_s))->toUTC(), QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC));
    QCOMPARE(looseDate(QVariant(u"ieri"_s)), std::nullopt);
    // A flag is not taken for a number of seconds.
    QCOMPARE(looseDate(QVariant(true)), std::nullopt);
}

QTEST_GUILESS_MAIN(TestRecordFields)
#include "tst_record_fields.moc"
