#pragma once

#include <QString>
#include <QVariantMap>

namespace tarvio {

// Who asks: every engine operation carries one, so that access rules can judge it.
struct Caller {
    enum class Kind { Anonymous, User, Server };

    Kind kind = Kind::Anonymous;
    QString uid;
    QString email;
    QVariantMap claims;

    static Caller anonymous() { return {}; }
    static Caller server() { return {Kind::Server, {}, {}, {}}; }
    static Caller user(QString uid, QString email = {}, QVariantMap claims = {})
    {
        return {Kind::User, std::move(uid), std::move(email), std::move(claims)};
    }
    bool isServer() const { return kind == Kind::Server; }
    bool isSignedIn() const { return kind == Kind::User; }
};

} // namespace tarvio
