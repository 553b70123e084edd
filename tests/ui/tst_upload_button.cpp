/*
 * Clicks an UploadButton that talks to the fixture's backend and takes its file from a scripted
 * picker, then checks the caption, the snack bar and the addresses handed to the callback. init()
 * builds a signed-in fixture and a picker, and makeButton() puts a button for one storage path in
 * a shown window. A case sets the picker's next file, clicks, and waits in the event loop until
 * the button is enabled again. cleanup() takes the objects down in the reverse order of their use.
 */
#include "ui/snack_bar.h"
#include "ui/upload_button.h"
#include "server/file_store.h"
#include "support/app_fixture.h"
#include "support/test_file_picker.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>

using namespace tarvio;
using namespace Qt::Literals::StringLiterals;

namespace {

// A version 4 UUID in lower case: the third group starts with 4 and the fourth with 8, 9, a or b.
// It has no anchors, so callers add ^ and $ around the whole path.
const QString kUuid = u"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"_s;

// Gives an empty string both without a snack bar and for a bar without a label, so the comparisons
// fail cleanly instead of using a null pointer.
QString snackText(QWidget *widget)
{
    QWidget *bar = currentSnackBar(widget);
    QLabel *label = bar ? bar->findChild<QLabel *>() : nullptr;
    return label ? label->text() : QString();
}

} // namespace

class TestUploadButton : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void objectPath_data();
    void objectPath();
    void uploadKeepsContentTypeAndReportsAddress();
    void failedUploadKeepsOwnerAddress();
    void refusedFileKeepsTheStoredOne();
    void cancelChangesNothing();

private:
    // The button belongs to m_window, so the returned pointer is valid until the next makeButton()
    // or cleanup().
    UploadButton *makeButton(const QString &storagePath);

    std::unique_ptr<test::AppFixture> m_fixture;
    std::unique_ptr<test::TestFilePicker> m_picker;
    std::unique_ptr<QWidget> m_window;
    QStringList m_received;
};

void TestUploadButton::init()
{
    m_fixture = std::make_unique<test::AppFixture>();
    m_fixture->createMember(u"c1"_s, u"anna@c1.it"_s);
    m_fixture->signIn(u"anna@c1.it"_s);
    m_picker = std::make_unique<test::TestFilePicker>();
    // Qt Test uses one object for all cases, so addresses from the previous one would still be
    // here.
    m_received.clear();
}

void TestUploadButton::cleanup()
{
    // The button refers to the picker and the backend, so the window that owns it goes first.
    m_window.reset();
    m_picker.reset();
    m_fixture.reset();
}

UploadButton *TestUploadButton::makeButton(const QString &storagePath)
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(480, 240);
    auto *button = new UploadButton(*m_fixture->backend, u"Allega ricevuta carburante"_s, storagePath,
                                    [this](const QString &url) { m_received << url; }, m_picker.get());
    auto *layout = new QVBoxLayout(m_window.get());
    // The button was created without a parent; adding it to the layout makes the window its owner.
    layout->addWidget(button);
    layout->addStretch();
    m_window->show();
    return button;
}

void TestUploadButton::objectPath_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("extension keeps its case") << u"scontrino.PDF"_s << u".PDF"_s;
    QTest::newRow("no dot takes the whole name") << u"ricevuta"_s << u".ricevuta"_s;
    QTest::newRow("last dot decides") << u"a.b.jpg"_s << u".jpg"_s;
}

void TestUploadButton::objectPath()
{
    QFETCH(QString, fileName);
    QFETCH(QString, suffix);
    const QString path = UploadButton::objectPathFor(u"fuel-receipts"_s, fileName);
    // The suffix is escaped so that its dot matches a dot and not just any character.
    const QRegularExpression shape(u"^fuel-receipts/"_s + kUuid + QRegularExpression::escape(suffix) + u'$');
    QVERIFY2(shape.match(path).hasMatch(), qPrintable(path));
    // The same arguments give another path on each call, so two uploads of one file name do not
    // land on the same object.
    QVERIFY(UploadButton::objectPathFor(u"fuel-receipts"_s, fileName) != path);
}

void TestUploadButton::uploadKeepsContentTypeAndReportsAddress()
{
    UploadButton *button = makeButton(u"fuel-receipts/c1"_s);
    QCOMPARE(button->text(), u"Allega ricevuta carburante"_s);
    m_picker->next = test::TestFilePicker::file(u"scontrino.PDF"_s, "%PDF-1.4", u"application/pdf"_s);

    button->click();
    // The caption and the disabled state are set within click() itself, before the event loop runs
    // again.
    QCOMPARE(button->text(), u"Caricamento..."_s);
    QVERIFY(!button->isEnabled());
    // click() on a disabled button does nothing, which is why the picker is counted once below.
    button->click();
    QTRY_VERIFY(button->isEnabled());

    QCOMPARE(m_picker->calls, 1);
    QCOMPARE(button->text(), u"Caricato: scontrino.PDF"_s);
    QCOMPARE(m_received.size(), 1);
    const QString path = m_fixture->backend->files().refFromUrl(m_received.first()).path;
    QVERIFY(QRegularExpression(u"^fuel-receipts/c1/"_s + kUuid + u"\\.PDF$"_s).match(path).hasMatch());
    // Read from the server's store and not through the client, so it shows what was really stored.
    QCOMPARE(m_fixture->core().files().metadata(path).contentType, u"application/pdf"_s);
    QCOMPARE(test::await(m_fixture->backend->files().bytes(m_received.first())), QByteArray("%PDF-1.4"));
    QCOMPARE(snackText(button), u"File caricato: scontrino.PDF"_s);
    m_window->grab().save(u"/tmp/h1-upload-done.png"_s);
}

void TestUploadButton::failedUploadKeepsOwnerAddress()
{
    // The server refuses this path for the signed-in member, and the snack bar gives its reason.
    UploadButton *button = makeButton(u"elsewhere"_s);
    m_picker->next = test::TestFilePicker::file(u"pedaggio.jpg"_s, "jpeg", u"image/jpeg"_s);

    button->click();
    QTRY_VERIFY(button->isEnabled());

    QVERIFY(m_received.isEmpty());
    // Nothing was attached, so the button says what it said before.
    QCOMPARE(button->text(), u"Allega ricevuta carburante"_s);
    QVERIFY2(snackText(button).startsWith(u"Upload fallito: Permesso negato"_s), qPrintable(snackText(button)));
}

// A receipt the server refuses (neither an image nor a PDF) after one it stored: the button still
// names the stored one, which is still the attached file.
void TestUploadButton::refusedFileKeepsTheStoredOne()
{
    UploadButton *button = makeButton(u"fuel-receipts/c1"_s);
    m_picker->next = test::TestFilePicker::file(u"scontrino.pdf"_s, "%PDF-1.4", u"application/pdf"_s);
    button->click();
    // The first upload must be finished before the picker gets another file, since the button
    // ignores clicks while it is busy.
    QTRY_COMPARE(button->text(), u"Caricato: scontrino.pdf"_s);
    m_picker->next = test::TestFilePicker::file(u"contatti.vcf"_s, "BEGIN:VCARD", u"text/vcard"_s);
    button->click();
    // The bar of the first upload may still be showing, so this waits for the failure text and not
    // just for a bar.
    QTRY_VERIFY(snackText(button).startsWith(u"Upload fallito: "_s));
    QTRY_VERIFY(button->isEnabled());
    QCOMPARE(button->text(), u"Caricato: scontrino.pdf"_s);
    // The one address comes from the first upload; the refused file adds none.
    QCOMPARE(m_received.size(), 1);
}

void TestUploadButton::cancelChangesNothing()
{
    UploadButton *button = makeButton(u"fuel-receipts"_s);
    // The picker has no next file, which stands for a dialog that was cancelled. The result is
    // checked without waiting, so the button has to be ready again when click() returns.
    button->click();
    QCOMPARE(m_picker->calls, 1);
    QVERIFY(button->isEnabled());
    QCOMPARE(button->text(), u"Allega ricevuta carburante"_s);
    QVERIFY(!currentSnackBar(button));
    m_window->grab().save(u"/tmp/h1-upload-idle.png"_s);
}

QTEST_MAIN(TestUploadButton)
#include "tst_upload_button.moc"
