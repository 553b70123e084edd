/*
 * Two ways of saving bytes under a suggested name are driven here: FolderFileSaver, which writes
 * into a given folder without asking, and SystemFileSaver, which shows a file dialog. The folder
 * tests simply await the result. The dialog tests start the save as a coroutine through saveInto,
 * let the event loop run until the dialog is visible, operate it, and then wait for the flag in
 * Save. The environment is pointed at a temporary home first, and the tests share the documents
 * folder inside it, so their order matters.
 */
#include "platform/file_saver.h"
#include "support/await.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

QByteArray readAll(const QString &path)
{
    // An unopenable file and an empty one both read as empty, which is why the tests compare
    // against contents that are not empty.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // QVERIFY returns from this helper alone: a failure is recorded, but the calling test goes on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QFileDialog *openSaveDialog()
{
    // Callers poll this until the dialog is up. The visibility check passes over a dialog that is
    // already closed but not yet deleted.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// What the dialog's save button does, with the checks of the file dialog itself.
void pressSave(QFileDialog *dialog)
{
    // QFileDialog makes accept() protected while it is public in QDialog. The call through the
    // base is virtual, so the file dialog's own override still runs, including its question about
    // replacing a file.
    static_cast<QDialog *>(dialog)->accept();
}

// Answers the question the dialog asks before replacing a file, once it shows.
void answerReplaceQuestion(QMessageBox::StandardButton answer, bool *asked)
{
    // This must be called before pressSave, because the question runs its own event loop inside
    // accept() and the timer fires there. The pointer asked has to stay valid until the answer is
    // given.
    QTimer::singleShot(0, qApp, [answer, asked] {
        auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // The active modal widget may still be the file dialog or none at all; the cast then gives
        // null and another zero timer tries again.
        if (!question) {
            answerReplaceQuestion(answer, asked);
            return;
        }
        *asked = true;
        question->button(answer)->click();
    });
}

// A path without value means either cancelled or not finished yet, and done tells the two apart.
struct Save {
    std::optional<QString> path;
    bool done = false;
};

// The name and bytes are taken by value so that they live in the coroutine's frame after the
// caller's temporaries are gone. Save and saver are references and must outlive the save. Callers
// drop the returned task; the body starts at the call and goes on without it.
QCoro::Task<void> saveInto(Save &save, FileSaver &saver, QString name, QByteArray bytes)
{
    save.path = co_await saver.saveFile(nullptr, name, bytes, u"csv"_s, u"text/csv"_s);
    save.done = true;
}

} // namespace

class TestFileSaver : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the tests, which then follow in the order declared here.
    void initTestCase();
    void folderSaverNeverOverwrites();
    void folderSaverKeepsNamesInsideFolder_data();
    void folderSaverKeepsNamesInsideFolder();
    void folderSaverReportsUnusableFolder();
    void systemSaverStartsInDocuments();
    void systemSaverWithoutDocumentsStartsAtHome();
    void systemSaverCancelWritesNothing();
    void systemSaverAsksBeforeReplacing();

private:
    QTemporaryDir m_home;
    // Set by initTestCase, before any test reads it.
    QString m_documents;
};

void TestFileSaver::initTestCase()
{
    // The documents folder of a home of the test's own, never the real one.
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", m_home.filePath(u".config"_s).toUtf8());
    // Read after both variables are set, since the location is worked out from them.
    m_documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Stops the run if the location still lies outside the temporary home, before anything is
    // written.
    QVERIFY(m_documents.startsWith(m_home.path()));
    QVERIFY(QDir().mkpath(m_documents));
}

void TestFileSaver::folderSaverNeverOverwrites()
{
    QTemporaryDir folder;
    FolderFileSaver saver(folder.path());
    // Each save is awaited before the next begins, so the later ones find the name taken. The
    // number goes before the extension and starts at 2 for the second file.
    const QString first = *test::await(saver.saveFile(nullptr, u"report_20250305.csv"_s, "one", u"csv"_s, u"text/csv"_s));
    const QString second = *test::await(saver.saveFile(nullptr, u"report_20250305.csv"_s, "two", u"csv"_s, u"text/csv"_s));
    const QString third = *test::await(saver.saveFile(nullptr, u"report_20250305.csv"_s, "three", u"csv"_s, u"text/csv"_s));
    QCOMPARE(first, folder.filePath(u"report_20250305.csv"_s));
    QCOMPARE(second, folder.filePath(u"report_20250305 (2).csv"_s));
    QCOMPARE(third, folder.filePath(u"report_20250305 (3).csv"_s));
    QCOMPARE(readAll(first), QByteArray("one"));
    QCOMPARE(readAll(second), QByteArray("two"));
    QCOMPARE(readAll(third), QByteArray("three"));
}

void TestFileSaver::folderSaverKeepsNamesInsideFolder_data()
{
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << u"a.csv"_s << u"a.csv"_s;
    // Just the last part of a path is kept, so neither ".." steps nor a leading slash can lead out
    // of the folder.
    QTest::newRow("parent folder") << u"../../evil.csv"_s << u"evil.csv"_s;
    QTest::newRow("absolute") << u"/etc/evil.csv"_s << u"evil.csv"_s;
    QTest::newRow("without extension") << u"report"_s << u"report.csv"_s;
    // When nothing usable is left of the name, "file" stands in for it and the extension is added,
    // as it is for "report".
    QTest::newRow("only dots") << u".."_s << u"file.csv"_s;
    QTest::newRow("empty") << QString() << u"file.csv"_s;
}

void TestFileSaver::folderSaverKeepsNamesInsideFolder()
{
    QFETCH(QString, suggested);
    QFETCH(QString, written);
    QTemporaryDir folder;
    // This folder does not exist yet, so the saver has to create it.
    const QString inside = folder.filePath(u"saved"_s);
    FolderFileSaver saver(inside);
    const std::optional<QString> path = test::await(saver.saveFile(nullptr, suggested, "x", u"csv"_s, u"text/csv"_s));
    QVERIFY(path);
    QCOMPARE(*path, QDir(inside).filePath(written));
    // Listing the outer folder shows that nothing was written beside "saved".
    QCOMPARE(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{u"saved"_s});
    QCOMPARE(readAll(*path), QByteArray("x"));
}

void TestFileSaver::folderSaverReportsUnusableFolder()
{
    QTemporaryDir folder;
    // A plain file takes the path, so no folder can be made there.
    const QString notAFolder = folder.filePath(u"taken"_s);
    writeFile(notAFolder, "a file where the folder should be");
    FolderFileSaver saver(notAFolder);
    // The outer optional is the slot for a captured result; the inner one is the saver's own
    // return type.
    std::optional<std::optional<QString>> ignored;
    // capture hands the exception back as a pointer, so that its type can be checked below.
    const test::detail::Outcome outcome = QCoro::waitFor(
        test::detail::capture(saver.saveFile(nullptr, u"a.csv"_s, "x", u"csv"_s, u"text/csv"_s), ignored));
    QVERIFY(outcome.error);
    try {
        std::rethrow_exception(outcome.error);
    } catch (const FileSaverError &error) {
        QVERIFY(QString::fromUtf8(error.what()).startsWith(u"Impossibile"_s));
    } catch (...) {
        QFAIL("not a FileSaverError");
    }
    // The failed save must leave the file in its way untouched.
    QCOMPARE(readAll(notAFolder), QByteArray("a file where the folder should be"));
}

void TestFileSaver::systemSaverStartsInDocuments()
{
    SystemFileSaver saver;
    Save save;
    // The last two bytes are "ì" in UTF-8 and must reach the file as they are.
    saveInto(save, saver, u"all_sessions_report_20250305.csv"_s, "Utente;S\xc3\xac");
    QFileDialog *dialog = nullptr;
    // The retry macro keeps the event loop running, which the suspended save needs to get its
    // dialog on screen.
    QTRY_VERIFY((dialog = openSaveDialog()));
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(QDir(dialog->directory()).absolutePath(), QDir(m_documents).absolutePath());
    QCOMPARE(dialog->selectedFiles(), QStringList{QDir(m_documents).filePath(u"all_sessions_report_20250305.csv"_s)});
    // The filter is built from the extension passed to saveFile: "csv" gives "CSV (*.csv)".
    QCOMPARE(dialog->nameFilters(), QStringList{u"CSV (*.csv)"_s});
    QTemporaryDir elsewhere;
    const QString chosen = elsewhere.filePath(u"marzo.csv"_s);
    // Another folder and name are picked, so the checks below tell the user's choice apart from
    // the suggestion.
    dialog->selectFile(chosen);
    pressSave(dialog);
    QTRY_VERIFY(save.done);
    QCOMPARE(save.path, std::optional<QString>(chosen));
    QCOMPARE(readAll(chosen), QByteArray("Utente;S\xc3\xac"));
    QVERIFY(!QFile::exists(QDir(m_documents).filePath(u"all_sessions_report_20250305.csv"_s)));
}

// A fresh account has no documents folder: the dialog starts at home, offers the bare name, and
// saving with what it offers writes there.
void TestFileSaver::systemSaverWithoutDocumentsStartsAtHome()
{
    QTemporaryDir freshHome;
    qputenv("HOME", freshHome.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(freshHome.path()).filePath(u".config"_s).toUtf8());
    // The guard also runs when a check below returns early, and later tests need the shared home
    // back. Being declared after freshHome, it is destroyed first, so the variables are restored
    // before that folder is removed.
    const auto restoreHome = qScopeGuard([this] {
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(u".config"_s).toUtf8());
    });
    // The premise of this test: the documents location is known but not there.
    QVERIFY(!QFileInfo::exists(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
    SystemFileSaver saver;
    Save save;
    saveInto(save, saver, u"report_20250305.csv"_s, "x");
    QFileDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = openSaveDialog()));
    QCOMPARE(QDir(dialog->directory()).absolutePath(), QDir(freshHome.path()).absolutePath());
    // This is the object name of the name field inside Qt's own widget dialog, so the lookup
    // depends on that dialog being used.
    auto *nameField = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
    QVERIFY(nameField);
    QCOMPARE(nameField->text(), u"report_20250305.csv"_s);
    pressSave(dialog);
    QTRY_VERIFY(save.done);
    const QString expected = QDir(freshHome.path()).filePath(u"report_20250305.csv"_s);
    QCOMPARE(save.path, std::optional<QString>(expected));
    QCOMPARE(readAll(expected), QByteArray("x"));
}

void TestFileSaver::systemSaverCancelWritesNothing()
{
    SystemFileSaver saver;
    Save save;
    saveInto(save, saver, u"report_20250305.csv"_s, "x");
    QFileDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = openSaveDialog()));
    dialog->reject();
    QTRY_VERIFY(save.done);
    QVERIFY(!save.path);
    // The folder is shared, so this holds only while earlier tests leave nothing in it. The test
    // that writes a report there is declared after this one.
    QVERIFY(QDir(m_documents).isEmpty());
}

void TestFileSaver::systemSaverAsksBeforeReplacing()
{
    const QString existing = QDir(m_documents).filePath(u"report_20250306.csv"_s);
    writeFile(existing, "old");
    SystemFileSaver saver;
    Save save;
    saveInto(save, saver, u"report_20250306.csv"_s, "new");
    QFileDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = openSaveDialog()));
    bool asked = false;
    // Armed first, because pressSave does not return until the question has been answered.
    answerReplaceQuestion(QMessageBox::No, &asked);
    pressSave(dialog);
    QVERIFY(asked);
    // Answering No returns to the file dialog with the save still pending, so the same dialog can
    // be accepted a second time below.
    QVERIFY(!save.done);
    QCOMPARE(readAll(existing), QByteArray("old"));
    // Cleared so that the next check proves a second question and not the first one again.
    asked = false;
    answerReplaceQuestion(QMessageBox::Yes, &asked);
    pressSave(dialog);
    QVERIFY(asked);
    QTRY_VERIFY(save.done);
    QCOMPARE(save.path, std::optional<QString>(existing));
    QCOMPARE(readAll(existing), QByteArray("new"));
}

// The tests show real dialogs, so they need the full QApplication that this macro creates.
QTEST_MAIN(TestFileSaver)
#include "tst_file_saver.moc"
