#pragma once

#include <QString>

// What a person may do with the documents a consultant's studio shares with its companies,
// decided from who that person is. One rule for both sides: the server's access rules enforce
// it, and the studio pages offer a button only where it lets the person through.
namespace tarvio::studio_access {

inline const QString kOwnerRole = QStringLiteral("owner");

// A member document's role names an owner when it reads "owner", blanks and case aside; any
// other role is a collaborator's.
inline bool isOwnerRole(const QString &storedRole)
{
    return storedRole.trimmed().compare(kOwnerRole, Qt::CaseInsensitive) == 0;
}

struct Standing {
    // An administrator of the company concerned (a super administrator counts as one).
    bool companyAdmin = false;
    // An owner of the studio concerned: the token names the studio, and the studio's member
    // document gives the role "owner".
    bool studioOwner = false;
};

// companies/{companyId}/studioLinks/{studioId}: the company grants a studio its access, so only
// its administrators give or change the link (the studio side is written with it).
inline bool mayGrantLink(const Standing &who)
{
    return who.companyAdmin;
}

// Either side may end a link: the company's administrators or the studio's owners.
inline bool mayEndLink(const Standing &who)
{
    return who.companyAdmin || who.studioOwner;
}

// studios/{studioId}/members/{memberId}: the team is kept by the studio's owners.
inline bool mayKeepTeam(const Standing &who)
{
    return who.studioOwner;
}

// A studio never loses its last owner, as nobody could add one again: removing an owner, or
// giving an owner another role, needs another owner left. `owners`: the owners as they stand.
inline bool keepsAnOwner(int owners, bool takesAnOwnerAway)
{
    return !takesAnOwnerAway || owners > 1;
}

// A link may name only a studio that exists, under a name of at most this many characters.
inline constexpr qsizetype kMaxStudioNameLength = 100;
inline const QString kStudioNameTooLong =
    QStringLiteral("Il nome dello studio può avere al massimo 100 caratteri.");
inline QString unknownStudio(const QString &studioId)
{
    return QStringLiteral("Lo studio %1 non esiste: controlla lo Studio ID.").arg(studioId);
}

inline const QString kLastOwnerRefusal =
    QStringLiteral("Lo studio deve avere almeno un owner: nomina prima un altro owner.");

} // namespace tarvio::studio_access
