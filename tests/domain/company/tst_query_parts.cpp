// Queries whose `in` or `array-contains-any` values exceed what one query holds are asked in parts.
#include "domain/company/query_parts.h"
#include "support/app_fixture.h"

#include <QTest>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

// Checks the splitting by itself first, then the merge of the parts' results against a real
// fixture query.
class TestQueryParts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void chunks()
    {
        QStringList ids;
        for (int i = 0; i < 23; ++i)
            ids << QString::number(i);
        // 23 values in parts of 10 give 10, 10 and 3, in the original order, so the last part
        // starts at 20.
        const QList<QStringList> chunks = disjunctionParts(ids, 10);
        QCOMPARE(chunks.size(), 3);
        QCOMPARE(chunks.at(0).size(), 10);
        QCOMPARE(chunks.at(2), (QStringList{u"20"_s, u"21"_s, u"22"_s}));
        // No values give no parts, rather than one empty part.
        QVERIFY(disjunctionParts({}).isEmpty());
        QCOMPARE(disjunctionParts(ids).size(), 1);
    }

    // 31 tags make two parts of the default size; a document tagged in both comes once.
    void partsAreMergedOnce()
    {
        AppFixture app;
        app.createMember(u"A"_s, u"socio@alfa.example"_s);
        QStringList tags;
        // Numbers are padded to two digits, giving t00 to t30.
        for (int i = 0; i < 31; ++i)
            tags << u"t%1"_s.arg(i, 2, 10, QLatin1Char('0'));
        // t00 falls in the first part and t30 in the second, so both queries return this document.
        app.setAsServer(u"clients/both"_s, {{u"companyId"_s, u"A"_s}, {u"tags"_s, QVariantList{u"t00"_s, u"t30"_s}}});
        app.setAsServer(u"clients/last"_s, {{u"companyId"_s, u"A"_s}, {u"tags"_s, QVariantList{u"t30"_s}}});
        app.setAsServer(u"clients/none"_s, {{u"companyId"_s, u"A"_s}, {u"tags"_s, QVariantList{u"x"_s}}});
        app.signIn(u"socio@alfa.example"_s);

        int queries = 0;
        // The callback builds one query per part; the counter shows how often it was asked.
        const QList<DocumentSnapshot> found = await(getInParts(tags, [&](const QStringList &part) {
            ++queries;
            QVariantList values(part.cbegin(), part.cend());
            return app.documents().collection(u"clients"_s)
                .where(u"companyId"_s, FilterOp::Equal, u"A"_s)
                .where(u"tags"_s, FilterOp::ArrayContainsAny, values);
        }));
        QCOMPARE(queries, 2);
        QStringList ids;
        for (const DocumentSnapshot &document : found)
            ids << document.id();
        // The document found twice appears once, and the one with an unrelated tag is absent.
        QCOMPARE(ids, (QStringList{u"both"_s, u"last"_s}));
    }
};

QTEST_GUILESS_MAIN(TestQueryParts)
#include "tst_query_parts.moc"
