/*
 * Pins down the exact text of the session export: header, single rows, whole document, file name
 * and the saved bytes. Small builders make sessions and address data, and the table-driven cases
 * feed them to the pure text functions, comparing complete strings. The last two tests run the
 * asynchronous download, which asks a resolver for each row's data and hands the result to a saver
 * writing into a temporary folder. One checks order and encoding on success, the other that an
 * error leaves the folder empty.
 */
#include "backend/event_loop_turn.h"
#include "platform/file_saver.h"
#include "support/await.h"
#include "worktime/sessions_csv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

QDateTime at(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute, second));
}

// Either time may be nullopt. Car use and receipts keep their defaults, which is why rows built
// from this alone expect "No;0" at the end.
WorkSession session(const QString &id, std::optional<QDateTime> start, std::optional<QDateTime> end)
{
    WorkSession value;
    value.id = id;
    value.userId = u"u-"_s + id;
    value.startTime = start;
    value.endTime = end;
    return value;
}

// The default addresses contain a comma on purpose: the separator is a semicolon, so they must
// come out unquoted.
SessionRowData rowData(const QString &user, const QString &start = u"Via Roma 1, Milano"_s,
                       const QString &end = u"Via Po 2, Torino"_s)
{
    return SessionRowData{user, start, end};
}

// A file that can't be opened reads as empty, so the caller's content checks fail instead of
// passing on missing data.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots in declaration order and calls a slot once per row of the table
// filled by its "_data" partner.
class TestSessionsCsv : public QObject {
    Q_OBJECT

private slots:
    void headerRow();
    void rows_data();
    void rows();
    void wholeText();
    void fileNames_data();
    void fileNames();
    void downloadResolvesInTurnAndSavesUtf8();
    void downloadStopsAtFailedRow();
};

void TestSessionsCsv::headerRow()
{
    QCOMPARE(sessions_csv::header(),
             u"Utente;Data Inizio;Ora Inizio;Data Fine;Ora Fine;Durata (ore);Indirizzo Inizio;Indirizzo Fine;"
             "Uso Auto;Ricevute Caricate"_s);
}

void TestSessionsCsv::rows_data()
{
    // Each row must stream its values in this column order and with these exact types, and rows()
    // fetches them by these names.
    QTest::addColumn<WorkSession>("session");
    QTest::addColumn<SessionRowData>("data");
    QTest::addColumn<QString>("expected");

    WorkSession withCar = session(u"a"_s, at(5, 8, 0), at(5, 16, 30));
    withCar.carUsed = true;
    withCar.carReceiptUrls = {u"https://r/1"_s, u"https://r/2"_s};
    QTest::newRow("complete, car used")
        << withCar << rowData(u"Mario Rossi"_s)
        << u"Mario Rossi;05/03/2025;08:00;05/03/2025;16:30;8.50;Via Roma 1, Milano;Via Po 2, Torino;Sì;2"_s;
    // A missing end leaves three fields empty, namely end date, end time and duration, so the
    // column count stays the same.
    QTest::newRow("no end time")
        << session(u"b"_s, at(5, 8, 0), std::nullopt) << rowData(u"Anna"_s, u"Via Roma 1"_s, u"Indirizzo non disponibile"_s)
        << u"Anna;05/03/2025;08:00;;;;Via Roma 1;Indirizzo non disponibile;No;0"_s;
    QTest::newRow("no times at all")
        << session(u"c"_s, std::nullopt, std::nullopt) << rowData(u"Anna"_s, u"A"_s, u"B"_s)
        << u"Anna;;;;;;A;B;No;0"_s;
    // 7 h 29 min 59 s counts as 449 whole minutes, and 449 / 60 gives 7.48. Counting the seconds
    // would round to 7.50.
    QTest::newRow("seconds below a minute drop")
        << session(u"d"_s, at(5, 8, 0), at(5, 15, 29, 59)) << rowData(u"Anna"_s, u"A"_s, u"B"_s)
        << u"Anna;05/03/2025;08:00;05/03/2025;15:29;7.48;A;B;No;0"_s;
    // 479 whole minutes give 7.98; with the seconds included this would show as 8.00.
    QTest::newRow("almost eight hours")
        << session(u"e"_s, at(5, 8, 0), at(5, 15, 59, 59)) << rowData(u"Anna"_s, u"A"_s, u"B"_s)
        << u"Anna;05/03/2025;08:00;05/03/2025;15:59;7.98;A;B;No;0"_s;
    QTest::newRow("over midnight")
        << session(u"f"_s, at(5, 22, 0), at(6, 6, 15)) << rowData(u"Anna"_s, u"A"_s, u"B"_s)
        << u"Anna;05/03/2025;22:00;06/03/2025;06:15;8.25;A;B;No;0"_s;
    // -30 minutes give -0.50. The leading minus gets the same apostrophe as any text starting with
    // a formula sign, so a spreadsheet doesn't evaluate it.
    QTest::newRow("ends before it starts: negative, kept as text")
        << session(u"g"_s, at(5, 9, 0), at(5, 8, 30)) << rowData(u"Anna"_s, u"A"_s, u"B"_s)
        << u"Anna;05/03/2025;09:00;05/03/2025;08:30;'-0.50;A;B;No;0"_s;
    QTest::newRow("separator quoted")
        << session(u"h"_s, std::nullopt, std::nullopt) << rowData(u"Anna"_s, u"Via Roma; 1"_s, u"B"_s)
        << u"Anna;;;;;;\"Via Roma; 1\";B;No;0"_s;
    QTest::newRow("double quotes doubled")
        << session(u"i"_s, std::nullopt, std::nullopt) << rowData(u"Anna"_s, u"Bar \"Da Gino\""_s, u"B"_s)
        << u"Anna;;;;;;\"Bar \"\"Da Gino\"\"\";B;No;0"_s;
    QTest::newRow("line breaks quoted")
        << session(u"j"_s, std::nullopt, std::nullopt) << rowData(u"Anna"_s, u"Via Roma 1\nMilano"_s, u"Via Po\r\n2"_s)
        << u"Anna;;;;;;\"Via Roma 1\nMilano\";\"Via Po\r\n2\";No;0"_s;
    // The apostrophe goes in before quoting, so it ends up inside the quotes. The other two fields
    // need no quotes because they hold no separator, quote or line break.
    QTest::newRow("formula in a name")
        << session(u"k"_s, std::nullopt, std::nullopt) << rowData(u"=HYPERLINK(\"http://x\")"_s, u"+39 02 1234"_s, u"@SUM(A1)"_s)
        << u"\"'=HYPERLINK(\"\"http://x\"\")\";;;;;;'+39 02 1234;'@SUM(A1);No;0"_s;
    QTest::newRow("formula sign and separator")
        << session(u"l"_s, std::nullopt, std::nullopt) << rowData(u"-1;2"_s, u"A"_s, u"B"_s)
        << u"\"'-1;2\";;;;;;A;B;No;0"_s;
    // Only the first character decides about the apostrophe; later signs leave the field
    // untouched.
    QTest::newRow("signs inside a field are plain")
        << session(u"m"_s, std::nullopt, std::nullopt) << rowData(u"Anna-Maria"_s, u"a=b"_s, u"x@y"_s)
        << u"Anna-Maria;;;;;;a=b;x@y;No;0"_s;
}

void TestSessionsCsv::rows()
{
    QFETCH(WorkSession, session);
    QFETCH(SessionRowData, data);
    QFETCH(QString, expected);
    QCOMPARE(sessions_csv::row(session, data), expected);
}

void TestSessionsCsv::wholeText()
{
    // With no sessions the text is the bare header, without a trailing line break.
    QCOMPARE(sessions_csv::text({}), sessions_csv::header());
    const WorkSession first = session(u"a"_s, std::nullopt, std::nullopt);
    const WorkSession second = session(u"b"_s, std::nullopt, std::nullopt);
    const QString text = sessions_csv::text({{first, rowData(u"Uno"_s, u"A"_s, u"B"_s)},
                                             {second, rowData(u"Due"_s, u"C"_s, u"D"_s)}});
    // CRLF stands between lines and not after the last one.
    QCOMPARE(text, sessions_csv::header() + u"\r\nUno;;;;;;A;B;No;0\r\nDue;;;;;;C;D;No;0"_s);
}

void TestSessionsCsv::fileNames_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("expected");
    QTest::newRow("5 March") << u"all_sessions_report_"_s << QDate(2025, 3, 5) << u"all_sessions_report_20250305.csv"_s;
    QTest::newRow("12 November") << u"all_sessions_report_"_s << QDate(2025, 11, 12)
                                 << u"all_sessions_report_20251112.csv"_s;
    QTest::newRow("weekly report") << u"report_"_s << QDate(2025, 3, 5) << u"report_20250305.csv"_s;
    // Without padding these two days would share "report_2025111.csv".
    QTest::newRow("1 November") << u"report_"_s << QDate(2025, 11, 1) << u"report_20251101.csv"_s;
    QTest::newRow("11 January") << u"report_"_s << QDate(2025, 1, 11) << u"report_20250111.csv"_s;
}

void TestSessionsCsv::fileNames()
{
    QFETCH(QString, prefix);
    QFETCH(QDate, day);
    QFETCH(QString, expected);
    QCOMPARE(sessions_csv::fileName(prefix, day), expected);
}

void TestSessionsCsv::downloadResolvesInTurnAndSavesUtf8()
{
    QTemporaryDir folder;
    FolderFileSaver saver(folder.path());
    WorkSession used = session(u"a"_s, at(5, 8, 0), at(5, 12, 0));
    used.carUsed = true;
    const QList<WorkSession> sessions{used, session(u"b"_s, at(5, 9, 0), std::nullopt),
                                      session(u"c"_s, at(6, 7, 0), at(6, 8, 0))};
    QStringList order;
    int running = 0;
    int mostAtOnce = 0;
    // Each row waits for the event loop, so rows resolved side by side would overlap.
    const sessions_csv::RowResolver resolve = [&](WorkSession next) -> QCoro::Task<SessionRowData> {
        // The inner lambda captures nothing and takes its state as parameters, because a coroutine
        // copies parameters into its own frame but reads captures through the closure object,
        // which may be gone after the first suspension. The pointers stay valid since the locals
        // they refer to outlive the awaited download.
        return [](WorkSession current, QStringList *order, int *running, int *mostAtOnce) -> QCoro::Task<SessionRowData> {
            *mostAtOnce = qMax(*mostAtOnce, ++*running);
            // Suspending here gives a second resolver the chance to start before the counter
            // drops; overlapping rows would push mostAtOnce to 2.
            const EventLoopTurn nextTurn{QCoreApplication::instance()};
            co_await nextTurn;
            --*running;
            order->append(current.id);
            co_return SessionRowData{u"Nicolò "_s + current.id, u"Città"_s, u"Via Po"_s};
        }(std::move(next), &order, &running, &mostAtOnce);
    };
    const std::optional<QString> path =
        test::await(sessions_csv::download(sessions, resolve, u"all_sessions_report_"_s, &saver, nullptr));
    QVERIFY(path);
    QCOMPARE(QFileInfo(*path).fileName(), sessions_csv::fileName(u"all_sessions_report_"_s));
    QCOMPARE(order, QStringList({u"a"_s, u"b"_s, u"c"_s}));
    QCOMPARE(mostAtOnce, 1);
    const QByteArray bytes = readAll(*path);
    // Starting directly with the header also means no byte order mark precedes it.
    QVERIFY(bytes.startsWith("Utente;"));
    // The escapes are the UTF-8 bytes of ò, à and ì. Four hours print as 4.00, and car use without
    // receipts gives "Sì;0".
    QVERIFY(bytes.contains("Nicol\xc3\xb2 a;05/03/2025;08:00;05/03/2025;12:00;4.00;Citt\xc3\xa0;Via Po;S\xc3\xac;0\r\n"));
    QVERIFY(bytes.contains("Nicol\xc3\xb2 b;05/03/2025;09:00;;;;"));
    QVERIFY(bytes.endsWith(";No;0"));
    // Header plus three rows make four lines, hence three breaks.
    QCOMPARE(bytes.count("\r\n"), 3);
}

void TestSessionsCsv::downloadStopsAtFailedRow()
{
    QTemporaryDir folder;
    FolderFileSaver saver(folder.path());
    const sessions_csv::RowResolver failing = [](WorkSession) -> QCoro::Task<SessionRowData> {
        return []() -> QCoro::Task<SessionRowData> {
            throw BackendError(ErrorCode::PermissionDenied, u"Accesso negato"_s);
            // Never reached, but co_return makes the lambda a coroutine, so the exception travels
            // in the task and surfaces when awaited rather than at the call.
            co_return SessionRowData();
        }();
    };
    std::optional<std::optional<QString>> ignored;
    const test::detail::Outcome outcome = QCoro::waitFor(test::detail::capture(
        sessions_csv::download({session(u"a"_s, std::nullopt, std::nullopt)}, failing, u"report_"_s, &saver, nullptr),
        ignored));
    QVERIFY(outcome.error);
    // The error has to arrive before anything is saved, so not even a file with just the header
    // may exist.
    QVERIFY(QDir(folder.path()).isEmpty());
}

// Supplies main() with the application object that the event loop turns above rely on. The moc
// include follows because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSessionsCsv)
#include "tst_sessions_csv.moc"
