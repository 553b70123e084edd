/*
 * Exercises the session details dialog with Qt Test against a fixture that stands in for the
 * server, the geocoder, the file picker and the browser. A test stores a work session, signs a
 * user in, opens the dialog over a blank page, then finds widgets by object name and compares
 * their text, the map pins or the stored data. That order matters, because open() builds the
 * dialog from the document already stored under the given id. Tests with a _data partner run once
 * per row, and each run gets its own fixture, so no sessions, picks or opened links carry over.
 */
#include "session_views_fixture.h"
#include "support/contrast.h"

#include "backend/files.h"
#include "domain/company/app_theme.h"
#include "server/file_store.h"
#include "ui/app_dialog.h"
#include "ui/snack_bar.h"
#include "worktime/session_details_dialog.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// The same place as the two numbers below, written as text, for rows where an address field holds
// coordinates instead of a street.
const QString kMilan = u"45.4642, 9.19"_s;
constexpr double kMilanLatitude = 45.4642;
constexpr double kMilanLongitude = 9.19;

// Gives an empty string when the label is missing, so comparing with non-empty text fails both for
// an absent label and for a blank one, without dereferencing null.
QString labelText(const QWidget *root, const QString &name)
{
    const auto *label = root->findChild<QLabel *>(name);
    return label ? label->text() : QString();
}

// The search is recursive, so chips are counted however deeply the dialog nests them.
QList<QPushButton *> receiptChips(const QWidget *dialog)
{
    return dialog->findChildren<QPushButton *>(u"receiptChip"_s);
}

// The tolerance is absolute, in degrees. At 1e-9 it absorbs rounding yet still tells apart the
// 0.000001 degree offset used for the end position below.
bool near(double a, double b)
{
    return std::abs(a - b) < 1e-9;
}

} // namespace

// Qt Test runs the private slots: init() and cleanup() wrap every test function and every data
// row, and a slot ending in _data fills the table for the slot of the same name.
class TestSessionDetails : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void placeRows_data();
    void placeRows();
    void carCard_data();
    void carCard();
    void sessionEndingWhereItStartedFansOutAndFits();
    void oneMarkerStaysAtZoom15();
    void coordinatesWrittenInStartLocationPlaceTheMarker();
    void noCoordinatesAtAll();
    void receiptUpload_data();
    void receiptUpload();
    void cancelledPickUploadsNothing();
    void receiptLinks_data();
    void receiptLinks();
    void look();
    void headerReadsInBothThemes_data();
    void headerReadsInBothThemes();

private:
    // Null means the dialog could not be opened or did not finish loading, so callers check the
    // result before using it.
    SessionDetailsDialog *open(const QString &sessionId);
    QVariantMap ownCarSession(const QVariantMap &extra = {});

    std::unique_ptr<test::SessionViewsFixture> m_fixture;
    // Clears itself when the page is destroyed, so a page from an earlier run cannot be left
    // dangling here.
    QPointer<QWidget> m_page;
};

void TestSessionDetails::init()
{
    m_fixture = std::make_unique<test::SessionViewsFixture>();
}

void TestSessionDetails::cleanup()
{
    // Destroys the fixture before the next init(). Assigning a new one over it would build the
    // second while the first was still alive.
    m_fixture.reset();
}

// Reads the stored document with server rights, so the signed-in user's access plays no part in
// building the session, then waits up to five seconds for the markers to load. Returns null when
// the document is missing, when the page's current dialog is of another type, or when loading does
// not end in time.
SessionDetailsDialog *TestSessionDetails::open(const QString &sessionId)
{
    m_page = m_fixture->openBlankPage();
    const std::optional<QVariantMap> data = m_fixture->app.readAsServer(u"workSessions/"_s + sessionId);
    if (!data)
        return nullptr;
    openSessionDetails(m_fixture->context, m_page, WorkSession::fromData(sessionId, *data));
    auto *dialog = qobject_cast<SessionDetailsDialog *>(currentAppDialog(m_page));
    // The first snapshot of the document is what every test looks at.
    if (dialog && !QTest::qWaitFor([dialog] { return !dialog->isLoadingMarkers(); }, 5000))
        return nullptr;
    return dialog;
}

// A session of Anna's that began an hour ago, ended now and used the car.
QVariantMap TestSessionDetails::ownCarSession(const QVariantMap &extra)
{
    // The last argument is a length in minutes: a start 3600 seconds ago plus 60 minutes ends now.
    QVariantMap data = m_fixture->completed(m_fixture->anna, QDateTime::currentDateTime().addSecs(-3600), 60);
    data.insert(u"carUsed"_s, true);
    // Extra fields go in last and replace defaults of the same key, which is how carCard() turns
    // carUsed back to false.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        data.insert(it.key(), it.value());
    return data;
}

// Each row gives the start fields plus two expected texts: the one shown right after opening and
// the one shown once loading is over. They differ only where coordinates are stored and the
// address text is unusable, because only then does a lookup supply the place.
void TestSessionDetails::placeRows_data()
{
    QTest::addColumn<QVariantMap>("fields");
    QTest::addColumn<QString>("shownAtOnce");
    QTest::addColumn<QString>("shownWhenResolved");
    const QVariantMap milanPosition{{u"startLatitude"_s, kMilanLatitude}, {u"startLongitude"_s, kMilanLongitude}};

    // The spaces around the stored address must be trimmed before it is shown.
    QTest::newRow("stored address")
        << QVariantMap{{u"startAddress"_s, u"  Via Roma 1, Milano "_s}} << u"Via Roma 1, Milano"_s
        << u"Via Roma 1, Milano"_s;
    // A coordinate pair does not count as an address, so the fallback text stands until the lookup
    // answers.
    QVariantMap coordinatesAsAddress = milanPosition;
    coordinatesAsAddress.insert(u"startAddress"_s, kMilan);
    QTest::newRow("address that is a pair of coordinates, looked up")
        << coordinatesAsAddress << u"Indirizzo non disponibile"_s << u"Piazza del Duomo, Milano"_s;
    // With no latitude and longitude fields, the location text is expected from the start and must
    // survive loading.
    QTest::newRow("address that is a pair of coordinates, location text shown")
        << QVariantMap{{u"startAddress"_s, kMilan}, {u"startLocation"_s, u"Via Dante 3"_s}} << u"Via Dante 3"_s
        << u"Via Dante 3"_s;
    QVariantMap placeholder = milanPosition;
    placeholder.insert(u"startAddress"_s, u"Recupero indirizzo..."_s);
    QTest::newRow("placeholder replaced by the lookup")
        << placeholder << u"Indirizzo non disponibile"_s << u"Piazza del Duomo, Milano"_s;
    // Without a position there is nothing to look up, so the placeholder gives way to the fallback
    // text and stays that way.
    QTest::newRow("placeholder that was never replaced")
        << QVariantMap{{u"startAddress"_s, u"Recupero indirizzo..."_s}} << u"Indirizzo non disponibile"_s
        << u"Indirizzo non disponibile"_s;
    QTest::newRow("nothing known") << QVariantMap() << u"Indirizzo non disponibile"_s
                                   << u"Indirizzo non disponibile"_s;
}

// Opens the dialog itself instead of calling open(), because open() returns only after loading and
// the text shown before that would be missed.
void TestSessionDetails::placeRows()
{
    QFETCH(QVariantMap, fields);
    QFETCH(QString, shownAtOnce);
    QFETCH(QString, shownWhenResolved);
    // Must be set before the dialog opens, since opening starts the lookup.
    m_fixture->answerReverseGeocode(u"Piazza del Duomo, Milano"_s);
    // A fixed start keeps the expected times literal: 08:30 plus 480 minutes gives 16:30 on the
    // same day.
    QVariantMap data = m_fixture->completed(m_fixture->anna, QDateTime(QDate(2025, 6, 2), QTime(8, 30)), 480);
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        data.insert(it.key(), it.value());
    m_fixture->addSession(u"s1"_s, data);
    m_fixture->signIn(u"anna@acme.it"_s);

    m_page = m_fixture->openBlankPage();
    openSessionDetails(m_fixture->context, m_page, WorkSession::fromData(u"s1"_s, data));
    auto *dialog = qobject_cast<SessionDetailsDialog *>(currentAppDialog(m_page));
    QVERIFY(dialog);
    // Compared straight after opening, with no wait in between. The resolved text is compared only
    // after isLoadingMarkers() turns false.
    QCOMPARE(labelText(dialog, u"startPlaceValue"_s), shownAtOnce);
    QCOMPARE(labelText(dialog, u"startedValue"_s), u"02/06/2025 08:30"_s);
    QCOMPARE(labelText(dialog, u"endedValue"_s), u"02/06/2025 16:30"_s);
    QTRY_VERIFY(!dialog->isLoadingMarkers());
    QCOMPARE(labelText(dialog, u"startPlaceValue"_s), shownWhenResolved);
    // No row sets an end field, so the end keeps the fallback text even when the start was looked
    // up. This shows that the start's result does not leak into the other row.
    QCOMPARE(labelText(dialog, u"endPlaceValue"_s), u"Indirizzo non disponibile"_s);
}

// The ages 1 and 8 days fall on either side of the seven-day deadline. For the row without car
// use, the button columns are fillers that carCard() never reaches.
void TestSessionDetails::carCard_data()
{
    QTest::addColumn<QString>("viewer");
    QTest::addColumn<bool>("carUsed");
    QTest::addColumn<int>("carUsedDaysAgo");
    QTest::addColumn<QStringList>("receipts");
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<bool>("buttonEnabled");
    const QStringList oneReceipt{u"https://example.com/scontrino.jpg"_s};

    QTest::newRow("car not used") << u"anna@acme.it"_s << false << 1 << QStringList() << QString() << false;
    QTest::newRow("within the deadline") << u"anna@acme.it"_s << true << 1 << QStringList() << u"Carica ricevuta"_s
                                         << true;
    // Past the deadline the button text depends on whether receipts exist, so the same age appears
    // twice, with one receipt and with none.
    QTest::newRow("deadline passed, with receipts")
        << u"anna@acme.it"_s << true << 8 << oneReceipt << u"Scadenza caricamento superata"_s << false;
    QTest::newRow("deadline passed, without receipts")
        << u"anna@acme.it"_s << true << 8 << QStringList() << u"Caricamento non disponibile"_s << false;
    // The age is within the deadline, so only the viewer can be what disables the button.
    QTest::newRow("someone else's session") << u"capo@acme.it"_s << true << 1 << QStringList()
                                            << u"Caricamento non disponibile"_s << false;
}

void TestSessionDetails::carCard()
{
    QFETCH(QString, viewer);
    QFETCH(bool, carUsed);
    QFETCH(int, carUsedDaysAgo);
    QFETCH(QStringList, receipts);
    QFETCH(QString, buttonText);
    QFETCH(bool, buttonEnabled);
    // Relative to now, so the rows do not age: 8 days ago puts the deadline yesterday, 1 day ago
    // puts it six days ahead.
    const QDateTime carUsedAt = QDateTime::currentDateTime().addDays(-carUsedDaysAgo);
    // The session is Anna's in every row; only the signed-in viewer changes.
    m_fixture->addSession(u"s1"_s, ownCarSession({{u"carUsed"_s, carUsed},
                                                  {u"carUsedAt"_s, test::SessionViewsFixture::at(carUsedAt)},
                                                  {u"carReceiptUrls"_s, receipts}}));
    m_fixture->signIn(viewer);
    SessionDetailsDialog *dialog = open(u"s1"_s);
    QVERIFY(dialog);

    auto *button = dialog->findChild<QPushButton *>(u"uploadReceiptButton"_s);
    // Without car use the button, the deadline and the empty-list note must not exist at all,
    // which is stricter than being hidden or disabled.
    if (!carUsed) {
        QCOMPARE(labelText(dialog, u"carUsedLabel"_s), u"Auto utilizzata: no"_s);
        QVERIFY(!button);
        QVERIFY(!dialog->findChild<QLabel *>(u"deadlineLabel"_s));
        QVERIFY(!dialog->findChild<QLabel *>(u"noReceiptsLabel"_s));
        return;
    }
    QCOMPARE(labelText(dialog, u"carUsedLabel"_s), u"Auto utilizzata: sì"_s);
    QCOMPARE(labelText(dialog, u"deadlineLabel"_s),
             u"Scadenza caricamento ricevute: "_s + carUsedAt.addDays(7).toString(u"dd/MM/yyyy HH:mm"_s));
    QCOMPARE(receiptChips(dialog).size(), receipts.size());
    // The note must be present exactly when the list is empty, so one comparison covers both
    // directions.
    QCOMPARE(dialog->findChild<QLabel *>(u"noReceiptsLabel"_s) != nullptr, receipts.isEmpty());
    QVERIFY(button);
    QCOMPARE(button->text(), buttonText);
    QCOMPARE(button->isEnabled(), buttonEnabled);
}

// Two pins on practically the same spot would cover each other, so the end pin is expected to be
// moved aside while the start pin stays exact. The end is stored 0.000001 degrees east of the
// start and must appear 0.00018 further north and east, at 45.46438, 9.190181.
void TestSessionDetails::sessionEndingWhereItStartedFansOutAndFits()
{
    QVariantMap data = ownCarSession({{u"startLatitude"_s, kMilanLatitude}, {u"startLongitude"_s, kMilanLongitude},
                                      {u"endLatitude"_s, kMilanLatitude}, {u"endLongitude"_s, kMilanLongitude + 0.000001}});
    m_fixture->addSession(u"s1"_s, data);
    m_fixture->signIn(u"anna@acme.it"_s);
    SessionDetailsDialog *dialog = open(u"s1"_s);
    QVERIFY(dialog);

    const QList<MapPin> markers = dialog->markers();
    QCOMPARE(markers.size(), 2);
    // The order is part of the expectation: start first, end second. The index-based checks below
    // rely on it.
    QCOMPARE(markers.at(0).id, u"start"_s);
    QVERIFY(near(markers.at(0).position.latitude, kMilanLatitude));
    QVERIFY(near(markers.at(0).position.longitude, kMilanLongitude));
    QCOMPARE(markers.at(1).id, u"end"_s);
    QVERIFY(near(markers.at(1).position.latitude, kMilanLatitude + 0.00018));
    QVERIFY(near(markers.at(1).position.longitude, kMilanLongitude + 0.000001 + 0.00018));
    QCOMPARE(markers.at(0).icon.size(), QSize(120, 150));

    MapView *map = dialog->mapView();
    QVERIFY(map);
    QCOMPARE(map->markers().size(), 2);
    // The tip of the pin sits on the place: well below the head, above the drawing's bottom.
    QCOMPARE(map->markers().at(1).anchor.x(), 0.5);
    QVERIFY(map->markers().at(1).anchor.y() > 0.6 && map->markers().at(1).anchor.y() <= 1.0);
    QCOMPARE(map->markers().at(1).title, u"Fine Sessione"_s);
    const WorkSession session = WorkSession::fromData(u"s1"_s, data);
    // No geocoder answer is set in this test, so the second line of the snippet is the fallback
    // text.
    QCOMPARE(map->markers().at(1).snippet, session.endTime->toString(u"dd/MM/yyyy HH:mm"_s)
                                               + u"\nIndirizzo non disponibile"_s);
    QCOMPARE(map->camera().zoom, 15.0);
    // Half a second later the camera takes in both pins.
    const double middleLatitude = (markers.at(0).position.latitude + markers.at(1).position.latitude) / 2;
    // The midpoint is 45.46429, which is 0.00009 degrees from either pin. With a tolerance of
    // 1e-6, a camera still centred on the start pin does not pass, so this really waits for the
    // move.
    QTRY_VERIFY(std::abs(map->camera().target.latitude - middleLatitude) < 1e-6);
    // The pins lie so close together that fitting both must bring the camera nearer than its
    // opening zoom.
    QVERIFY(map->camera().zoom > 15.0);
}

// With a single pin there are no bounds to fit: fitTarget() is empty, and the camera stays centred
// on the pin at its opening zoom.
void TestSessionDetails::oneMarkerStaysAtZoom15()
{
    m_fixture->addSession(u"s1"_s, ownCarSession({{u"startLatitude"_s, kMilanLatitude},
                                                  {u"startLongitude"_s, kMilanLongitude}}));
    m_fixture->signIn(u"anna@acme.it"_s);
    SessionDetailsDialog *dialog = open(u"s1"_s);
    QVERIFY(dialog);
    QCOMPARE(dialog->markers().size(), 1);
    QVERIFY(!dialog->fitTarget());
    QVERIFY(dialog->mapView());
    QCOMPARE(dialog->mapView()->camera().zoom, 15.0);
    QVERIFY(near(dialog->mapView()->camera().target.latitude, kMilanLatitude));
}

// The session has no numeric start fields, so the position can come only from the numbers inside
// the text, latitude first.
void TestSessionDetails::coordinatesWrittenInStartLocationPlaceTheMarker()
{
    m_fixture->addSession(u"s1"_s, ownCarSession({{u"startLocation"_s, u"LatLng(45.07, 7.69)"_s}}));
    m_fixture->signIn(u"anna@acme.it"_s);
    SessionDetailsDialog *dialog = open(u"s1"_s);
    QVERIFY(dialog);
    QCOMPARE(dialog->markers().size(), 1);
    QCOMPARE(dialog->markers().first().id, u"start"_s);
    QVERIFY(near(dialog->markers().first().position.latitude, 45.07));
    QVERIFY(near(dialog->markers().first().position.longitude, 7.69));
}

// A street address alone gives no pin. The map view is then not created, and a message takes its
// place.
void TestSessionDetails::noCoordinatesAtAll()
{
    m_fixture->addSession(u"s1"_s, ownCarSession({{u"startAddress"_s, u"Via Roma 1, Milano"_s}}));
    m_fixture->signIn(u"anna@acme.it"_s);
    SessionDetailsDialog *dialog = open(u"s1"_s);
    QVERIFY(dialog);
    QVERIFY(dialog->markers().isEmpty());
    QVERIFY(!dialog->mapView());
    QCOMPARE(labelText(dialog, u"mapMessage"_s), u"Coordinate non disponibili per questa sessione."_s);
}

// Stored names replace characters unfit for a path with underscores and keep dots: the space and
// question mark in the first row, and the slashes in the second, so "../../ricevuta.png" becomes
// ".._.._ricevuta.png". The first column decides whether the session already has a time of car
// use.
void TestSessionDetails::receiptUpload_data()
{
    QTest::addColumn<bool>("carUsedAtStored");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("storedName");
    QTest::newRow("stored car use kept") << true << u"scontrino marzo?.jpg"_s << u"image/jpeg"_s
                                         << u"scontrino_marzo_.jpg"_s;
    QTest::newRow("car use stamped now") << false << u"../../ricevuta.png"_s << u"image/png"_s
                                         << u".._.._ricevuta.png"_s;
}

// Follows one upload from the button click to the stored file, the session document and the
// refreshed dialog. A PNG pick must end up as a JPEG, and a car-use time already stored must not
// be touched.
void TestSessionDetails::receiptUpload()
{
    QFETCH(bool, carUsedAtStored);
    QFETCH(QString, fileName);
    QFETCH(QString, contentType);
    QFETCH(QString, storedName);
    // Microseconds on purpose: the stored value must come back exactly as it was.
    const Timestamp carUsedAt = Timestamp::fromMicros(Timestamp::now().micros() - 3'600'000'123);
    // Stays empty in the second row, where the upload itself has to stamp the time of car use.
    QVariantMap extra;
    if (carUsedAtStored)
        extra.insert(u"carUsedAt"_s, QVariant::fromValue(carUsedAt));
    m_fixture->addSession(u"s1"_s, ownCarSession(extra));
    m_fixture->signIn(u"anna@acme.it"_s);
    SessionDetailsDialog *dialog = open(u"s1"_s);
    QVERIFY(dialog);
    // A small picture that is not square, so its size still identifies it after re-encoding and
    // would reveal swapped sides.
    QImage picture(6, 4, QImage::Format_RGB32);
    picture.fill(Qt::darkYellow);
    const QByteArray pictureBytes =
        test::TestFilePicker::encoded(picture, contentType == u"image/png"_s ? "PNG" : "JPEG");
    // The picker hands out this file at the next request, so it has to be in place before the
    // click.
    m_fixture->picker.next = test::TestFilePicker::file(fileName, pictureBytes, contentType);

    // Taken before the click to serve as the lower bound for a car-use time stamped during the
    // upload.
    const Timestamp before = Timestamp::now();
    auto *button = dialog->findChild<QPushButton *>(u"uploadReceiptButton"_s);
    QVERIFY(button && button->isEnabled());
    // The spy must be connected before the click, or a signal sent during it would go unseen.
    QSignalSpy finished(dialog, &SessionDetailsDialog::uploadFinished);
    button->click();
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(!dialog->findChild<QLabel *>(u"uploadErrorLabel"_s));
    QCOMPARE(m_fixture->picker.lastFilters, QStringList{u"Immagini (*.jpg *.jpeg *.png *.heic *.webp)"_s});

    const QVariantMap stored = *m_fixture->app.readAsServer(u"workSessions/s1"_s);
    const QStringList links = stored.value(u"carReceiptUrls"_s).toStringList();
    QCOMPARE(links.size(), 1);
    // Turns the stored download link back into a storage path, which also proves that the link
    // points to a file in this storage.
    const QString path = m_fixture->app.backend->files().refFromUrl(links.first()).path;
    QVERIFY2(path.startsWith(u"companies/acme/workSessions/s1/"_s), qPrintable(path));
    // The underscore shows that something precedes the cleaned name, so the file is not stored
    // under the bare name.
    QVERIFY2(path.endsWith(u'_' + storedName), qPrintable(path));
    // The required folder prefix already holds four slashes, so a total of four means none is left
    // in the file name and it cannot add or climb folders.
    QCOMPARE(path.count(u'/'), 4);
    // Expected in both rows, the PNG pick included, because the picture is converted before it is
    // stored.
    QCOMPARE(m_fixture->app.core().files().metadata(path).contentType, u"image/jpeg"_s);
    QFile storedFile(m_fixture->app.dir.filePath(u"files/"_s + path));
    QVERIFY(storedFile.open(QIODevice::ReadOnly));
    // Naming the format makes decoding fail, with an empty size, if the bytes are not JPEG despite
    // the content type.
    QCOMPARE(QImage::fromData(storedFile.readAll(), "JPEG").size(), QSize(6, 4));
    const Timestamp storedCarUse = stored.value(u"carUsedAt"_s).value<Timestamp>();
    if (carUsedAtStored) {
        // Compared in microseconds, because a detour through milliseconds would drop the odd 123
        // and go unnoticed in a coarser check.
        QCOMPARE(storedCarUse.micros(), carUsedAt.micros());
    } else {
        QVERIFY(storedCarUse >= before);
        QVERIFY(storedCarUse <= Timestamp::now());
    }
    // The new link arrives through the live document, not through the upload.
    QTRY_COMPARE(receiptChips(dialog).size(), 1);
    // Each chip carries its link as a dynamic property, so the chip can be matched to the stored
    // value without opening it.
    QCOMPARE(receiptChips(dialog).first()->property("receiptLink").toString(), links.first());
    QWidget *bar = currentSnackBar(m_page);
    QVERIFY(bar);
    QVERIFY(bar->findChild<QLabel *>()->text().contains(u"Ricevuta caricata con successo."_s));
}

// Closing the picker without a choice is not an error: uploadFinished is still emitted, no error
// label appears, the button is usable again and the document gains no link.
void TestSessionDetails::cancelledPickUploadsNothing()
{
    m_fixture->addSession(u"s1"_s, ownCarSession());
    m_fixture->signIn(u"anna@acme.it"_s);
    SessionDetailsDialog *dialog = open(u"s1"_s);
    QVERIFY(dialog);
    // An empty optional is how the fixture's picker reports that nothing was chosen.
    m_fixture->picker.next.reset();
    QSignalSpy finished(dialog, &SessionDetailsDialog::uploadFinished);
    dialog->findChild<QPushButton *>(u"uploadReceiptButton"_s)->click();
    QTRY_COMPARE(finished.size(), 1);
    // Shows that the picker was really asked, so the missing upload is due to the cancelled choice
    // and not to a click that did nothing.
    QCOMPARE(m_fixture->picker.calls, 1);
    QVERIFY(!dialog->findChild<QLabel *>(u"uploadErrorLabel"_s));
    QVERIFY(dialog->findChild<QPushButton *>(u"uploadReceiptButton"_s)->isEnabled());
    // A missing field and an empty list both pass, since either one means that no link was added.
    QVERIFY(m_fixture->app.readAsServer(u"workSessions/s1"_s)->value(u"carReceiptUrls"_s).toList().isEmpty());
}

void TestSessionDetails::receiptLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opens");
    QTest::newRow("https") << u"https://example.com/r.jpg"_s << true;
    // The empty link is a marker: the address of a stored file exists only after the file has been
    // put, so the test fills it in at run time.
    QTest::newRow("own file") << QString() << true;
    // From here on the links must be refused; of the outside addresses only the https one opens.
    QTest::newRow("plain http") << u"http://example.com/r.jpg"_s << false;
    QTest::newRow("script") << u"javascript:alert(1)"_s << false;
    QTest::newRow("local file") << u"file:///etc/passwd"_s << false;
    QTest::newRow("no address") << u"scontrino"_s << false;
}

void TestSessionDetails::receiptLinks()
{
    QFETCH(QString, link);
    QFETCH(bool, opens);
    // Must be read before the link is replaced below, because afterwards nothing tells the
    // own-file row apart.
    const bool own = link.isEmpty();
    if (own)
        link = m_fixture->app.core()
                   .files()
                   .put(Caller::server(), u"companies/acme/workSessions/s1/17_ricevuta.png"_s, "png-bytes",
                        u"image/png"_s)
                   .downloadUrl;
    m_fixture->addSession(u"s1"_s, ownCarSession({{u"carReceiptUrls"_s, QStringList{link}}}));
    m_fixture->signIn(u"anna@acme.it"_s);
    SessionDetailsDialog *dialog = open(u"s1"_s);
    QVERIFY(dialog);
    QSignalSpy opened(dialog, &SessionDetailsDialog::receiptOpened);
    // A chip appears even for a link that will be refused; the refusal comes on the click.
    QCOMPARE(receiptChips(dialog).size(), 1);
    receiptChips(dialog).first()->click();
    if (!opens) {
        // Refused links are turned down before anything is awaited.
        QVERIFY(m_fixture->browser.opened.isEmpty());
        QCOMPARE(opened.size(), 0);
        return;
    }
    // Waits, because opening can finish after the click has returned, for example when a stored
    // file has to be fetched first.
    QTRY_COMPARE(m_fixture->browser.opened.size(), 1);
    const QUrl url = m_fixture->browser.opened.first();
    // An outside https link must reach the browser unchanged.
    if (!own) {
        QCOMPARE(url, QUrl(link));
        return;
    }
    // A file from the app's own storage is opened as a local copy instead of by its download link.
    // The copy keeps the extension, by which the system picks a viewer, and must hold the same
    // bytes.
    QVERIFY(url.isLocalFile());
    QVERIFY(url.toLocalFile().endsWith(u".png"_s));
    QFile copy(url.toLocalFile());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("png-bytes"));
}

// Produces pictures for people to look at and is skipped unless TARVIO_GRAB_DIR names a folder.
// For the widths 1024 and 500 it saves one picture from the top of the dialog and one scrolled to
// the bottom, four in all.
void TestSessionDetails::look()
{
    const QString folder = qEnvironmentVariable("TARVIO_GRAB_DIR");
    if (folder.isEmpty())
        QSKIP("TARVIO_GRAB_DIR not set");
    m_fixture->answerReverseGeocode(u"Piazza del Duomo, Milano"_s);
    // Start and end are placed well apart so that there are two markers. With only one,
    // fitTarget() is empty and the loop below could not read its bounds.
    m_fixture->addSession(u"s1"_s, ownCarSession({{u"startLatitude"_s, kMilanLatitude},
                                                  {u"startLongitude"_s, kMilanLongitude},
                                                  {u"endLatitude"_s, 45.4700},
                                                  {u"endLongitude"_s, 9.1950},
                                                  {u"endAddress"_s, u"Via Manzoni 12, 20121 Milano MI"_s},
                                                  {u"carReceiptUrls"_s, QStringList{u"https://example.com/a.jpg"_s,
                                                                                     u"https://example.com/b.jpg"_s}}}));
    m_fixture->signIn(u"anna@acme.it"_s);
    SessionDetailsDialog *dialog = open(u"s1"_s);
    QVERIFY(dialog);
    for (int width : {1024, 500}) {
        m_fixture->navigator.resize(width, 700);
        // The new width reaches the page through the layout, so the bounds are read only after it
        // has arrived.
        QTRY_COMPARE(m_page->width(), width);
        const std::optional<MapBounds> bounds = dialog->fitTarget();
        const double middle = (bounds->southWest.latitude + bounds->northEast.latitude) / 2;
        // Waits until the camera is centred between both places, here at latitude 45.4671, so that
        // the picture does not catch it on the way.
        QTRY_VERIFY(std::abs(dialog->mapView()->camera().target.latitude - middle) < 1e-6);
        m_fixture->navigator.grab().save(folder + u"/session-details-%1.png"_s.arg(width));
        auto *scroll = dialog->findChild<QScrollArea *>(u"sessionDetailsScroll"_s);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        m_fixture->navigator.grab().save(folder + u"/session-details-%1-map.png"_s.arg(width));
        // Back to the top, or the first picture of the next width would start scrolled down.
        scroll->verticalScrollBar()->setValue(0);
    }
}

// The generated main() needs only the class declaration above, so the two member functions after
// it can still follow.
QTEST_MAIN(TestSessionDetails)
void TestSessionDetails::headerReadsInBothThemes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The title and the close button take the theme's text colour for its accent: white on the
// dark theme's pale blue could hardly be read.
void TestSessionDetails::headerReadsInBothThemes()
{
    QFETCH(bool, dark);
    // The palette belongs to the whole application and outlives the fixture, so it is kept here to
    // be put back.
    const QPalette saved = QApplication::palette();
    const QPalette theme = (dark ? darkBaseTheme() : lightBaseTheme()).palette();
    // Set before the dialog is built, because the dialog takes its colours from the theme in force
    // at that moment.
    QApplication::setPalette(theme);
    m_fixture->addSession(u"s1"_s, ownCarSession());
    m_fixture->signIn(u"anna@acme.it"_s);
    SessionDetailsDialog *dialog = open(u"s1"_s);
    // Restored before the first check: a failing QVERIFY returns at once and would otherwise leave
    // the theme on for later tests.
    QApplication::setPalette(saved);
    QVERIFY(dialog);

    const auto *header = dialog->findChild<QWidget *>(u"sessionDetailsHeader"_s);
    const auto *title = dialog->findChild<QLabel *>(u"sessionDetailsTitle"_s);
    QVERIFY(header && title);
    // Compared with the local copy of the theme, since the application palette has already been
    // put back. It also makes sure that the ratio below is measured on the accent colour.
    QCOMPARE(header->palette().color(QPalette::Window), theme.color(QPalette::Highlight));
    const double ratio = test::contrast(title->palette().color(QPalette::WindowText),
                                        header->palette().color(QPalette::Window));
    // The measured ratio is passed as the message, so a failure tells how far the colours are from
    // the limit.
    QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
}

#include "tst_session_details.moc"
