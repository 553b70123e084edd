#pragma once

#include "ui/font_awesome.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvio {

// One icon a certificate type can carry, with the Italian words it is found by.
struct FontAwesomeIconOption {
    QString key;
    FontAwesomeGlyph icon;
    QStringList keywords;

    // The key split into words: "graduationCap" reads "graduation Cap", "_" becomes a blank.
    QString label() const;
    // An empty (or blank) query matches; otherwise the query, lower-cased and trimmed, must
    // occur in the lower-cased label or in one of the lower-cased keywords.
    bool matches(const QString &query) const;

    bool operator==(const FontAwesomeIconOption &other) const = default;
};

// The fixed catalogue of thirty-six icons whose keys are stored in certificate types.
class FontAwesomeIconCatalog {
public:
    static const QList<FontAwesomeIconOption> &options();
    // Keys are compared exactly, case included.
    static std::optional<FontAwesomeIconOption> optionForKey(const QString &key);
    static std::optional<FontAwesomeGlyph> iconForKey(const QString &key);
    // The matching options in catalogue order; the whole catalogue for a blank text.
    static QList<FontAwesomeIconOption> search(const QString &text);
};

} // namespace tarvio
