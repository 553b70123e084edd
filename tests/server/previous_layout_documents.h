#pragma once

// The documents of two databases written by the engine as it was before:
// - data/previous_layout.sqlite, before single-field indexes were declared (commit ecdea73):
//   every field at every depth has index rows there;
// - data/rowid_documents.sqlite, before documents were kept by collection and path (commit
//   9b927d2): a table keyed by path beside an index by collection;
// - data/engine_meta_commit_time.sqlite, before change-log rows kept their commit times (commit
//   2872967): the last commit time in engine_meta alone.
// Each was made by building that commit and running, against an empty file,
//
//     DocumentEngine engine(DocumentEngine::Options{file});
//     engine.commit(Caller::server(), previousLayoutWrites());
//
// then "PRAGMA wal_checkpoint(TRUNCATE); VACUUM;" on the closed file.
// - data/person_rows.sqlite, while sessions kept single-field rows of the person (commit
//   23a3952): made the same way from previousLayoutWrites() + sessionsWithoutStartWrites(),
//   in one commit.
// - data/company_rows.sqlite, while sessions kept single-field rows of the company, start and
//   end (commit 0c4acc2): made the same way from previousLayoutWrites() +
//   sessionsWithoutStartWrites() + sessionsWithoutStatusWrites(), in one commit.
// The test that opens it
// compares what queries return with what these documents say, so change none of them alone.

#include "protocol/geo_point.h"
#include "protocol/timestamp.h"
#include "protocol/write.h"

#include <QString>
#include <QVariantMap>

namespace tarvio::test {

inline QVariant previousLayoutTime(int minutes)
{
    return QVariant::fromValue(Timestamp::fromMicros(1'760'000'000'000'000 + qint64(minutes) * 60'000'000));
}

inline QVariantMap previousLayoutAddress(int i)
{
    return {{QStringLiteral("street"), QStringLiteral("Via Roma %1").arg(i)},
            {QStringLiteral("city"), i % 2 ? QStringLiteral("Milano") : QStringLiteral("Torino")},
            {QStringLiteral("position"), QVariant::fromValue(GeoPoint{45.0 + i / 100.0, 9.0 + i / 100.0})}};
}

inline QList<Write> previousLayoutWrites()
{
    QList<Write> writes;
    const QStringList companies{QStringLiteral("c1"), QStringLiteral("c2")};
    for (const QString &company : companies) {
        QVariantList certificates;
        for (int c = 0; c < 4; ++c)
            certificates << QVariantMap{{QStringLiteral("id"), QString(company + QString::number(c))},
                                        {QStringLiteral("name"), QStringLiteral("Corso %1").arg(c)}};
        writes << Write::set(QStringLiteral("companies/") + company,
                             {{QStringLiteral("name"), QString(QStringLiteral("Impresa ") + company)},
                              {QStringLiteral("settings"), QVariantMap{{QStringLiteral("certificates"), QVariant(certificates)},
                                                                       {QStringLiteral("timezone"), QStringLiteral("Europe/Rome")}}}});
        writes << Write::set(QStringLiteral("companies/") + company + QStringLiteral("/groups/g1"),
                             {{QStringLiteral("name"), QStringLiteral("Squadra")}});
        writes << Write::set(QStringLiteral("groups/") + company + QStringLiteral("-g1"),
                             {{QStringLiteral("companyId"), company}, {QStringLiteral("name"), QStringLiteral("Squadra")}});
        writes << Write::set(QStringLiteral("roles/") + company + QStringLiteral("-capo"),
                             {{QStringLiteral("companyId"), company},
                              {QStringLiteral("name"), QStringLiteral("capo")},
                              {QStringLiteral("permissions"), QVariantList{QStringLiteral("settings.manage")}}});
    }
    for (int u = 0; u < 8; ++u) {
        const QString company = companies.at(u % 2);
        QVariantMap certificates;
        for (int c = 0; c < 3; ++c)
            certificates.insert(QString(company + QString::number(c)),
                                QVariantMap{{QStringLiteral("expiry"), previousLayoutTime(1000 * c + u)},
                                            {QStringLiteral("file"), QStringLiteral("f%1-%2.pdf").arg(u).arg(c)}});
        QVariantList groups;
        if (u % 3 != 0)
            groups << QString(company + QStringLiteral("-g1"));
        writes << Write::set(QStringLiteral("users/u%1").arg(u),
                             {{QStringLiteral("companyId"), company},
                              {QStringLiteral("name"), QStringLiteral("Persona %1").arg(u)},
                              {QStringLiteral("role"), u < 2 ? QStringLiteral("admin") : QStringLiteral("dipendente")},
                              {QStringLiteral("groups"), QVariant(groups)},
                              {QStringLiteral("certificates"), QVariant(certificates)},
                              {QStringLiteral("address"), previousLayoutAddress(u)}});
    }
    for (int s = 0; s < 40; ++s) {
        const int user = s % 8;
        const bool active = s >= 36;
        QVariantMap session{{QStringLiteral("companyId"), companies.at(user % 2)},
                            {QStringLiteral("userId"), QStringLiteral("u%1").arg(user)},
                            {QStringLiteral("status"), active ? QStringLiteral("active") : QStringLiteral("completed")},
                            {QStringLiteral("startTimestamp"), previousLayoutTime(60 * s)},
                            {QStringLiteral("startAddress"), previousLayoutAddress(s)},
                            {QStringLiteral("startLocation"), QVariant::fromValue(GeoPoint{45.5, 9.2})},
                            {QStringLiteral("notes"), QStringLiteral("nota %1").arg(s % 5)},
                            {QStringLiteral("carUsed"), s % 4 == 0}};
        if (!active) {
            session.insert(QStringLiteral("endTimestamp"), previousLayoutTime(60 * s + 45));
            session.insert(QStringLiteral("endTimestampLocal"), QStringLiteral("2025-10-%1T17:%2")
                                                                    .arg(1 + s % 28, 2, 10, QChar(u'0'))
                                                                    .arg(s, 2, 10, QChar(u'0')));
        }
        writes << Write::set(QStringLiteral("workSessions/s%1").arg(s, 2, 10, QChar(u'0')), session);
    }
    // A collection nobody declared indexes for: it keeps a row for every field.
    for (int e = 0; e < 6; ++e)
        writes << Write::set(QStringLiteral("events/e%1").arg(e),
                             {{QStringLiteral("companyId"), companies.at(e % 2)},
                              {QStringLiteral("start"), previousLayoutTime(100 * e)},
                              {QStringLiteral("place"), previousLayoutAddress(e)},
                              {QStringLiteral("employeeIds"), QVariantList{QStringLiteral("u%1").arg(e)}}});
    writes << Write::set(QStringLiteral("invites/i1"),
                         {{QStringLiteral("companyId"), QStringLiteral("c1")},
                          {QStringLiteral("createdAt"), previousLayoutTime(5)},
                          {QStringLiteral("contact"), QStringLiteral("persona@example.org")}});
    return writes;
}

// Sessions planned but not started: no start time, so no ordered row of their person.
inline QList<Write> sessionsWithoutStartWrites()
{
    QList<Write> writes;
    for (int s = 0; s < 3; ++s)
        writes << Write::set(QStringLiteral("workSessions/p%1").arg(s),
                             {{QStringLiteral("companyId"), QStringLiteral("c2")},
                              {QStringLiteral("userId"), QStringLiteral("u%1").arg(s == 2 ? 3 : 1)},
                              {QStringLiteral("status"), QStringLiteral("planned")}});
    return writes;
}

// Sessions lacking a status, a company, or both a status and a start.
inline QList<Write> sessionsWithoutStatusWrites()
{
    return {
        Write::set(QStringLiteral("workSessions/q0"),
                   {{QStringLiteral("companyId"), QStringLiteral("c1")},
                    {QStringLiteral("userId"), QStringLiteral("u2")},
                    {QStringLiteral("startTimestamp"), previousLayoutTime(3000)}}),
        Write::set(QStringLiteral("workSessions/q1"),
                   {{QStringLiteral("companyId"), QStringLiteral("c2")},
                    {QStringLiteral("userId"), QStringLiteral("u5")}}),
        Write::set(QStringLiteral("workSessions/q2"),
                   {{QStringLiteral("userId"), QStringLiteral("u4")},
                    {QStringLiteral("status"), QStringLiteral("completed")},
                    {QStringLiteral("startTimestamp"), previousLayoutTime(3100)}}),
    };
}

} // namespace tarvio::test
