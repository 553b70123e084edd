#pragma once

#include "backend/documents.h"
#include "backend/embedded_connector.h"
#include "server/server_core.h"
#include "backend/remote_connector.h"
#include "support/postgres_cluster.h"
#include "support/remote_test_server.h"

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

namespace detail {

// QCoro::waitFor never returns when the awaited task throws, so exceptions are caught inside
// a wrapper coroutine and handed back as a value.
// A task cannot yield an exception_ptr itself: QCoro keeps results in a variant beside one.
struct Outcome {
    std::exception_ptr error;
};

template<class T>
QCoro::Task<Outcome> capture(QCoro::Task<T> task, std::optional<T> &result)
{
    Outcome outcome;
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

inline QCoro::Task<Outcome> captureVoid(QCoro::Task<void> task)
{
    Outcome outcome;
    try {
        co_await std::move(task);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

inline QString describeException(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &backendError) {
        return QStringLiteral("BackendError ") + backendError.toString();
    } catch (const std::exception &other) {
        return QStringLiteral("std::exception: ") + QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("an exception of unknown type");
    }
}

inline void fail(const QString &message, const std::source_location &where)
{
    QTest::qFail(qPrintable(message), where.file_name(), int(where.line()));
}

} // namespace detail

// Runs the task to completion in a nested event loop. An exception is recorded as a failure of
// the current test (QtTest would abort the whole executable) and a default value is returned.
template<class T>
T await(QCoro::Task<T> task, std::source_location where = std::source_location::current())
{
    if constexpr (std::is_void_v<T>) {
        const std::exception_ptr error = QCoro::waitFor(detail::captureVoid(std::move(task))).error;
        if (error)
            detail::fail(QStringLiteral("unexpected ") + detail::describeException(error), where);
    } else {
        std::optional<T> result;
        const std::exception_ptr error =
            QCoro::waitFor(detail::capture(std::move(task), result)).error;
        if (error) {
            detail::fail(QStringLiteral("unexpected ") + detail::describeException(error), where);
            return T{};
        }
        return std::move(*result);
    }
}

// Awaits the task and returns what it threw, or nullptr.
inline std::exception_ptr errorOf(QCoro::Task<void> task)
{
    return QCoro::waitFor(detail::captureVoid(std::move(task))).error;
}

// Awaits the task and records a failure unless it threw BackendError with `expected`.
template<class T>
bool expectError(QCoro::Task<T> task, ErrorCode expected,
                 std::source_location where = std::source_location::current())
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        error = QCoro::waitFor(detail::captureVoid(std::move(task))).error;
    } else {
        std::optional<T> ignored;
        error = QCoro::waitFor(detail::capture(std::move(task), ignored)).error;
    }
    if (!error) {
        detail::fail(QStringLiteral("expected %1, but the call succeeded")
                         .arg(errorCodeName(expected)),
                     where);
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &backendError) {
        if (backendError.code() == expected)
            return true;
    } catch (...) {
    }
    detail::fail(QStringLiteral("expected %1, got %2")
                     .arg(errorCodeName(expected), detail::describeException(error)),
                 where);
    return false;
}

// The same for a call that may reject its input at once instead of through the task.
template<std::invocable Call>
bool expectError(Call call, ErrorCode expected,
                 std::source_location where = std::source_location::current())
{
    try {
        return expectError(call(), expected, where);
    } catch (const BackendError &backendError) {
        if (backendError.code() == expected)
            return true;
        detail::fail(QStringLiteral("expected %1, got %2 thrown at once")
                         .arg(errorCodeName(expected), backendError.toString()),
                     where);
        return false;
    }
}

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
