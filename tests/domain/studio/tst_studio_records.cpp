// The studio's documents as its pages read them, and the checks an id passes before it becomes
// part of a document path.
#include "domain/studio/studio_ids.h"
#include "domain/studio/studio_mapping_state.h"
#include "domain/studio/studio_records.h"
#include "domain/studio/studio_team_state.h"
#include "domain/studio/studio_templates_state.h"

#include "backend/documents.h"
#include "protocol/backend_error.h"
#include "protocol/timestamp.h"

#include <QTest>

using namespace tarvio;
using namespace Qt::StringLiterals;

namespace {

// The null first argument means that no backend stands behind the snapshot, so the readers have to
// work from the map alone. The path matters even so: its last segment is the document id that
// links and members fall back on, as in "doc-id" and "m-doc".
DocumentSnapshot snapshot(const QString &path, const QVariantMap &data)
{
    return DocumentSnapshot(nullptr, path, StoredDocument{path, data, {}, {}});
}

// Holds a null that was stored: the variant is valid and isNull() is true. That differs from a
// field left out of the map, and the rows below use both forms.
const QVariant kNull = QVariant::fromValue(nullptr);

} // namespace

// The macro specialises a Qt template, so it has to stand at global scope, outside the anonymous
// namespace, with the type's name fully qualified.
Q_DECLARE_METATYPE(QList<tarvio::MappingEntry>)

class TestStudioRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void linkRows_data()
    {
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");

        const QVariantMap all{{u"viewTimesheets"_s, true}, {u"exportData"_s, true}, {u"manageTemplates"_s, true}};
        QTest::newRow("named, all permissions")
            << QVariantMap{{u"studioId"_s, u"S1"_s}, {u"studioName"_s, u"Studio Verdi"_s}, {u"permissions"_s, all}}
            << "Studio Verdi" << "Studio ID: S1\nPermessi: view=sì, export=sì, template=sì";
        // A null name and a missing one both give "-". The missing studioId is replaced by the
        // last path segment, and absent permissions read as "no".
        QTest::newRow("null name, no studioId field: the document id")
            << QVariantMap{{u"studioName"_s, kNull}} << "-" << "Studio ID: doc-id\nPermessi: view=no, export=no, template=no";
        // QVariant::toBool() would turn the text "true" and the number 1 into true. Both must
        // still read as "no", so the reader has to check the stored type as well as the value.
        QTest::newRow("permissions only when stored as true")
            << QVariantMap{{u"studioId"_s, u"S1"_s},
                           {u"permissions"_s, QVariantMap{{u"viewTimesheets"_s, u"true"_s}, {u"exportData"_s, 1},
                                                          {u"manageTemplates"_s, true}}}}
            << "-" << "Studio ID: S1\nPermessi: view=no, export=no, template=sì";
        // A text where the map belongs must not fail the read; it counts as no permission granted.
        QTest::newRow("permissions that are no map") << QVariantMap{{u"permissions"_s, u"tutti"_s}} << "-"
                                                     << "Studio ID: doc-id\nPermessi: view=no, export=no, template=no";
    }

    void linkRows()
    {
        QFETCH(QVariantMap, data);
        const StudioLink link = StudioLink::fromSnapshot(snapshot(u"companies/A/studioLinks/doc-id"_s, data));
        QTEST(link.title(), "title");
        QTEST(link.subtitle(), "subtitle");
    }

    void memberCards_data()
    {
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("dialogId");
        QTest::newRow("e-mail first") << QVariantMap{{u"uid"_s, u"u1"_s}, {u"email"_s, u" a@b.it "_s}, {u"role"_s, u"owner"_s}}
                                      << "a@b.it" << "Ruolo: Owner / Admin" << "u1";
        QTest::newRow("no e-mail: the uid") << QVariantMap{{u"uid"_s, u" u1 "_s}, {u"email"_s, kNull}, {u"role"_s, u"collaborator"_s}}
                                            << "u1" << "Ruolo: Collaboratore" << "u1";
        // A role outside the two known ones has no label, so it passes into the subtitle character
        // for character, markup included.
        QTest::newRow("another role as stored") << QVariantMap{{u"uid"_s, u"u2"_s}, {u"role"_s, u"<b>capo</b>"_s}}
                                                << "u2" << "Ruolo: <b>capo</b>" << "u2";
        // Title and dialog id part ways here: without e-mail and uid the title stays empty, but
        // the dialog needs an id and takes the document's. A role of blanks counts as none and
        // shows "-".
        QTest::newRow("no uid: the document id in the dialog") << QVariantMap{{u"role"_s, u"  "_s}} << ""
                                                               << "Ruolo: -" << "m-doc";
    }

    void memberCards()
    {
        QFETCH(QVariantMap, data);
        const StudioMember member = StudioMember::fromSnapshot(snapshot(u"studios/S1/members/m-doc"_s, data));
        QTEST(member.title(), "title");
        QTEST(member.subtitle(), "subtitle");
        QTEST(member.dialogMemberId(), "dialogId");
        // The edit form has to open with the same id the member reports for its dialog, so both
        // are held to one column.
        QTEST(MemberForm::of(member).memberId, "dialogId");
    }

    void memberForm()
    {
        QCOMPARE(MemberForm::newMember().role, u"collaborator"_s);
        QCOMPARE(MemberForm::newMember().title(), u"Nuovo membro"_s);
        // The last value is the role. Building the form from an existing record, not through
        // newMember(), is what turns the title into "Modifica membro".
        MemberForm form = MemberForm::of(StudioMember{u"x"_s, u"x"_s, {}, u"capo"_s});
        QCOMPARE(form.title(), u"Modifica membro"_s);
        // A role outside the choices is kept, to be written again as it was.
        QCOMPARE(form.role, u"capo"_s);
        // Blanks are trimmed before the check, so three spaces count as an empty id. An address
        // with spaces around it passes, and nullopt stands for "no problem".
        form.memberId = u"   "_s;
        QCOMPARE(form.memberIdProblem(), std::optional(u"Obbligatorio"_s));
        form.memberId = u" mario@studio.it "_s;
        QCOMPARE(form.memberIdProblem(), std::nullopt);
    }

    void templatesForAStudio_data()
    {
        // The owner is kept as a QVariant because null and text mean different things: null marks
        // a global template, text names the studio that owns it.
        QTest::addColumn<QVariant>("owner");
        QTest::addColumn<QString>("userStudio");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("editable");
        QTest::newRow("global") << kNull << "S1" << true << false;
        QTest::newRow("own") << QVariant(u"S1"_s) << "S1" << true << true;
        QTest::newRow("another studio's") << QVariant(u"S2"_s) << "S1" << false << false;
        // Owner and user carry the same empty id, so a plain comparison would call the template
        // the user's own. The match must not count, neither for seeing nor for editing; the next
        // row shows that such a user still sees global templates.
        QTest::newRow("empty studio id: global only") << QVariant(u""_s) << "" << false << false;
        QTest::newRow("empty studio id sees global") << kNull << "" << true << false;
    }

    void templatesForAStudio()
    {
        QFETCH(QVariant, owner);
        QFETCH(QString, userStudio);
        const ExportTemplate stored = ExportTemplate::fromSnapshot(
            snapshot(u"exportTemplates/t1"_s, {{u"name"_s, u" Paghe "_s}, {u"software"_s, u"zucchetti"_s},
                                               {u"format"_s, u"fixed"_s}, {u"studioId"_s, owner}}));
        QTEST(stored.isVisibleTo(userStudio), "visible");
        QTEST(stored.isEditableFor(userStudio), "editable");
        // The form takes over the record's answer for the same studio, so the page and the record
        // cannot disagree about who may edit.
        QTEST(TemplateForm::of(stored, userStudio).isEditable, "editable");
        QCOMPARE(stored.title(), u"Paghe"_s);
    }

    void templateCard()
    {
        // With no fields stored, the title falls back to "Template", software and format stay
        // blank, and the delimiter part is left out of the subtitle altogether.
        const ExportTemplate bare = ExportTemplate::fromSnapshot(snapshot(u"exportTemplates/t2"_s, {}));
        QCOMPARE(bare.title(), u"Template"_s);
        QCOMPARE(bare.subtitle(), u"Software:  • Formato: "_s);
        // The delimiter is trimmed before it is shown: " | " becomes "|".
        const ExportTemplate json = ExportTemplate::fromSnapshot(snapshot(
            u"exportTemplates/t3"_s, {{u"software"_s, u"csv"_s}, {u"format"_s, u"json"_s}, {u"delimiter"_s, u" | "_s}}));
        QCOMPARE(json.subtitle(), u"Software: csv • Formato: json • Delimiter: |"_s);
        QCOMPARE(TemplateForm::newTemplate().software, u"csv"_s);
        QCOMPARE(TemplateForm::newTemplate().format, u"csv"_s);
        QCOMPARE(TemplateForm{}.nameProblem(), std::optional(u"Inserisci un nome"_s));
    }

    void logRows_data()
    {
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        // Timestamps count microseconds and QDateTime milliseconds, hence the three extra zeros
        // against the value in the next line. The instant is 2025-03-01 14:05:09.123 UTC.
        const QVariant created = QVariant::fromValue(Timestamp::fromMicros(1'740'837'909'123'000));
        // The expected text is formatted in the machine's own time zone instead of being written
        // out, so the row holds wherever the test runs.
        const QString createdText = QDateTime::fromMSecsSinceEpoch(1'740'837'909'123).toString(u"yyyy-MM-dd HH:mm:ss"_s);
        QTest::newRow("complete") << QVariantMap{{u"companyId"_s, u"A"_s}, {u"period"_s, u"2025-03"_s}, {u"format"_s, u"csv"_s},
                                                 {u"filePath"_s, u"studios/S1/exports/a.csv"_s}, {u"createdAt"_s, created}}
                                  << "Azienda: A • Periodo: 2025-03"
                                  << QString(u"Formato: csv\nPercorso: studios/S1/exports/a.csv\nCreato: "_s + createdText);
        // The number 202503 is turned into text, but the text "ieri" is not accepted as a time and
        // gives "-". A missing format also gives "-", whereas a missing path stays empty.
        QTest::newRow("missing fields, a number as period, a text as time")
            << QVariantMap{{u"period"_s, 202503}, {u"createdAt"_s, u"ieri"_s}} << "Azienda: - • Periodo: 202503"
            << "Formato: -\nPercorso: \nCreato: -";
    }

    void logRows()
    {
        QFETCH(QVariantMap, data);
        const ExportLog log = ExportLog::fromSnapshot(snapshot(u"studios/S1/exportLogs/l1"_s, data));
        QTEST(log.title(), "title");
        QTEST(log.subtitle(), "subtitle");
    }

    // A person reads the time to the second: fractions of it are the machine's.
    void logTimeReadsToTheSecond()
    {
        // The .123456 seconds must vanish from the text. The value on the exact second two lines
        // below has to give the same result, and no time at all gives "-".
        const Timestamp withMicros = Timestamp::fromMicros(1'740'837'909'123'456);
        const QString seconds = QDateTime::fromSecsSinceEpoch(1'740'837'909).toString(u"yyyy-MM-dd HH:mm:ss"_s);
        QCOMPARE(ExportLog::createdText(withMicros), seconds);
        QCOMPARE(ExportLog::createdText(Timestamp::fromMicros(1'740'837'909'000'000)), seconds);
        QCOMPARE(ExportLog::createdText(std::nullopt), u"-"_s);
    }

    void mappingReader()
    {
        const auto read = [](const QVariantMap &data) {
            return readMapping(snapshot(u"studios/S1/mappings/A"_s, data));
        };
        // An absent mapping and one that is no map both read as an empty list, not as an error.
        QCOMPARE(read({}), QList<MappingEntry>());
        QCOMPARE(read({{u"mapping"_s, u"no"_s}}), QList<MappingEntry>());
        // AUTO comes first although ORD is written first below, because QVariantMap keeps its keys
        // sorted. The null value becomes an empty code, so the entry survives, and " 01 " is
        // trimmed.
        const QList<MappingEntry> expected{{u"AUTO"_s, u""_s}, {u"ORD"_s, u"01"_s}};
        QCOMPARE(read({{u"mapping"_s, QVariantMap{{u"ORD"_s, u" 01 "_s}, {u"AUTO"_s, kNull}}}}), expected);
        // Inside a proper map the reader is strict: a code that is neither text nor null throws
        // instead of being dropped.
        QVERIFY_THROWS_EXCEPTION(BackendError, read({{u"mapping"_s, QVariantMap{{u"ORD"_s, 1}}}}));
        // A snapshot with nullopt as its data stands for a document that does not exist, which
        // reads like an empty mapping.
        QCOMPARE(readMapping(DocumentSnapshot(nullptr, u"studios/S1/mappings/A"_s, std::nullopt)), QList<MappingEntry>());
    }

    void mappingFromRows_data()
    {
        QTest::addColumn<QList<MappingEntry>>("rows");
        QTest::addColumn<QList<MappingEntry>>("mapping");
        // Trimming comes before the test for completeness, so the "  " beside STR counts as empty
        // and the row is dropped, as is the one without a code.
        QTest::newRow("trimmed, incomplete rows left out")
            << QList<MappingEntry>{{u" ORD "_s, u" 01 "_s}, {u""_s, u"02"_s}, {u"STR"_s, u"  "_s}}
            << QList<MappingEntry>{{u"ORD"_s, u"01"_s}};
        // The first ORD opens place 0 and AUTO place 1; the second ORD then replaces "01" by "09"
        // at place 0 and adds no third entry.
        QTest::newRow("the later code wins at the first place")
            << QList<MappingEntry>{{u"ORD"_s, u"01"_s}, {u"AUTO"_s, u"T45"_s}, {u"ORD"_s, u"09"_s}}
            << QList<MappingEntry>{{u"ORD"_s, u"09"_s}, {u"AUTO"_s, u"T45"_s}};
        QTest::newRow("nothing complete") << QList<MappingEntry>{{u""_s, u""_s}} << QList<MappingEntry>{};
    }

    void mappingFromRows()
    {
        QFETCH(QList<MappingEntry>, rows);
        QTEST(StudioMappingState::mappingOf(rows), "mapping");
    }

    void idChecks_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("problem");
        QTest::newRow("plain") << "studio-verdi" << "";
        QTest::newRow("an e-mail address") << "mario.rossi@studio.it" << "";
        // The limit is inclusive: 128 characters pass and 129 are refused.
        QTest::newRow("128 characters") << QString(128, u'x') << "";
        QTest::newRow("129 characters") << QString(129, u'x') << "Studio ID troppo lungo: al più 128 caratteri.";
        // A slash separates path segments, so an id holding one would point to a deeper place than
        // the document meant.
        QTest::newRow("a slash") << "S1/members" << "Studio ID non valido: non può contenere \"/\".";
        QTest::newRow("dot") << "." << "Studio ID non valido: \".\" e \"..\" non sono ammessi.";
        QTest::newRow("dot dot") << ".." << "Studio ID non valido: \".\" e \"..\" non sono ammessi.";
        QTest::newRow("reserved") << "__accounts__" << "Studio ID non valido: gli ID nella forma __nome__ sono riservati.";
        // The line break sits in the middle, where trimming the ends would not remove it.
        QTest::newRow("control character") << "S\n1" << "Studio ID non valido: contiene caratteri di controllo.";
        QTest::newRow("empty") << "" << "Studio ID mancante.";
    }

    void idChecks()
    {
        QFETCH(QString, id);
        QFETCH(QString, problem);
        // An accepted id gives nullopt, which becomes a null QString here; that compares equal to
        // the empty text in the column.
        QCOMPARE(studio_ids::problem(id, u"Studio ID"_s).value_or(QString()), problem);
    }
};

// This main creates a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestStudioRecords)
#include "tst_studio_records.moc"
