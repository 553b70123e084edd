#pragma once

#include <QStringList>

namespace tarvio {

// A path to a field inside a document. A dotted string splits into segments; segments given
// one by one may contain dots (a street name such as "Via G. Verdi" is one key).
class FieldPath {
public:
    FieldPath() = default;
    explicit FieldPath(QStringList segments) : m_segments(std::move(segments)) {}
    // Splits on '.', as update() and where() do with a plain string.
    static FieldPath fromDotted(const QString &dotted);
    // The pseudo field that stands for the document id in queries.
    static FieldPath documentId();

    const QStringList &segments() const { return m_segments; }
    bool isEmpty() const { return m_segments.isEmpty(); }
    bool isDocumentId() const;
    // True when every segment is a non-empty name.
    bool isValid() const;
    // Unambiguous key used by the index and for comparison of paths.
    QString canonical() const;
    static FieldPath fromCanonical(const QString &canonical);
    QString toDisplayString() const { return m_segments.join(u'.'); }
    // Also true for an equal path: both conflict when written by the same update.
    bool isPrefixOf(const FieldPath &other) const;

    friend bool operator==(const FieldPath &, const FieldPath &) = default;

private:
    QStringList m_segments;
};

} // namespace tarvio
