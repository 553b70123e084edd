// What a person reads of a failure: the backend's own words without its code word, and what our
// own code said marked as such.
#include "domain/company/record_fields.h"
#include "domain/company/user_message.h"
#include "protocol/backend_error.h"

#include <QTest>

#include <stdexcept>

using namespace tarvio;
using namespace Qt::StringLiterals;

class TestUserMessage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void backendErrorsReadAsTheirWords_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("precondition") << int(ErrorCode::FailedPrecondition)
                                      << u"Nessuna azienda associata all'utente."_s
                                      << u"Nessuna azienda associata all'utente."_s;
        QTest::newRow("server away") << int(ErrorCode::Unavailable) << u"Server non raggiungibile"_s
                                     << u"Server non raggiungibile"_s;
        QTest::newRow("no words") << int(ErrorCode::PermissionDenied) << QString() << u"permission-denied"_s;
    }
    void backendErrorsReadAsTheirWords()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(userMessage(BackendError(ErrorCode(code), message)), shown);
    }

    void ownFailuresAreMarked()
    {
        const std::runtime_error own("Client not found");
        QCOMPARE(userMessage(own), u"Exception: Client not found"_s);
        QCOMPARE(userMessage(own, OtherErrorWords::Plain), u"Client not found"_s);
        // A stored field of the wrong type keeps its own sentence.
        const FieldTypeError field(u"phone"_s);
        QCOMPARE(userMessage(field), field.message());
    }
};

QTEST_MAIN(TestUserMessage)
#include "tst_user_message.moc"
