#pragma once

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

// The payroll file of a studio export: the month's completed work sessions of one company,
// per employee and day the hours worked and the use of a car, under the payroll software's
// codes. Plain functions on values, so that the server builds the file off its event loop.
namespace tarvio::studio_export {

// The internal reason codes the export writes, before the studio's mapping turns them into
// the payroll software's codes.
inline const QString kHoursCode = QStringLiteral("ORD");
inline const QString kCarCode = QStringLiteral("AUTO");

// A calendar month named "YYYY-MM".
struct Period {
    QDate firstDay;

    static std::optional<Period> parse(const QString &text);
    QDate nextMonth() const { return firstDay.addMonths(1); }
    QString text() const;
};

// What one completed session adds to its employee's day.
struct SessionFacts {
    QString employeeId;
    QString employeeName;
    // The company's calendar day on which the session started.
    QDate day;
    qint64 minutes = 0;
    bool carUsed = false;
};

// The facts of a stored session, or none when it lacks its times or started outside `period`.
// The company day comes from the instant and the offset stored with the session (60 minutes
// when it has none, the default zone's).
std::optional<SessionFacts> sessionFacts(const QVariantMap &session, const Period &period);

// One line of the file: an employee, a day, a payroll code and its quantity (hours, or 1 for
// a day with the car).
struct ExportRow {
    QString employeeId;
    QString employeeName;
    QDate day;
    QString code;
    double quantity = 0;
};

// Per employee and day: the hours line, then the car line when a car was used; sorted by
// employee name, id and day. Codes missing from `mapping` stay the internal ones.
QList<ExportRow> exportRows(const QList<SessionFacts> &sessions, const QHash<QString, QString> &mapping);

// How the template of the studio (or the global one) for the software lays the file out.
struct Layout {
    enum class Kind { Csv, Fixed, Json };
    Kind kind = Kind::Csv;
    QString delimiter = QStringLiteral(";");

    // A template's "format" and "delimiter"; without a template, CSV with ";". A delimiter
    // that is blank, longer than three characters or holds quotes or line breaks is replaced
    // by ";", so that the file stays readable.
    static Layout ofTemplate(const std::optional<QVariantMap> &templateData);
};

// The mapping document's "mapping": text values only, at most `maxEntries` of them.
QHash<QString, QString> mappingOf(const std::optional<QVariantMap> &mappingDocument, qsizetype maxEntries = 1000);

struct ExportHeader {
    QString studioId;
    QString companyId;
    QString software;
    Period period;
};

struct ExportFile {
    QByteArray bytes;
    QString extension;
    QString contentType;
};

// CSV: a heading line and one line per row, CRLF line ends, fields quoted where they hold the
// delimiter, quotes or line breaks, and a cell that a spreadsheet would run as a formula
// starting with "'". Fixed: one line per row of fixed-width columns (see the source). JSON:
// the header and the rows as an object.
ExportFile buildFile(const Layout &layout, const ExportHeader &header, const QList<ExportRow> &rows);

} // namespace tarvio::studio_export
