/*
 * Makes three months of invented refuellings for one company and draws the PDF receipts of the
 * newest ones by hand. The cards come first, because each entry names its card through the ids
 * collected there. The walk then goes back from yesterday day by day, and one seeded generator
 * decides whether a weekday has a refuelling, by whom, where and at what price. Receipt files go
 * to the server at once, since their download addresses belong in the entries, while the documents
 * are only returned for the caller to apply.
 */
#include "console/demo_fuel.h"

#include "protocol/resource_path.h"
#include "protocol/timestamp.h"
#include "server/file_store.h"
#include "server/server_core.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QUuid>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// The same refuellings on every load.
constexpr quint32 kFuelSeed = 20261201;
constexpr int kMonths = 3;
// Counts entries, not files: an entry with a toll gets two PDFs and still uses up one.
constexpr int kReceiptEntries = 3;

struct Card {
    const char16_t *name;
    const char16_t *issuer;
    const char16_t *last4;
    bool active;
};

// The order matters, because an author's card is an index into this table. The inactive card is
// written too, with active set to false.
constexpr Card kCards[] = {
    {u"Carta flotta furgoni", u"Eni", u"4821", true},
    {u"Carta auto direzione", u"Q8", u"1907", true},
    {u"Carta vecchia furgone", u"IP", u"3345", false},
};

// The price is per litre, before the daily variation. A tollMax of 0 means a trip without toll,
// and no toll is drawn for it.
struct Trip {
    const char16_t *region;
    const char16_t *fuelType;
    double price;
    double tollMin;
    double tollMax;
};

// Mostly around Milan, now and then farther away.
constexpr Trip kTrips[] = {
    {u"Lombardia", u"diesel", 1.668, 0, 0},      {u"Lombardia", u"diesel", 1.672, 0, 3.2},
    {u"Lombardia", u"benzina", 1.741, 0, 0},     {u"Piemonte", u"diesel", 1.675, 6.4, 11.8},
    {u"Emilia-Romagna", u"diesel", 1.661, 9.1, 16.5}, {u"Veneto", u"gpl", 0.719, 7.5, 14.2},
    {u"Lombardia", u"gpl", 0.715, 0, 2.5},
};

// Uses the Italian decimal comma, so 83.4 becomes "83,40 EUR". The currency is spelled out because
// the euro sign does not exist in Latin-1, the encoding receiptPdf converts its lines to.
QString money(double amount)
{
    return QLocale(QLocale::Italian, QLocale::Italy).toString(amount, 'f', 2) + u" EUR"_s;
}

QVariant textOrNull(const QString &text)
{
    return text.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(text);
}

// Rounds to two decimals: 1.668 becomes 1.67.
double cents(double value)
{
    return std::round(value * 100) / 100;
}

} // namespace

// Assembles the file as bytes, noting where each object starts, because the cross-reference table
// at the end must give exact byte offsets. Lines are not wrapped, and characters outside Latin-1
// are lost.
QByteArray DemoFuel::receiptPdf(const QStringList &lines)
{
    // Starts 40 points from the left and 250 up on a page 300 points high. Each line moves down by
    // 14, so about seventeen fit.
    QByteArray text = "BT /F1 11 Tf 40 250 Td 14 TL\n";
    for (const QString &line : lines) {
        // The backslash has to be escaped first; done last, it would double the ones just added
        // before the parentheses.
        QByteArray escaped = line.toLatin1();
        escaped.replace('\\', "\\\\").replace('(', "\\(").replace(')', "\\)");
        text += "(" + escaped + ") Tj T*\n";
    }
    text += "ET\n";
    // An object's number is its position here plus one, and references such as "4 0 R" rely on
    // that, so a new object belongs at the end.
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The table has one entry more than there are objects, because entry 0 heads the list of free
    // ones. Each entry must be exactly 20 bytes, hence the ten-digit padding and the space before
    // the newline.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
         + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QList<Write> DemoFuel::writes(ServerCore &server, const QString &companyId, const QList<Author> &authors,
                              const QDateTime &now)
{
    QList<Write> writes;
    QStringList cardIds;
    const QString base = u"companies/"_s % companyId;
    for (const Card &card : kCards) {
        const QString id = generateDocumentId();
        cardIds.append(id);
        writes.append(Write::set(base % u"/fuel_cards/"_s % id,
                                 {{u"name"_s, QString::fromUtf16(card.name)}, {u"issuer"_s, QString::fromUtf16(card.issuer)},
                                  {u"last4"_s, QString::fromUtf16(card.last4)}, {u"active"_s, card.active}}));
    }
    // Every entry needs somebody who paid, so without authors only the cards are returned.
    if (authors.isEmpty())
        return writes;

    // Each draw shifts the ones after it, so adding or removing one changes all the later entries.
    QRandomGenerator random(kFuelSeed);
    const QDate first = now.date().addMonths(-kMonths);
    int receiptsLeft = kReceiptEntries;
    int number = 5120;
    // Newest first, so that the newest entries get the receipts.
    for (QDate day = now.date().addDays(-1); day >= first; day = day.addDays(-1)) {
        // Weekends are rejected before anything is drawn; about 60 weekdays in 100 get a
        // refuelling.
        if (day.dayOfWeek() > 5 || random.bounded(100) >= 60)
            continue;
        const Author &author = authors.at(random.bounded(int(authors.size())));
        const Trip &trip = kTrips[random.bounded(int(std::size(kTrips)))];
        // Between 25 and 59.99 litres.
        const double liters = cents(25 + random.bounded(3500) / 100.0);
        const double price = cents(trip.price + (random.bounded(60) - 30) / 1000.0 * 1.0) ;
        // A point between the two bounds: from 6.4 to 11.8, a draw of 500 gives 9.10.
        const double tolls = trip.tollMax > 0 ? cents(trip.tollMin + random.bounded(1000) / 1000.0 * (trip.tollMax - trip.tollMin)) : 0;
        // Distance follows from the fuel: 40 litres of diesel and a draw of 10 give 630 km. The
        // string view makes this compare characters instead of pointers.
        const double km = std::round(liters * (trip.fuelType == std::u16string_view(u"gpl") ? 11.0 : 15.5)
                                     + random.bounded(40));
        const QDateTime at(day, QTime(7 + random.bounded(11), random.bounded(60)));
        const QString fuelReceipt = QString::number(number++);
        QString fuelUrl;
        QString tollUrl;
        QString tollReceipt;
        if (tolls > 0)
            tollReceipt = u"PD-"_s % QString::number(70000 + random.bounded(9999));
        if (receiptsLeft > 0) {
            --receiptsLeft;
            const QString date = at.toString(u"dd/MM/yyyy HH:mm"_s);
            // This total is for the fuel alone; the toll has its own receipt, and only totalCost
            // in the entry adds the two.
            const QByteArray fuelPdf = receiptPdf({u"DEMO CARBURANTI SPA"_s, u"Scontrino n. "_s % fuelReceipt, date,
                                                   QString::fromUtf16(trip.fuelType).toUpper() % u" "_s
                                                       % QString::number(liters, 'f', 2) % u" L"_s,
                                                   u"Totale "_s % money(liters * price)});
            // The random name keeps a repeated load from overwriting earlier files.
            fuelUrl = server.files()
                          .put(Caller::server(), u"fuel-receipts/"_s % companyId % u'/'
                                                     % QUuid::createUuid().toString(QUuid::WithoutBraces) % u".pdf"_s,
                               fuelPdf, u"application/pdf"_s)
                          .downloadUrl;
            if (tolls > 0) {
                const QByteArray tollPdf = receiptPdf({u"AUTOSTRADE DEMO"_s, u"Ricevuta "_s % tollReceipt, date,
                                                       u"Pedaggio "_s % money(tolls)});
                tollUrl = server.files()
                              .put(Caller::server(), u"toll-receipts/"_s % companyId % u'/'
                                                         % QUuid::createUuid().toString(QUuid::WithoutBraces) % u".pdf"_s,
                                   tollPdf, u"application/pdf"_s)
                              .downloadUrl;
            }
        }
        const QString notes = tolls > 10 ? u"Trasferta cantiere fuori regione"_s : QString();
        // The total uses the rounded price: 40 litres at 1.69 with a toll of 9.10 make 76.70. An
        // author's card must be a valid index into cardIds.
        writes.append(Write::set(base % u"/fuel_entries/"_s % generateDocumentId(),
                                 {{u"date"_s, QVariant::fromValue(Timestamp::fromDateTime(at))},
                                  {u"fuelType"_s, QString::fromUtf16(trip.fuelType)},
                                  {u"liters"_s, liters},
                                  {u"pricePerLiter"_s, price},
                                  {u"distanceKm"_s, km},
                                  {u"tollCost"_s, tolls},
                                  {u"totalCost"_s, cents(liters * price + tolls)},
                                  {u"region"_s, QString::fromUtf16(trip.region)},
                                  {u"fuelReceiptUrl"_s, textOrNull(fuelUrl)},
                                  {u"fuelReceiptNumber"_s, fuelReceipt},
                                  {u"tollReceiptUrl"_s, textOrNull(tollUrl)},
                                  {u"tollReceiptNumber"_s, textOrNull(tollReceipt)},
                                  {u"cardId"_s, cardIds.at(author.card)},
                                  {u"notes"_s, textOrNull(notes)},
                                  {u"createdBy"_s, author.uid}}));
    }
    return writes;
}

} // namespace tarvio
