#pragma once

#include <QString>

class QComboBox;

namespace tarvio {

// Fits a drop-down of records' names (products, clients) to its dialog, whatever the names: it
// takes the width of its place and no more, a long name is shortened with "…" (whole in its
// tooltip), and once it holds more entries than fit in a short list it lets the user type to
// find one (any part of the name) in a list of at most kChoiceBoxRows rows. Call it once the
// entries are in.
void fitChoiceBox(QComboBox *box);

// A name shortened to leave room for what an entry adds after it ("Crema (disp. 12)").
QString shortenedChoiceName(const QString &name);

inline constexpr int kChoiceBoxRows = 12;
inline constexpr int kChoiceBoxShownCharacters = 60;

} // namespace tarvio
