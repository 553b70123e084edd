#pragma once

#include <QString>

namespace tarvio {

class ServerCore;
struct AccountInfo;

// A consultant's studio as the console makes it: the studio document, its member documents and
// the members' studio claims, merged into what their accounts already hold, as "setClaims"
// gives them.
class StudioRecords {
public:
    // Throws InvalidArgument for an id the studio pages would refuse, AlreadyExists when the
    // studio is there already.
    static void createStudio(ServerCore &server, const QString &studioId, const QString &name,
                             const AccountInfo &owner);
    // `role` is "owner" or "collaborator".
    static void addMember(ServerCore &server, const QString &studioId, const AccountInfo &member,
                          const QString &role);
};

} // namespace tarvio
