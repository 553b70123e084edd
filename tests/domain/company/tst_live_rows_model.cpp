/*
 * Checks how LiveRowsModel gets from one version of its rows to the next: which row signals it
 * sends, in which order, and whether persistent indexes stay on their rows. A test hands
 * takeRows() a first version, attaches a SignalLog, hands over the next version and compares the
 * rows shown with the signals logged. Rows are matched by id, while the rest of a row only decides
 * whether a kept row has changed. A QAbstractItemModelTester watches each model meanwhile and
 * turns inconsistent signals into test failures.
 */
#include "domain/company/live_rows_model.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <utility>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// The id says which row it is. The comparison covers the text as well, so a row kept with another
// text differs from its earlier self and is reported as changed.
struct Item {
    QString id;
    QString text;
    bool operator==(const Item &) const = default;
};

// Rows that cannot be compared: every kept row counts as changed.
struct Opaque {
    QString id;
};

// Adds the data() a concrete model needs and makes takeRows() callable from the tests, whatever
// access the base gives it.
template<typename Row>
class RowsModel : public LiveRowsModel<Row> {
public:
    RowsModel() : LiveRowsModel<Row>(nullptr) {}
    using LiveRowsModel<Row>::takeRows;

    QVariant data(const QModelIndex &index, int role) const override
    {
        // The base depends on Row, so its members are found only through this->. An index without
        // a row gives a null pointer and so an empty QVariant.
        const Row *row = this->rowAt(index);
        if (!row || role != Qt::DisplayRole)
            return {};
        // Chosen at compile time: Item has a text and shows as "a:1", Opaque has none and shows
        // its bare id. The % operator yields a string builder, which has to become a QString
        // before it can go into a QVariant.
        if constexpr (requires { row->text; })
            return QString(row->id % u':' % row->text);
        else
            return row->id;
    }
};

// "a:1" is the row a with text 1; a bare "a" has the text "-".
QList<Item> itemsOf(const QStringList &specs)
{
    QList<Item> items;
    for (const QString &spec : specs) {
        const qsizetype colon = spec.indexOf(u':');
        // Only the first colon splits: "b:2" gives the id b and the text 2, and "a:1:2" would give
        // the text "1:2".
        items.append(colon < 0 ? Item{spec, u"-"_s} : Item{spec.left(colon), spec.mid(colon + 1)});
    }
    return items;
}

// Reads through index() and data() as a view would, so a wrong row count or a wrong rowAt() shows
// up too.
QStringList shown(const QAbstractItemModel &model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows.append(model.index(row, 0).data().toString());
    return rows;
}

// Has to build the same text as RowsModel::data() does for an Item, since the tests compare the
// two lists directly.
QStringList shownItems(const QList<Item> &items)
{
    QStringList rows;
    for (const Item &item : items)
        rows.append(item.id % u':' % item.text);
    return rows;
}

// The row signals of a model, in their order, by their short names.
class SignalLog : public QObject {
public:
    // Logs one name for each signal, not for each row: four rows inserted together give a single
    // "inserted". Attach it after the first version to leave that version's signals out.
    explicit SignalLog(QAbstractItemModel &model)
    {
        connect(&model, &QAbstractItemModel::rowsRemoved, this, [this] { m_names.append(u"removed"_s); });
        connect(&model, &QAbstractItemModel::rowsInserted, this, [this] { m_names.append(u"inserted"_s); });
        connect(&model, &QAbstractItemModel::rowsMoved, this, [this] { m_names.append(u"moved"_s); });
        connect(&model, &QAbstractItemModel::dataChanged, this, [this] { m_names.append(u"changed"_s); });
        connect(&model, &QAbstractItemModel::modelReset, this, [this] { m_names.append(u"reset"_s); });
    }
    // Empties the log as well, so the next call returns only what came since this one.
    QStringList take() { return std::exchange(m_names, {}); }

private:
    QStringList m_names;
};

} // namespace

class TestLiveRowsModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void followsEachVersion_data();
    void followsEachVersion();
    void randomVersionsKeepEveryRowOnItsIndex();
    void idTwiceResetsUntilUnique();
    void manyMovesResetOnce();
    void rowsThatCannotBeComparedAllChange();
};

void TestLiveRowsModel::followsEachVersion_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QStringList>("signalNames");
    const QStringList abcd{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    const QStringList moved{u"moved"_s};
    QTest::newRow("first rows") << QStringList() << abcd << QStringList{u"inserted"_s};
    QTest::newRow("all gone") << abcd << QStringList() << QStringList{u"removed"_s};
    QTest::newRow("unchanged") << abcd << abcd << QStringList();
    // One row that crosses the others is one move: d goes to the front, rather than a, b and c
    // each going back by one.
    QTest::newRow("last to first") << abcd << QStringList{u"d"_s, u"a"_s, u"b"_s, u"c"_s} << moved;
    QTest::newRow("first to last") << abcd << QStringList{u"b"_s, u"c"_s, u"d"_s, u"a"_s} << moved;
    QTest::newRow("neighbours swapped") << abcd << QStringList{u"a"_s, u"c"_s, u"b"_s, u"d"_s} << moved;
    const QStringList abcdef{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s};
    QTest::newRow("moved up between kept rows")
        << abcdef << QStringList{u"a"_s, u"e"_s, u"b"_s, u"c"_s, u"d"_s, u"f"_s} << moved;
    QTest::newRow("moved down between kept rows")
        << abcdef << QStringList{u"a"_s, u"c"_s, u"d"_s, u"e"_s, u"b"_s, u"f"_s} << moved;
    // The moves are as few as possible. Here a and one of d, c and b can stay in order, so 4 - 2 =
    // 2 rows move. In the reversed row below only one row can stay, which leaves 3 moves.
    QTest::newRow("swapped apart") << abcd << QStringList{u"a"_s, u"d"_s, u"c"_s, u"b"_s} << (moved + moved);
    QTest::newRow("reversed") << abcd << QStringList{u"d"_s, u"c"_s, u"b"_s, u"a"_s} << (moved + moved + moved);
    // Changed rows next to each other, here 1 and 2, share one dataChanged range; rows 0 and 3 in
    // the case below need one signal each.
    QTest::newRow("changed in place") << abcd << QStringList{u"a"_s, u"b:2"_s, u"c:2"_s, u"d"_s}
                                      << QStringList{u"changed"_s};
    QTest::newRow("changed apart") << abcd << QStringList{u"a:2"_s, u"b"_s, u"c"_s, u"d:2"_s}
                                   << QStringList{u"changed"_s, u"changed"_s};
    // A kept row that is both moved and changed is moved first and reported as changed at its new
    // place.
    QTest::newRow("renamed and moved") << abcd << QStringList{u"d:2"_s, u"a"_s, u"b"_s, u"c"_s}
                                       << QStringList{u"moved"_s, u"changed"_s};
    // Neighbours are grouped: x and y go in with one signal and z with another. Removals work
    // alike, with one signal for b and c together and two for a and d.
    QTest::newRow("inserted in between") << abcd << QStringList{u"a"_s, u"x"_s, u"y"_s, u"b"_s, u"c"_s, u"z"_s, u"d"_s}
                                         << QStringList{u"inserted"_s, u"inserted"_s};
    QTest::newRow("removed in between") << abcd << QStringList{u"a"_s, u"d"_s} << QStringList{u"removed"_s};
    QTest::newRow("removed apart") << abcd << QStringList{u"b"_s, u"c"_s} << QStringList{u"removed"_s, u"removed"_s};
    // The full order of steps. From a b c d e, removing a leaves b c d e, moving e gives e b c d,
    // inserting x gives e x b c d, and last c is reported as changed.
    QTest::newRow("everything at once")
        << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s} << QStringList{u"e"_s, u"x"_s, u"b"_s, u"c:2"_s, u"d"_s}
        << QStringList{u"removed"_s, u"moved"_s, u"inserted"_s, u"changed"_s};
    // With a in the new version twice, the rows cannot be matched by id, so the model resets.
    QTest::newRow("one id twice") << abcd << QStringList{u"a"_s, u"b"_s, u"a:2"_s} << QStringList{u"reset"_s};
}

void TestLiveRowsModel::followsEachVersion()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QStringList, signalNames);
    RowsModel<Item> model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.takeRows(itemsOf(before));
    SignalLog log(model);
    // Taken from the old version before the next one arrives, as a view would hold them.
    QList<QPersistentModelIndex> held;
    for (int row = 0; row < model.rowCount(); ++row)
        held.append(model.index(row));

    model.takeRows(itemsOf(after));
    QCOMPARE(shown(model), shownItems(itemsOf(after)));
    QCOMPARE(log.take(), signalNames);
    // A row kept is where its index now points, unless the version reset the model.
    const QList<Item> afterItems = itemsOf(after);
    // A reset drops the persistent indexes of kept rows too, so there is nothing to follow in that
    // case.
    for (qsizetype i = 0; i < held.size() && !signalNames.contains(u"reset"_s); ++i) {
        const QString id = itemsOf(before).at(i).id;
        const bool kept = std::any_of(afterItems.cbegin(), afterItems.cend(), [&](const Item &item) { return item.id == id; });
        QCOMPARE(held.at(i).isValid(), kept);
        // The text may have changed, so only the id, the part before the first colon, is compared.
        if (kept)
            QCOMPARE(held.at(i).data().toString().section(u':', 0, 0), id);
    }
}

// A copy that holds an id twice cannot say which row is which: the next version resets it too.
void TestLiveRowsModel::idTwiceResetsUntilUnique()
{
    RowsModel<Item> model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.takeRows(itemsOf({u"a"_s, u"b"_s}));
    SignalLog log(model);

    model.takeRows(itemsOf({u"a"_s, u"b"_s, u"a:2"_s}));
    model.takeRows(itemsOf({u"a"_s, u"b:2"_s, u"a:3"_s}));
    QCOMPARE(shown(model), (QStringList{u"a:-"_s, u"b:2"_s, u"a:3"_s}));
    QCOMPARE(log.take(), (QStringList{u"reset"_s, u"reset"_s}));

    // Unique again: the copy drops its surplus row with the version that no longer has it.
    model.takeRows(itemsOf({u"a"_s, u"b:2"_s}));
    // This version is unique, yet it resets as well, because the copy it is compared with still
    // holds a twice.
    QCOMPARE(shown(model), (QStringList{u"a:-"_s, u"b:2"_s}));
    QCOMPARE(log.take(), QStringList{u"reset"_s});
    // Both versions are unique now, so the model goes back to single row signals.
    model.takeRows(itemsOf({u"b:2"_s, u"a"_s}));
    QCOMPARE(shown(model), (QStringList{u"b:2"_s, u"a:-"_s}));
    QCOMPARE(log.take(), QStringList{u"moved"_s});
}

// Persistent indexes are how views keep the row under the pointer: after every version each one
// must still point at the row it pointed at, or be gone with it.
void TestLiveRowsModel::randomVersionsKeepEveryRowOnItsIndex()
{
    // A fixed seed gives the same versions on each run, so a failure can be repeated.
    QRandomGenerator random(20251217);
    RowsModel<Item> model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QList<Item> items;
    // Only ever counts up, so the id of a removed row never returns on a new one.
    int made = 0;
    for (int round = 0; round < 300; ++round) {
        // The upper bound is exclusive: with 2 rows, min(2, 4) + 1 = 3 allows 0 to 2 removals, and
        // an empty list allows none.
        const int removed = int(random.bounded(std::min<qsizetype>(items.size(), 4) + 1));
        for (int i = 0; i < removed; ++i)
            items.removeAt(random.bounded(items.size()));
        // Adds up to 7 rows while there are fewer than 10 and up to 3 after that, against at most
        // 4 removals, so the list neither stays empty nor grows without end.
        const int added = int(random.bounded(items.size() < 10 ? 8 : 4));
        for (int i = 0; i < added; ++i)
            items.insert(random.bounded(items.size() + 1), Item{u"r%1"_s.arg(++made), u"-"_s});
        for (int i = 0, moves = int(random.bounded(4)); i < moves && items.size() > 1; ++i)
            items.move(random.bounded(items.size()), random.bounded(items.size()));
        for (int i = 0, edits = int(random.bounded(3)); i < edits && !items.isEmpty(); ++i)
            items[random.bounded(items.size())].text = QString::number(round);

        QList<QPersistentModelIndex> held;
        // The ids are noted before the update, because the index of a removed row can no longer
        // tell which row it had.
        QStringList heldIds;
        for (int row = 0; row < model.rowCount(); ++row) {
            held.append(model.index(row));
            heldIds.append(model.index(row).data().toString().section(u':', 0, 0));
        }
        model.takeRows(items);
        QCOMPARE(shown(model), shownItems(items));
        for (qsizetype i = 0; i < held.size(); ++i) {
            const bool kept = std::any_of(items.cbegin(), items.cend(), [&](const Item &item) { return item.id == heldIds.at(i); });
            // Resets are not excused here: one would invalidate the indexes of kept rows and fail
            // this check, so these small changes have to arrive as row signals.
            QCOMPARE(held.at(i).isValid(), kept);
            if (kept)
                QCOMPARE(held.at(i).data().toString().section(u':', 0, 0), heldIds.at(i));
        }
    }
}

void TestLiveRowsModel::manyMovesResetOnce()
{
    QList<Item> items;
    for (int i = 0; i < 200; ++i)
        items.append(Item{u"r%1"_s.arg(i), u"-"_s});
    RowsModel<Item> model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.takeRows(items);
    SignalLog log(model);

    // Reversed, 200 rows leave one in place and would need 199 moves. The model then sends a
    // single reset, while the 3 moves of the short reversed case are still sent one by one.
    std::reverse(items.begin(), items.end());
    model.takeRows(items);
    QCOMPARE(shown(model), shownItems(items));
    QCOMPARE(log.take(), QStringList{u"reset"_s});
}

void TestLiveRowsModel::rowsThatCannotBeComparedAllChange()
{
    RowsModel<Opaque> model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.takeRows({{u"a"_s}, {u"b"_s}, {u"c"_s}});
    SignalLog log(model);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    model.takeRows({{u"a"_s}, {u"c"_s}});
    QCOMPARE(shown(model), (QStringList{u"a"_s, u"c"_s}));
    // Removing b leaves a and c in rows 0 and 1. Neither can be compared with its earlier self, so
    // one changed range covers both, though their ids are the same.
    QCOMPARE(log.take(), (QStringList{u"removed"_s, u"changed"_s}));
    // The first two arguments of dataChanged are the top left and the bottom right index of the
    // range.
    QCOMPARE(changes.at(0).at(0).toModelIndex().row(), 0);
    QCOMPARE(changes.at(0).at(1).toModelIndex().row(), 1);
}

// The model needs no window system, so a main with only a core application is enough.
QTEST_GUILESS_MAIN(TestLiveRowsModel)
#include "tst_live_rows_model.moc"
