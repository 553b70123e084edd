/*
 * Converts field paths between segments, dotted text and a canonical key, and compares them
 * segment by segment.
 */
#include "field_path.h"

namespace tarvio {

namespace {

const QString &documentIdName()
{
    static const QString name = QStringLiteral("__name__");
    return name;
}

// A control character instead of a dot keeps paths apart: the single segment "a.b" stays "a.b",
// while the segments "a" and "b" are joined by U+001F.
constexpr QChar kCanonicalSeparator = u'\x1f';

} // namespace

FieldPath FieldPath::fromDotted(const QString &dotted)
{
    if (dotted.isEmpty())
        return {};
    // Empty parts are kept so that "a..b" is recognised as invalid instead of becoming "a.b".
    return FieldPath(dotted.split(u'.', Qt::KeepEmptyParts));
}

FieldPath FieldPath::documentId()
{
    return FieldPath(QStringList{documentIdName()});
}

bool FieldPath::isDocumentId() const
{
    return m_segments.size() == 1 && m_segments.front() == documentIdName();
}

bool FieldPath::isValid() const
{
    if (m_segments.isEmpty())
        return false;
    return std::none_of(m_segments.begin(), m_segments.end(),
                        [](const QString &segment) { return segment.isEmpty(); });
}

QString FieldPath::canonical() const
{
    return m_segments.join(kCanonicalSeparator);
}

FieldPath FieldPath::fromCanonical(const QString &canonical)
{
    // Splitting an empty string would give one empty segment, not the empty path that canonical()
    // started from.
    if (canonical.isEmpty())
        return {};
    return FieldPath(canonical.split(kCanonicalSeparator, Qt::KeepEmptyParts));
}

bool FieldPath::isPrefixOf(const FieldPath &other) const
{
    if (m_segments.size() > other.m_segments.size())
        return false;
    // Whole segments are compared, so "a" is a prefix of "a.b" but not of "ab". The size check
    // above keeps the comparison inside the other list.
    return std::equal(m_segments.begin(), m_segments.end(), other.m_segments.begin());
}

} // namespace tarvio
