/*
 * Checks that a list model updated change by change holds the same rows as one built afresh from
 * the same data. Each table row gives a kind of list and a sequence of text steps; apply turns a
 * step into a document write, a deletion or a sign-in, which reaches the live model through its
 * provider. After each step a new holder and model are loaded and both are compared as text. The
 * signals seen over the sequence are compared at the end, so right rows reached by a reset would
 * still fail.
 */
#include "domain/sales/clients_provider.h"
#include "domain/sales/sales_list_models.h"
#include "domain/sales/sample_products_provider.h"
#include "support/app_fixture.h"

#include <QAbstractItemModelTester>
#include <QTest>

#include <memory>

using namespace tarvio;
using namespace tarvio::test;
using namespace Qt::StringLiterals;

namespace {

const QString kFirstEmail = u"primo@example.com"_s;
const QString kSecondEmail = u"secondo@example.com"_s;

enum class Kind { Products, Clients };

QString collectionOf(Kind kind)
{
    return kind == Kind::Products ? u"sample_products"_s : u"clients"_s;
}

// `detail` is a product's description or a client's e-mail: what the second line shows.
QVariantMap documentOf(Kind kind, const QString &id, const QString &name, const QString &detail, const QString &company)
{
    if (kind == Kind::Products)
        return SampleProduct{id, name, detail, 5, company, {}, {}}.toJson();
    return Client{id, name, detail, u"02 1"_s, company, {}, {}, {}, {}}.toJson();
}

// A holder and its model, seen through what both kinds share.
struct Rows {
    // Declared before the model so that it is destroyed after it: members go in reverse order, and
    // the model was built on a reference to this holder.
    std::unique_ptr<CompanyLiveListBase> holder;
    std::unique_ptr<QAbstractItemModel> model;
    std::function<bool()> loading;

    // Joins id, name and second line of every row in model order, so a single comparison covers
    // order and content. A seeded product row starts with "p4|Banana|prima".
    QStringList shown() const
    {
        QStringList rows;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            rows.append(index.data(SalesRowRoles::IdRole).toString() % u'|' % index.data().toString() % u'|'
                        % index.data(SalesRowRoles::SubtitleRole).toString());
        }
        return rows;
    }
};

// The loading function needs the concrete provider, so it keeps a raw pointer taken before the
// holder moves into its base pointer. The move hands over ownership only; the object stays where
// it is, and pointer and model remain usable as long as the holder lives.
Rows rowsOf(Kind kind, Backend &backend)
{
    Rows rows;
    if (kind == Kind::Products) {
        auto holder = std::make_unique<SampleProductsProvider>(backend);
        rows.model = std::make_unique<SampleProductsModel>(*holder);
        rows.loading = [raw = holder.get()] { return raw->isLoading(); };
        rows.holder = std::move(holder);
    } else {
        auto holder = std::make_unique<ClientsProvider>(backend);
        rows.model = std::make_unique<ClientsModel>(*holder);
        rows.loading = [raw = holder.get()] { return raw->isLoading(); };
        rows.holder = std::move(holder);
    }
    return rows;
}

// One step of a sequence: "add id name", "rename id name", "detail id text", "delete id",
// "break id" (a field the reader refuses), "reverse" (every name at once, in one commit, so the
// order turns round) or "switch" (the other company's member signs in).
using Steps = QStringList;

} // namespace

// Lets the test table store the enum in a QVariant. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Kind)

class TestSalesListModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup() { m_app.reset(); }

    void followsChangesLikeAFreshModel_data();
    void followsChangesLikeAFreshModel();

private:
    void apply(Kind kind, const QString &step);

    std::unique_ptr<AppFixture> m_app;
    bool m_secondSignedIn = false;
};

// Seeds both collections alike. By name the records of c1 stand as p2 Albicocca, p4 Banana, p6
// Ciliegia, p3 Datteri, p1 Fico, p5 Gelso, and the steps in the table rely on these places. The
// two records of c2 must show only while the second member is signed in.
void TestSalesListModels::init()
{
    m_app = std::make_unique<AppFixture>();
    m_app->createMember(u"c1"_s, kFirstEmail);
    m_app->createMember(u"c2"_s, kSecondEmail);
    // The same test object serves all table rows, so a switch left over from the previous one has
    // to be undone, or added documents would go to c2.
    m_secondSignedIn = false;
    for (const Kind kind : {Kind::Products, Kind::Clients}) {
        const QString prefix = collectionOf(kind) % u'/';
        const QStringList names{u"Fico"_s, u"Albicocca"_s, u"Datteri"_s, u"Banana"_s, u"Gelso"_s, u"Ciliegia"_s};
        for (int i = 0; i < names.size(); ++i) {
            const QString id = u"p%1"_s.arg(i + 1);
            m_app->setAsServer(prefix % id, documentOf(kind, id, names.at(i), u"prima"_s, u"c1"_s));
        }
        m_app->setAsServer(prefix % u"k1"_s, documentOf(kind, u"k1"_s, u"Kiwi"_s, u"altra"_s, u"c2"_s));
        m_app->setAsServer(prefix % u"k2"_s, documentOf(kind, u"k2"_s, u"Lampone"_s, u"altra"_s, u"c2"_s));
    }
}

// Words are split at single spaces, so a name or detail cannot contain one. An added document gets
// the company of the member signed in at that moment: in the long sequence k3 comes after a switch
// and belongs to c2.
void TestSalesListModels::apply(Kind kind, const QString &step)
{
    const QStringList words = step.split(u' ');
    const QString prefix = collectionOf(kind) % u'/';
    const QString company = m_secondSignedIn ? u"c2"_s : u"c1"_s;
    const QString &verb = words.at(0);
    if (verb == u"add") {
        m_app->setAsServer(prefix % words.at(1), documentOf(kind, words.at(1), words.at(2), u"nuova"_s, company));
    } else if (verb == u"rename") {
        // The merge replaces only the name, so this step also repairs a record whose name "break"
        // has made unreadable.
        m_app->mergeAsServer(prefix % words.at(1), {{u"name"_s, words.at(2)}});
    } else if (verb == u"detail") {
        const QString field = kind == Kind::Products ? u"description"_s : u"email"_s;
        m_app->mergeAsServer(prefix % words.at(1), {{field, words.at(2)}});
    } else if (verb == u"delete") {
        m_app->removeAsServer(prefix % words.at(1));
    } else if (verb == u"break") {
        // A number where the reader wants text: the document still exists, but its row has to
        // disappear.
        m_app->mergeAsServer(prefix % words.at(1), {{u"name"_s, 7}});
    } else if (verb == u"reverse") {
        const QList<DocumentSnapshot> documents =
            await(m_app->documents().collection(collectionOf(kind)).where(u"companyId"_s, Op::Equal, company).get()).docs();
        QList<Write> writes;
        for (const DocumentSnapshot &document : documents) {
            const QString name = document.data().value(u"name"_s).toString();
            QString turned;
            // Mirrors each letter within the alphabet, a to z and b to y. Fico becomes urxl and
            // Gelso tvohl, so Fico now sorts after Gelso. This works only for names made of the
            // letters a to z, as the seeded ones are.
            for (const QChar letter : name)
                turned.append(QChar(u'z' - (letter.toLower().unicode() - u'a')));
            writes << Write::merge(document.path(), {{u"name"_s, turned}});
        }
        m_app->core().documents().commit(Caller::server(), writes);
    } else if (verb == u"switch") {
        m_secondSignedIn = !m_secondSignedIn;
        m_app->signIn(m_secondSignedIn ? kSecondEmail : kFirstEmail);
    } else {
        QFAIL(qPrintable(u"unknown step "_s + step));
    }
}

void TestSalesListModels::followsChangesLikeAFreshModel_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Steps>("steps");
    // The kinds of row signals the steps may cause; a reset is never one of them.
    QTest::addColumn<QStringList>("signalKinds");
    // These lists must be in alphabetical order, because the signals seen are sorted before they
    // are compared.
    const QStringList inserted{u"inserted"_s};
    const QStringList movedAndChanged{u"changed"_s, u"moved"_s};
    QTest::newRow("added first") << Kind::Products << Steps{u"add p7 Abete"_s} << inserted;
    QTest::newRow("added last") << Kind::Products << Steps{u"add p7 Zucca"_s} << inserted;
    // Gelso is last and Abete sorts even before Albicocca. The row has to move and also show a new
    // name, hence two kinds of signal.
    QTest::newRow("renamed from the end to the start")
        << Kind::Products << Steps{u"rename p5 Abete"_s} << movedAndChanged;
    QTest::newRow("renamed from the start to the end")
        << Kind::Products << Steps{u"rename p2 Zucca"_s} << movedAndChanged;
    // Dattero still falls between Ciliegia and Fico, so the row keeps its place and only its data
    // changes.
    QTest::newRow("renamed in place") << Kind::Products << Steps{u"rename p3 Dattero"_s}
                                      << QStringList{u"changed"_s};
    QTest::newRow("second line edited") << Kind::Products << Steps{u"detail p4 dopo"_s}
                                        << QStringList{u"changed"_s};
    // Places shift as rows go: when p3 is deleted it is the third of five, and p5 is then the last
    // of four.
    QTest::newRow("deleted first, middle, last")
        << Kind::Products << Steps{u"delete p2"_s, u"delete p3"_s, u"delete p5"_s} << QStringList{u"removed"_s};
    // Three records end up named Fico, so the updated model must also order equal names as a fresh
    // one does.
    QTest::newRow("same name as another") << Kind::Products << Steps{u"add p0 Fico"_s, u"rename p6 Fico"_s}
                                          << QStringList{u"changed"_s, u"inserted"_s, u"moved"_s};
    QTest::newRow("order turned round in one commit")
        << Kind::Products << Steps{u"reverse"_s} << movedAndChanged;
    QTest::newRow("unreadable, then readable again")
        << Kind::Products << Steps{u"break p3"_s, u"rename p3 Anice"_s} << QStringList{u"inserted"_s, u"removed"_s};
    // Changing company must show as rows removed and inserted, since a reset would add a kind that
    // is not listed.
    QTest::newRow("everything, then another company and back")
        << Kind::Products
        << Steps{u"add p7 Mora"_s, u"rename p1 Abete"_s, u"detail p4 dopo"_s, u"delete p6"_s, u"switch"_s,
                 u"add k3 Aglio"_s, u"rename k1 Zenzero"_s, u"switch"_s, u"rename p7 Zucca"_s}
        << QStringList{u"changed"_s, u"inserted"_s, u"moved"_s, u"removed"_s};
    QTest::newRow("clients: added, renamed, edited, deleted")
        << Kind::Clients << Steps{u"add p7 Bar"_s, u"rename p5 Abete"_s, u"detail p1 nuovo@example.it"_s, u"delete p2"_s}
        << QStringList{u"changed"_s, u"inserted"_s, u"moved"_s, u"removed"_s};
}

// After each step the rows, kept up to date change by change, are those of a holder and model
// built afresh; they were never reset.
void TestSalesListModels::followsChangesLikeAFreshModel()
{
    QFETCH(Kind, kind);
    QFETCH(Steps, steps);
    QFETCH(QStringList, signalKinds);
    m_app->signIn(kFirstEmail);
    const Rows live = rowsOf(kind, *m_app->backend);
    QAbstractItemModelTester tester(live.model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The first load must be over before the signals are connected, or the inserts of the seeded
    // rows would count in every sequence.
    QTRY_VERIFY(!live.loading());
    QCOMPARE(live.model->rowCount(), 6);

    QSet<QString> seen;
    QAbstractItemModel *model = live.model.get();
    connect(model, &QAbstractItemModel::rowsInserted, this, [&] { seen.insert(u"inserted"_s); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [&] { seen.insert(u"removed"_s); });
    connect(model, &QAbstractItemModel::rowsMoved, this, [&] { seen.insert(u"moved"_s); });
    connect(model, &QAbstractItemModel::dataChanged, this, [&] { seen.insert(u"changed"_s); });
    // Recorded although no sequence expects it: a reset adds an entry to the set and makes the
    // last comparison fail.
    connect(model, &QAbstractItemModel::modelReset, this, [&] { seen.insert(u"reset"_s); });
    for (const QString &step : std::as_const(steps)) {
        apply(kind, step);
        const Rows fresh = rowsOf(kind, *m_app->backend);
        // After a switch the live holder loads again too, so both must have finished before their
        // rows mean anything.
        QTRY_VERIFY(!fresh.loading() && !live.loading());
        // The comparison is retried because the fresh holder can know of a change before the live
        // one has been told.
        QTRY_COMPARE(live.shown(), fresh.shown());
    }
    QStringList kinds(seen.cbegin(), seen.cend());
    kinds.sort();
    QCOMPARE(kinds, signalKinds);
}

QTEST_GUILESS_MAIN(TestSalesListModels)
#include "tst_sales_list_models.moc"
