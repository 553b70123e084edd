#pragma once

#include "domain/people/profile_form_values.h"

#include <QStringList>
#include <QVariantMap>

namespace tarvio {

// A trimmed group id, or none for an absent or blank one.
std::optional<QString> normalizeGroupId(const std::optional<QString> &groupId);

// The messages shown under the fields, by field: "name", "surname", "email", "licenseType".
QMap<QString, QString> profileFieldErrors(const ProfileFormValues &values);

// The checks that run before anything is created or uploaded, in their order: the group of the
// invitation, the password, the licence class and each ticked certificate's dates and validity.
// Gives the first refusal's message, or empty text. Completes the chosen group from the
// invitation's locked group when none is chosen.
QString checkProfileForm(ProfileFormValues &values);

// The `groups` a save sends: the chosen group in place of the one the form showed, the
// employee's other groups kept; in invite mode only the chosen group.
QStringList requestGroups(const ProfileFormValues &values);

// The argument map of "updateUserProfile". Call only after checkProfileForm accepted the values.
QVariantMap buildUpdateProfileRequest(const ProfileFormValues &values,
                                      const std::optional<QString> &photoUrl,
                                      const QMap<QString, QString> &certificatePhotos);

struct ProfileSaveOutcome {
    bool complete = true;
    QStringList missingFields;
    // The message bar's text after the save.
    QString message;
};

// Reads the answer of "updateUserProfile": anything that is not a map reads as an empty map.
// Throws BackendError(InvalidArgument) for a missingFields list with an entry that is no text.
ProfileSaveOutcome readProfileSaveResult(const QVariant &result);

} // namespace tarvio
