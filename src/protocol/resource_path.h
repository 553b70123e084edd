#pragma once

#include <QStringList>

namespace tarvio {

// A slash-separated path to a collection (odd number of segments) or a document (even).
class ResourcePath {
public:
    ResourcePath() = default;
    // Leading and trailing slashes are ignored; empty segments make the path invalid.
    static ResourcePath parse(const QString &path);

    bool isValid() const { return m_valid && !m_segments.isEmpty(); }
    bool isDocument() const { return isValid() && m_segments.size() % 2 == 0; }
    bool isCollection() const { return isValid() && m_segments.size() % 2 == 1; }
    const QStringList &segments() const { return m_segments; }
    QString toString() const { return m_segments.join(u'/'); }
    // The last segment: a document id or a collection id.
    QString lastSegment() const { return m_segments.value(m_segments.size() - 1); }
    // Document: its collection. Collection: its parent document, or invalid at the top.
    ResourcePath parent() const;
    ResourcePath child(const QString &segment) const;

    friend bool operator==(const ResourcePath &, const ResourcePath &) = default;

private:
    QStringList m_segments;
    bool m_valid = false;
};

// Throws InvalidArgument unless `path` names a document / a collection, or `id` is a valid
// single segment.
ResourcePath requireDocumentPath(const QString &path);
ResourcePath requireCollectionPath(const QString &path);
void requireValidId(const QString &id);

// Ids of the form "__name__" belong to the server's own documents ("__accounts__", ...).
bool isReservedId(QStringView id);
// What a client names may not contain a reserved id: throws InvalidArgument.
void requireUnreservedPath(const QString &path);

// 20 characters from [A-Za-z0-9], drawn from the system's secure generator.
QString generateDocumentId();

} // namespace tarvio
