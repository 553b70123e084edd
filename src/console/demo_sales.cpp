/*
 * Plays through a company's sales visits in date order and returns every document they would
 * leave. Products are kept in memory while the days pass; each delivery or restocking goes through
 * movement, which changes the stock and writes the matching ledger entry. Clients come first and
 * the products last, once their stock is final. The generator has a fixed seed, but the document
 * ids are new UUIDs on every run, so a second call describes a second set of documents. Nothing is
 * stored here.
 */
#include "console/demo_sales.h"

#include "protocol/timestamp.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

namespace tarvio {

using namespace Qt::StringLiterals;

namespace {

// The initial stock has no ledger entry of its own; it shows as the quantity in the product
// snapshot of the first movement.
struct DemoProduct {
    const char16_t *name;
    const char16_t *description;
    int initialStock;
};

// Rows 0, 10 and 14 are the ones restocked, by position, so inserting a row above them changes
// which products get new stock.
const DemoProduct kProducts[] = {
    {u"Caldaia Eco 24 - brochure", u"Catalogo illustrato della caldaia a condensazione 24 kW", 120},
    {u"Kit guarnizioni universali", u"Set da 12 guarnizioni per raccordi da 1/2\" e 3/4\"", 60},
    {u"Valvola termostatica TV-3", u"Campione di valvola termostatica con testina", 40},
    {u"Cronotermostato Wi-Fi", u"Unità dimostrativa con app di controllo", 15},
    {u"Additivo anticalcare 250 ml", u"Flacone campione per circuiti di riscaldamento", 80},
    {u"Pulitore per radiatori", u"Spray 200 ml per la pulizia esterna", 70},
    {u"Raccordo a pressare 16 mm", u"Campione in ottone per tubo multistrato", 90},
    {u"Tubo multistrato 1 m", u"Spezzone dimostrativo da 16 x 2 mm", 50},
    {u"Filtro defangatore magnetico", u"Campione compatto sotto caldaia", 20},
    {u"Sonda esterna SE-1", u"Sonda di temperatura esterna per caldaie", 30},
    {u"Nastro in PTFE", u"Rotolo da 12 m per filettature", 150},
    {u"Manometro 0-4 bar", u"Manometro radiale da 63 mm", 35},
    {u"Scaldabagno 50 l - scheda", u"Scheda tecnica e listino del modello da 50 litri", 100},
    {u"Detergente per condensatori", u"Flacone 500 ml per split e pompe di calore", 45},
    {u"Gadget portachiavi", u"Portachiavi con il marchio dell'azienda", 200},
};

struct DemoClient {
    const char16_t *name;
    const char16_t *address;
};

// Visited in this order, starting again from the top after the last one.
const DemoClient kClients[] = {
    {u"Idraulica Bianchi Snc", u"Via Padova 112, 20132 Milano"},
    {u"Termotecnica Lombarda Srl", u"Viale Monza 45, 20125 Milano"},
    {u"Ferramenta Colombo", u"Corso Lodi 18, 20135 Milano"},
    {u"Condominio Aurora", u"Via Aurora 7, 20129 Milano"},
    {u"Impianti Rossi & Figli", u"Via Novara 220, 20147 Milano"},
    {u"Studio Tecnico Ferri", u"Piazza Napoli 3, 20146 Milano"},
    {u"Edilnord Costruzioni", u"Via Cascina Gobba 9, 20132 Milano"},
    {u"Clima Service Sesto", u"Viale Gramsci 150, 20099 Sesto San Giovanni"},
    {u"Idrotermica Monzese", u"Via Lecco 41, 20900 Monza"},
    {u"Bagno & Design", u"Corso Buenos Aires 60, 20124 Milano"},
    {u"Ferramenta Galli", u"Via Roma 12, 20063 Cernusco sul Naviglio"},
    {u"Amministrazioni Moretti", u"Via Vitruvio 38, 20124 Milano"},
    {u"Caldaie Express", u"Via Mecenate 76, 20138 Milano"},
    {u"Termoidraulica Villa", u"Via Milano 5, 20010 Cornaredo"},
    {u"Hotel Navigli", u"Ripa di Porta Ticinese 51, 20143 Milano"},
    {u"Scuola Primaria Ada Negri", u"Via Ada Negri 2, 20900 Monza"},
    {u"Residenza Parco Nord", u"Via Clerici 190, 20091 Bresso"},
    {u"Officina Meccanica Sala", u"Via dell'Industria 14, 20037 Paderno Dugnano"},
    {u"Pizzeria Da Gennaro", u"Via Tortona 22, 20144 Milano"},
    {u"Farmacia Centrale Rho", u"Corso Europa 8, 20017 Rho"},
    {u"Palestra FitLine", u"Via Watt 27, 20143 Milano"},
    {u"Cooperativa Case Popolari", u"Via Russoli 10, 20143 Milano"},
    {u"Idraulico Conti", u"Via Garibaldi 33, 20092 Cinisello Balsamo"},
    {u"Supermercato Valle", u"Viale Lombardia 64, 20131 Milano"},
    {u"Bar Stazione Lambrate", u"Piazza Bottini 1, 20133 Milano"},
};

// Chosen by visit number like the clients, but with a cycle of six against twenty-five. Visits 0
// and 25 go to the same client with notes 0 and 1. The empty text stands for a visit without a
// note.
const char16_t *const kNotes[] = {
    u"Interessati alla sostituzione della caldaia entro l'inverno.",
    u"Lasciato materiale informativo al titolare.",
    u"Richiesto preventivo per tre valvole termostatiche.",
    u"Da richiamare la prossima settimana.",
    u"",
    u"Cliente soddisfatto dell'ultimo intervento.",
};

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// The text carries no offset from UTC, so the time passed in must already be local.
QString isoText(const QDateTime &local)
{
    return local.toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s);
}

// Gives a real timestamp value where isoText gives a string. Documents here use both, so check
// which one a field holds before changing it.
QVariant stamp(const QDateTime &dateTime)
{
    return QVariant::fromValue(Timestamp::fromDateTime(dateTime));
}

// The working copy of a product: movement changes its stock, so code that needs the current figure
// must hold a reference and not a copy.
struct Product {
    QString id;
    QString name;
    QString description;
    int stock = 0;
    QDateTime created;
};

// Serves both as the product's own document and as the snapshot inside ledger entries and delivery
// lines. The update time is a parameter because snapshots hold it as text and the document as a
// timestamp.
QVariantMap productMap(const Product &product, const QString &companyId, const QVariant &updatedAt)
{
    return {{u"id"_s, product.id},           {u"name"_s, product.name},
            {u"description"_s, product.description}, {u"quantity"_s, qint64(product.stock)},
            {u"companyId"_s, companyId},     {u"createdAt"_s, isoText(product.created)},
            {u"updatedAt"_s, updatedAt}};
}

// One movement of `product`'s stock, its ledger entry written from the stock before it.
Write movement(Product &product, const QString &companyId, int change, const QVariant &appointmentId,
               const QString &notes, const QDateTime &when)
{
    // Has to be taken before the stock changes: with 120 in stock and a change of 60, the entry
    // shows 120 and the product goes on with 180.
    const QVariantMap before = productMap(product, companyId, isoText(product.created));
    product.stock += change;
    const QString id = newId();
    // The quantity keeps its sign and the type repeats the direction: a delivery of three is
    // stored as -3 with type 1, a restocking of 60 as 60 with type 0.
    return Write::set(u"warehouse_entries/"_s + id,
                      {{u"id"_s, id},
                       {u"productId"_s, product.id},
                       {u"product"_s, before},
                       {u"quantity"_s, qint64(change)},
                       {u"type"_s, qint64(change > 0 ? 0 : 1)},
                       {u"companyId"_s, companyId},
                       {u"appointmentId"_s, appointmentId},
                       {u"notes"_s, notes},
                       {u"createdAt"_s, stamp(when)},
                       {u"updatedAt"_s, stamp(when)}});
}

} // namespace

QList<Write> DemoSales::writes(const QString &companyId, const QDateTime &now)
{
    QRandomGenerator random(20250307);
    const QDateTime local = now.toLocalTime();
    // Going back from the first of the month also works across a year: any day in January gives 1
    // December. For 20 March 2025 the walk begins on 1 February.
    const QDate firstOfLastMonth = QDate(local.date().year(), local.date().month(), 1).addMonths(-1);
    // Two weeks before the first visit, so products and clients exist before anything happens to
    // them.
    const QDateTime start(firstOfLastMonth.addDays(-14), QTime(9, 0));
    QList<Write> writes;

    QList<Product> products;
    for (const DemoProduct &demo : kProducts)
        products.append({newId(), QString::fromUtf16(demo.name), QString::fromUtf16(demo.description), demo.initialStock, start});

    QStringList clientIds;
    for (const DemoClient &demo : kClients) {
        const QString id = newId();
        clientIds.append(id);
        const QString name = QString::fromUtf16(demo.name);
        // Lower case comes before the filter, which would otherwise drop the capitals. "Idraulica
        // Bianchi Snc" becomes "idraulicabianchi" after the cut to 16 letters.
        const QString mail = name.toLower().remove(QRegularExpression(u"[^a-z]"_s)).left(16) + u"@clienti.example"_s;
        // Both ranges start at 1000 or above and end at 9998, so each group has four digits.
        const QString phone = u"+39 02 %1 %2"_s.arg(4000 + random.bounded(5999)).arg(1000 + random.bounded(8999));
        writes.append(Write::set(u"clients/"_s + id, {{u"id"_s, id},
                                                      {u"name"_s, name},
                                                      {u"email"_s, mail},
                                                      {u"phone"_s, phone},
                                                      {u"companyId"_s, companyId},
                                                      {u"address"_s, QString::fromUtf16(demo.address)},
                                                      {u"notes"_s, QVariant::fromValue(nullptr)},
                                                      {u"createdAt"_s, isoText(start)},
                                                      {u"updatedAt"_s, isoText(start)}}));
    }

    // Working days from the first of last month to the next week: two visits a day, the past ones
    // with the samples handed out; a restocking of the most asked products half way.
    int visit = 0;
    // The days must run forward, since each delivery takes from the stock the earlier ones left.
    for (QDate day = firstOfLastMonth; day <= local.date().addDays(7); day = day.addDays(1)) {
        if (day.dayOfWeek() > 5)
            continue;
        // Restocking is timed at 8:15, ahead of the day's first visit, so that day's deliveries
        // already draw on the new pieces.
        if (day == local.date().addDays(-15) || day == firstOfLastMonth.addDays(14)) {
            for (int index : {0, 10, 14})
                writes.append(movement(products[index], companyId, 60, QVariant::fromValue(nullptr), u"Riordino dal fornitore"_s,
                                       QDateTime(day, QTime(8, 15))));
        }
        for (const QTime &time : {QTime(9, 30), QTime(15, 0)}) {
            // Moves the visit by 0 to 45 minutes in quarter hours, so the morning one starts
            // between 9:30 and 10:15.
            const QDateTime when(day, time.addSecs(60 * 15 * random.bounded(4)));
            const QString id = newId();
            QVariantList lines;
            // Visits still to come keep an empty list and leave the stock alone; one from earlier
            // today already counts as done.
            if (when < local) {
                const int count = 1 + random.bounded(3);
                for (int line = 0; line < count; ++line) {
                    Product &product = products[random.bounded(int(std::size(kProducts)))];
                    // Capped by what is left, so stock cannot fall below zero: with 2 in stock and
                    // 4 wanted, 2 are handed over. With none left the line is dropped, and a visit
                    // may end up with fewer lines than drawn.
                    const int pieces = std::min(product.stock, 1 + random.bounded(4));
                    if (pieces < 1)
                        continue;
                    // Must come before the movement, so that the line and its ledger entry show
                    // the same stock. A product drawn twice in one visit shows the reduced stock
                    // the second time.
                    lines.append(QVariantMap{{u"productId"_s, product.id},
                                             {u"product"_s, productMap(product, companyId, isoText(product.created))},
                                             {u"quantity"_s, qint64(pieces)}});
                    writes.append(movement(product, companyId, -pieces, id, u"Consegna appuntamento"_s, when.addSecs(60)));
                }
            }
            writes.append(Write::set(u"appointments/"_s + id,
                                     {{u"id"_s, id},
                                      {u"clientId"_s, clientIds.at(visit % clientIds.size())},
                                      {u"date"_s, isoText(when)},
                                      {u"notes"_s, QString::fromUtf16(kNotes[visit % std::size(kNotes)])},
                                      {u"deliveredProducts"_s, lines},
                                      {u"companyId"_s, companyId},
                                      {u"createdAt"_s, isoText(when.addDays(-3))},
                                      {u"updatedAt"_s, isoText(when.addDays(-3))}}));
            // Counts visits and not days, the coming ones included, so clients and notes keep
            // rotating.
            ++visit;
        }
    }
    // Only now is the stock final: a product that began with 120, gained 60 and gave out 25 is
    // written with 155.
    for (const Product &product : products)
        writes.append(Write::set(u"sample_products/"_s + product.id, productMap(product, companyId, stamp(local))));
    return writes;
}

} // namespace tarvio
