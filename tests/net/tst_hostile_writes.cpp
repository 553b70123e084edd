// Commits a hostile program sends over the wire, with the access rules on: each is refused at
// once, without crashing the server, holding up the others or telling what is stored.
#include "support/remote_test_server.h"

#include "protocol/wire_codec.h"
#include "server/engine/document_engine.h"
#include "server/accounts/token_signer.h"

#include <QTest>
#include <QWebSocket>

using namespace tarvio;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kWaitMs = 20000;

// Speaks the wire protocol by hand, so that it can send what no connector would.
class WireClient {
public:
    // The handler is connected before open(), so no early frame is missed. open() returns before
    // the connection stands: call waitConnected() before sending.
    explicit WireClient(const QUrl &url)
    {
        QObject::connect(&m_socket, &QWebSocket::binaryMessageReceived, &m_socket,
                         [this](const QByteArray &frame) { m_frames.append(frame); });
        m_socket.setMaxAllowedIncomingMessageSize(wire::kMaxFrameBytes);
        m_socket.open(url);
    }

    bool waitConnected()
    {
        return QTest::qWaitFor(
            [this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, kWaitMs);
    }

    // The reply, or nullopt when none came.
    std::optional<wire::Reply> call(const QString &op, const QVariantMap &args,
                                    const QString &token = {})
    {
        // Takes the first frame that arrives without comparing its id, so it suits one request at
        // a time on a connection without listeners, whose pushes would be taken for replies.
        const qint64 id = ++m_lastId;
        m_socket.sendBinaryMessage(wire::encodeRequest({id, op, token, args}));
        if (!QTest::qWaitFor([this] { return !m_frames.isEmpty(); }, kWaitMs))
            return std::nullopt;
        return wire::decodeReply(m_frames.takeFirst());
    }

    // Sends a single write as a list of one. An empty token makes the commit anonymous.
    std::optional<wire::Reply> commit(const Write &write, const QString &token = {})
    {
        return call(u"commit"_s, {{u"writes"_s, QVariantList{wire::writeToMap(write)}}}, token);
    }

private:
    QWebSocket m_socket;
    QList<QByteArray> m_frames;
    qint64 m_lastId = 0;
};

// Anonymous sends no token; Employee signs as the user whose profile the oversized writes aim at.
enum class Who { Anonymous, Employee };

FieldPath pathOfLength(int segments)
{
    return FieldPath(QStringList(segments, u"p"_s));
}

// Gives f0 to f(count-1), all distinct and one segment long, so that only their number is out of
// bounds.
QList<std::pair<FieldPath, QVariant>> manyFields(int count)
{
    QList<std::pair<FieldPath, QVariant>> fields;
    fields.reserve(count);
    for (int i = 0; i < count; ++i)
        fields.append({FieldPath({u"f%1"_s.arg(i)}), qint64(i)});
    return fields;
}

// Builds from the inside out, without recursion. The innermost map counts as a level: deepMap(1)
// is {v: 1} and deepMap(3) is {n: {n: {v: 1}}}.
QVariantMap deepMap(int levels)
{
    QVariantMap map{{u"v"_s, qint64(1)}};
    for (int level = 1; level < levels; ++level)
        map = QVariantMap{{u"n"_s, map}};
    return map;
}

QuerySpec companyUsers()
{
    QuerySpec query;
    query.collectionPath = u"users"_s;
    query.filter = Filter::field(FieldPath({u"companyId"_s}), FilterOp::Equal, u"c1"_s);
    return query;
}

// Gives nullopt both for a success and for a missing reply. Comparing with an expected code
// therefore fails in either case, but nullopt by itself does not prove success.
std::optional<ErrorCode> errorOf(const std::optional<wire::Reply> &reply)
{
    if (!reply || !reply->error)
        return std::nullopt;
    return reply->error->code();
}

} // namespace

// Lets Who be a column of the test table, whose values are stored by metatype.
Q_DECLARE_METATYPE(Who)

class TestHostileWrites : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init() and cleanup() around every data row, so each row gets a new server with
    // the same documents and no row sees what another wrote.
    void init();
    void cleanup() { m_server.reset(); }

    void oversizedWritesAreRefusedAtOnce_data();
    void oversizedWritesAreRefusedAtOnce();
    void refusalsTellNothingOfWhatIsStored_data();
    void refusalsTellNothingOfWhatIsStored();

private:
    QString tokenOf(const QString &uid) const;
    QVariantMap stored(const QString &path) const;

    std::unique_ptr<test::RemoteTestServer> m_server;
};

void TestHostileWrites::init()
{
    m_server = std::make_unique<test::RemoteTestServer>(false);
    // Written as the server itself. Both profiles belong to company c1, which is what the later
    // query by companyId counts.
    m_server->core().documents().commit(
        Caller::server(),
        {Write::set(u"users/dipendente"_s, {{u"companyId"_s, u"c1"_s}, {u"role"_s, u"employee"_s},
                                            {u"nome"_s, u"Dino"_s}}),
         Write::set(u"users/capo"_s, {{u"companyId"_s, u"c1"_s}, {u"role"_s, u"admin"_s}}),
         Write::set(u"__account_emails__/abc"_s, {{u"uid"_s, u"capo"_s}})});
}

// Signs with a TokenSigner on the server's own data directory, so no account or password is
// needed. The token was issued a minute ago and runs for another hour, which keeps it valid
// throughout a test.
QString TestHostileWrites::tokenOf(const QString &uid) const
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QVariantMap payload{{u"uid"_s, uid},          {u"email"_s, QString(uid + u"@example.com"_s)},
                              {u"claims"_s, QVariantMap()}, {u"iat"_s, now - 60},
                              {u"exp"_s, now + 3600}};
    return TokenSigner(m_server->dataDirectory()).sign(payload);
}

QVariantMap TestHostileWrites::stored(const QString &path) const
{
    // Reads past the access rules, so a test sees what is really stored. A missing document gives
    // the data of a default StoredDocument instead of failing.
    return m_server->core().documents().getUnchecked(path).value_or(StoredDocument()).data;
}

void TestHostileWrites::oversizedWritesAreRefusedAtOnce_data()
{
    QTest::addColumn<Who>("who");
    QTest::addColumn<Write>("write");

    const QString own = u"users/dipendente"_s;
    // Each cost the server before: a stack overflow, minutes of work on the event loop, or a
    // document no reply could carry any more.
    QTest::newRow("field path of 200,000 segments")
        << Who::Anonymous << Write::update(own, {{pathOfLength(200'000), qint64(1)}});
    QTest::newRow("update of 60,000 fields") << Who::Anonymous << Write::update(own, manyFields(60'000));
    QTest::newRow("field path of 70 segments into one's own profile")
        << Who::Employee << Write::update(own, {{pathOfLength(70), qint64(1)}});
    // Only just too deep, unlike the rows above with their tens of thousands: this one tries the
    // limit on nesting, and the 70 segments do the same for paths.
    QTest::newRow("map 21 levels deep merged into one's own profile")
        << Who::Employee << Write::merge(own, {{u"extra"_s, deepMap(21)}});
}

void TestHostileWrites::oversizedWritesAreRefusedAtOnce()
{
    QFETCH(Who, who);
    QFETCH(Write, write);

    // Kept to show that the refused write changed nothing, not even in part.
    const QVariantMap before = stored(u"users/dipendente"_s);
    WireClient client(m_server->url());
    QVERIFY(client.waitConnected());
    const QString token = who == Who::Employee ? tokenOf(u"dipendente"_s) : QString();
    QCOMPARE(errorOf(client.commit(write, token)), std::optional(ErrorCode::InvalidArgument));
    QCOMPARE(stored(u"users/dipendente"_s), before);

    // The server goes on, and the company's users can still be read by their administrator.
    const std::optional<wire::Reply> users =
        client.call(u"query"_s, {{u"query"_s, wire::queryToMap(companyUsers())}}, tokenOf(u"capo"_s));
    QVERIFY(users && !users->error);
    // The employee and the administrator: the profile that was aimed at still fits in a reply.
    QCOMPARE(users->result.value(u"documents"_s).toList().size(), 2);
}

void TestHostileWrites::refusalsTellNothingOfWhatIsStored_data()
{
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("missing");
    // A function rather than a finished write, because each row sends the same kind of write to
    // two paths.
    QTest::addColumn<std::function<Write(const QString &)>>("writeTo");
    QTest::addColumn<ErrorCode>("expected");

    using WriteTo = std::function<Write(const QString &)>;
    // This holds for users/capo and fails for users/nessuno. If the server judged the precondition
    // before the permission, the two answers would differ and give away which one exists.
    const WriteTo mustExist = [](const QString &path) {
        return Write::check(path, Precondition::exists());
    };
    const WriteTo mustBeMissing = [](const QString &path) {
        return Write::check(path, Precondition::updatedAt(Timestamp()));
    };
    const WriteTo update = [](const QString &path) {
        return Write::update(path, {{FieldPath({u"nome"_s}), u"x"_s}});
    };
    QTest::newRow("check that a profile exists")
        << u"users/capo"_s << u"users/nessuno"_s << mustExist << ErrorCode::PermissionDenied;
    QTest::newRow("check that a profile is missing")
        << u"users/capo"_s << u"users/nessuno"_s << mustBeMissing << ErrorCode::PermissionDenied;
    QTest::newRow("update of a profile")
        << u"users/capo"_s << u"users/nessuno"_s << update << ErrorCode::PermissionDenied;
    // The expected code differs from that of the profiles, but what counts is that it is the same
    // for both paths.
    QTest::newRow("check of an e-mail claim")
        << u"__account_emails__/abc"_s << u"__account_emails__/zzz"_s << mustExist
        << ErrorCode::InvalidArgument;
}

// Whatever a stranger's commit names, the answer is the same whether the document exists or not.
void TestHostileWrites::refusalsTellNothingOfWhatIsStored()
{
    QFETCH(QString, existing);
    QFETCH(QString, missing);
    QFETCH(std::function<Write(const QString &)>, writeTo);
    QFETCH(ErrorCode, expected);

    WireClient client(m_server->url());
    QVERIFY(client.waitConnected());
    // Sent without a token. Both answers are compared with the same code, so a difference between
    // them fails the test.
    QCOMPARE(errorOf(client.commit(writeTo(existing))), std::optional(expected));
    QCOMPARE(errorOf(client.commit(writeTo(missing))), std::optional(expected));
    // Confirms that the two paths really differed, without which equal answers would prove
    // nothing, and that the refused update did not create the missing document.
    QVERIFY(m_server->core().documents().getUnchecked(existing));
    QVERIFY(!m_server->core().documents().getUnchecked(missing));
}

QTEST_GUILESS_MAIN(TestHostileWrites)
#include "tst_hostile_writes.moc"
