// The kit's address field: which texts it searches and what its list shows meanwhile, by the way
// it counts a query (trimmed, as the work-place dialogs do, or as typed, as the meeting-point
// search does).
#include "support/await.h"
#include "ui/address_search_field.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// Answers at once with one suggestion named after the query, and keeps what it was asked.
class RecordingLookup : public AddressLookup {
public:
    // Only the pointer is kept, so the list has to outlive this lookup and the field that owns it.
    // The test declares `queries` before `field` for that reason.
    explicit RecordingLookup(QStringList *asked) : m_asked(asked) {}
    int minQueryLength() const override { return 3; }
    QCoro::Task<AddressSuggestions> suggestions(QString query, std::optional<QString>) override
    {
        // The query is stored exactly as it arrived, spaces included, which is how a row can tell
        // a trimmed query from an untrimmed one.
        m_asked->append(query);
        AddressSuggestions found;
        found.suggestions.append(AddressSuggestion{query, u"id-"_s + query});
        co_return found;
    }
    QCoro::Task<std::optional<AddressPosition>> position(AddressSuggestion, std::optional<QString>) override
    {
        co_return std::nullopt;
    }

private:
    QStringList *m_asked;
};

QStringList rows(const QListWidget *list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts.append(list->item(row)->text());
    return texts;
}

} // namespace

class TestAddressSearchField : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void countsTheQueryAsItWasToldTo_data();
    void countsTheQueryAsItWasToldTo();
};

void TestAddressSearchField::countsTheQueryAsItWasToldTo_data()
{
    QTest::addColumn<bool>("asTyped");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("listed");

    const QStringList earlier{u"Monza"_s};
    // Trimmed, "Mo " counts two characters against the minimum of three: the lookup is not asked,
    // and the earlier result gives way to a single row saying that nothing was found.
    QTest::newRow("trimmed: two letters and a space") << false << u"Mo "_s << QStringList() << QStringList{u"Nessun risultato"_s};
    QTest::newRow("trimmed: sent trimmed") << false << u" Lecco "_s << QStringList{u"Lecco"_s} << QStringList{u"Lecco"_s};
    // The same text counts three characters with its space, so it reaches the minimum and is sent
    // with the space still on it.
    QTest::newRow("as typed: two letters and a space") << true << u"Mo "_s << QStringList{u"Mo "_s} << QStringList{u"Mo "_s};
    QTest::newRow("as typed: sent untrimmed") << true << u" Lecco "_s << QStringList{u" Lecco "_s}
                                              << QStringList{u" Lecco "_s};
    // Two characters are too few here as well, but in this mode the rows of the earlier search
    // stay, so the list still shows "Monza".
    QTest::newRow("as typed: too short keeps the results") << true << u"Mo"_s << QStringList() << earlier;
}

void TestAddressSearchField::countsTheQueryAsItWasToldTo()
{
    QFETCH(bool, asTyped);
    QFETCH(QString, text);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, listed);
    QStringList queries;
    AddressSearchField field(u"Indirizzo"_s, {}, std::make_unique<RecordingLookup>(&queries));
    field.setQueryCounting(asTyped ? AddressSearchField::QueryCounting::AsTyped
                                   : AddressSearchField::QueryCounting::Trimmed);
    field.show();
    // What an earlier search listed.
    field.field()->edit()->setText(u"Monza"_s);
    test::await(field.search());
    // Forgets the "Monza" query while its row stays in the list; otherwise each expected `asked`
    // value would have to begin with it.
    queries.clear();

    field.field()->edit()->setText(text);
    test::await(field.search());
    QCOMPARE(queries, asked);
    QCOMPARE(rows(field.suggestionList()), listed);
}

QTEST_MAIN(TestAddressSearchField)
#include "tst_address_search_field.moc"
