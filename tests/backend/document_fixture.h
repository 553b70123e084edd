#pragma once

#include "backend/documents.h"
#include "backend/embedded_connector.h"
#include "server/server_core.h"
#include "backend/remote_connector.h"
#include "support/postgres_cluster.h"
#include "support/remote_test_server.h"
#include "support/await.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <concepts>
#include <exception>
#include <memory>
#include <optional>
#include <source_location>

namespace tarvio {

// QCOMPARE prints these instead of "<unknown>".
inline char *toString(const Timestamp &time)
{
    return QTest::toString(QStringLiteral("Timestamp(%1)").arg(time.micros()));
}

inline char *toString(const GeoPoint &point)
{
    return QTest::toString(
        QStringLiteral("GeoPoint(%1, %2)").arg(point.latitude).arg(point.longitude));
}

inline char *toString(const ErrorCode &code)
{
    return QTest::toString(errorCodeName(code));
}

namespace test {

// TARVIO_TEST_ENGINE=postgres runs the same tests on PostgreSQL: one throw-away cluster per test
// process, a fresh schema (as good as a fresh database to the engine) per store.
inline bool onPostgres()
{
    return qEnvironmentVariable("TARVIO_TEST_ENGINE") == u"postgres";
}

// The engine's semantics are under test here, not the access rules.
inline ServerCore::Options storeOptions(const QString &dir, const ScratchSchema *schema)
{
    ServerCore::Options options{dir, true};
    if (!schema)
        return options;
    // Never fall back to SQLite quietly: the run would pass without testing PostgreSQL. QtTest
    // reports the exception without its text, hence the message.
    if (!schema->isValid()) {
        const QString why = PostgresCluster::shared().errorString();
        qCritical("no PostgreSQL for the test: %s", qPrintable(why));
        throw BackendError(ErrorCode::Unavailable,
                           QStringLiteral("PostgreSQL di prova non disponibile: ") + why);
    }
    options.postgresConnection = schema->connection();
    return options;
}

// TARVIO_TEST_CONNECTOR=remote runs the same tests through tarvio-server and the network
// connector, on whichever engine TARVIO_TEST_ENGINE names.
inline bool overNetwork()
{
    return qEnvironmentVariable("TARVIO_TEST_CONNECTOR") == u"remote";
}

// A fresh store on its own database file, or schema. Members are destroyed in reverse order, so
// the client side goes before the server core, and the schema and folder last.
struct DocumentStore {
    QTemporaryDir dir;
    std::unique_ptr<ScratchSchema> schema{onPostgres() ? std::make_unique<ScratchSchema>()
                                                       : nullptr};
    std::unique_ptr<ServerCore> embeddedCore{
        overNetwork() ? nullptr : std::make_unique<ServerCore>(storeOptions(dir.path(), schema.get()))};
    std::unique_ptr<RemoteTestServer> server{
        overNetwork() ? std::make_unique<RemoteTestServer>(
                            true, storeOptions(dir.path(), schema.get()).postgresConnection)
                      : nullptr};
    std::unique_ptr<Connector> ownConnector{
        overNetwork() ? std::unique_ptr<Connector>(std::make_unique<RemoteConnector>(server->url()))
                      : std::unique_ptr<Connector>(std::make_unique<EmbeddedConnector>(embeddedCore.get()))};
    ServerCore &core{embeddedCore ? *embeddedCore : server->core()};
    Connector &connector{*ownConnector};
    Documents db{&connector};
};


// Compares values including their types: qint64 1 and double 1.0 differ here.
inline bool sameValue(const QVariant &a, const QVariant &b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    if (a.metaType() != b.metaType())
        return false;
    switch (a.metaType().id()) {
    case QMetaType::QVariantList: {
        const QVariantList listA = a.toList();
        const QVariantList listB = b.toList();
        if (listA.size() != listB.size())
            return false;
        for (qsizetype i = 0; i < listA.size(); ++i) {
            if (!sameValue(listA.at(i), listB.at(i)))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap mapA = a.toMap();
        const QVariantMap mapB = b.toMap();
        if (mapA.keys() != mapB.keys())
            return false;
        for (auto it = mapA.cbegin(); it != mapA.cend(); ++it) {
            if (!sameValue(it.value(), mapB.value(it.key())))
                return false;
        }
        return true;
    }
    case QMetaType::Double: {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    default:
        return a == b;
    }
}

inline QString describe(const QVariant &value)
{
    if (!value.isValid())
        return QStringLiteral("null");
    switch (value.metaType().id()) {
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant &element : value.toList())
            parts << describe(element);
        return u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    case QMetaType::QVariantMap: {
        QStringList parts;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts << u'"' + it.key() + QStringLiteral("\": ") + describe(it.value());
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    case QMetaType::QString:
        return u'"' + value.toString() + u'"';
    case QMetaType::QByteArray:
        return QStringLiteral("bytes(") + QString::fromLatin1(value.toByteArray().toHex()) + u')';
    default:
        break;
    }
    if (value.metaType() == QMetaType::fromType<Timestamp>())
        return QStringLiteral("Timestamp(%1)").arg(value.value<Timestamp>().micros());
    if (value.metaType() == QMetaType::fromType<GeoPoint>()) {
        const auto point = value.value<GeoPoint>();
        return QStringLiteral("GeoPoint(%1, %2)").arg(point.latitude).arg(point.longitude);
    }
    return QString::fromLatin1(value.typeName()) + u'(' + value.toString() + u')';
}

inline QStringList ids(const QuerySnapshot &snapshot)
{
    QStringList result;
    for (const DocumentSnapshot &doc : snapshot.docs())
        result << doc.id();
    return result;
}

inline QVariant timestampValue(qint64 micros)
{
    return QVariant::fromValue(Timestamp::fromMicros(micros));
}

inline QVariant geoValue(double latitude, double longitude)
{
    return QVariant::fromValue(GeoPoint{latitude, longitude});
}

// Collects what a listener delivers. It is also the listener's context object, so a recorder
// going away first can never be called into.
template<class Snapshot>
class Recorder : public QObject {
public:
    QList<Snapshot> snapshots;
    QList<ErrorCode> errors;

    std::function<void(const Snapshot &)> onSnapshot()
    {
        return [this](const Snapshot &snapshot) { snapshots.append(snapshot); };
    }
    SnapshotErrorHandler onError()
    {
        return [this](const BackendError &error) { errors.append(error.code()); };
    }
    qsizetype count() const { return snapshots.size(); }
    const Snapshot &last() const { return snapshots.constLast(); }
};

using DocumentRecorder = Recorder<DocumentSnapshot>;
using QueryRecorder = Recorder<QuerySnapshot>;

} // namespace test
} // namespace tarvio

// Compares two QVariants strictly (types included, recursively) and prints both on failure.
#define TARVIO_COMPARE_VALUE(actual, expected)                                                    \
    do {                                                                                          \
        const QVariant tarvioActual_ = (actual);                                                  \
        const QVariant tarvioExpected_ = (expected);                                              \
        QVERIFY2(::tarvio::test::sameValue(tarvioActual_, tarvioExpected_),                       \
                 qPrintable(QStringLiteral("actual ") + ::tarvio::test::describe(tarvioActual_)   \
                            + QStringLiteral(", expected ")                                       \
                            + ::tarvio::test::describe(tarvioExpected_)));                        \
    } while (false)
