/*
 * Splits slash-separated paths into segments, decides whether they name a collection or a
 * document, checks ids and draws new random ones. Building a path does not fail: parse and child
 * record in a flag whether the result is valid, and the require functions turn a wrong path or id
 * into an InvalidArgument error. Paths and single ids share one segment rule, while the test for
 * reserved ids is separate and must be called on its own.
 */
#include "resource_path.h"

#include "backend_error.h"

#include <QRandomGenerator>
#include <algorithm>

namespace tarvio {

namespace {

// Counted in UTF-8 bytes, not in QChars: 1500 ASCII letters fit, but only 750 of a two-byte letter
// such as è.
constexpr qsizetype kMaxSegmentBytes = 1500;

bool isControlCharacter(QChar c)
{
    return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f);
}

bool isValidSegment(const QString &segment)
{
    if (segment.isEmpty() || segment == u"." || segment == u"..")
        return false;
    if (segment.contains(u'/'))
        return false;
    if (std::any_of(segment.begin(), segment.end(), isControlCharacter))
        return false;
    return segment.toUtf8().size() <= kMaxSegmentBytes;
}

[[noreturn]] void throwInvalid(const QString &message)
{
    throw BackendError(ErrorCode::InvalidArgument, message);
}

} // namespace

ResourcePath ResourcePath::parse(const QString &path)
{
    QStringView view(path);
    if (view.startsWith(u'/'))
        view = view.mid(1);
    // One slash goes at each end, no more: "/a/b/" becomes a/b, while "//a" keeps an empty first
    // segment and is invalid.
    if (view.endsWith(u'/'))
        view.chop(1);
    ResourcePath result;
    if (view.isEmpty())
        return result;
    result.m_segments = view.toString().split(u'/', Qt::KeepEmptyParts);
    result.m_valid = std::all_of(result.m_segments.begin(), result.m_segments.end(),
                                 isValidSegment);
    return result;
}

ResourcePath ResourcePath::parent() const
{
    if (!isValid() || m_segments.size() < 2)
        return {};
    ResourcePath result;
    result.m_segments = m_segments.first(m_segments.size() - 1);
    result.m_valid = true;
    return result;
}

ResourcePath ResourcePath::child(const QString &segment) const
{
    ResourcePath result;
    result.m_segments = m_segments;
    result.m_segments.append(segment);
    // An empty path serves as the root whatever its flag says; a path with segments must be valid
    // itself, so a bad segment spoils the paths built on it.
    result.m_valid = (m_segments.isEmpty() || isValid()) && isValidSegment(segment);
    return result;
}

ResourcePath requireDocumentPath(const QString &path)
{
    ResourcePath parsed = ResourcePath::parse(path);
    if (!parsed.isDocument())
        throwInvalid(QStringLiteral("Percorso di documento non valido: %1").arg(path));
    return parsed;
}

ResourcePath requireCollectionPath(const QString &path)
{
    ResourcePath parsed = ResourcePath::parse(path);
    if (!parsed.isCollection())
        throwInvalid(QStringLiteral("Percorso di raccolta non valido: %1").arg(path));
    return parsed;
}

void requireValidId(const QString &id)
{
    if (!isValidSegment(id))
        throwInvalid(QStringLiteral("Identificativo non valido: %1").arg(id));
}

bool isReservedId(QStringView id)
{
    // The length check keeps "__" and "___" out, where one underscore would count for both ends.
    return id.size() >= 4 && id.startsWith(u"__") && id.endsWith(u"__");
}

void requireUnreservedPath(const QString &path)
{
    for (const QStringView segment : QStringView(path).tokenize(u'/')) {
        if (isReservedId(segment))
            throwInvalid(QStringLiteral("L'identificativo «%1» è riservato al sistema")
                             .arg(segment.toString()));
    }
}

QString generateDocumentId()
{
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr quint32 kAlphabetSize = sizeof(kAlphabet) - 1;
    constexpr int kLength = 20;
    constexpr int kBitsPerDraw = 6;
    constexpr quint32 kDrawMask = (1u << kBitsPerDraw) - 1;

    QString id;
    id.reserve(kLength);
    QRandomGenerator *random = QRandomGenerator::system();
    while (id.size() < kLength) {
        quint32 bits = random->generate();
        // Five 6-bit draws per word; draws of 62 and 63 are thrown away so that every character
        // is equally likely.
        for (int draw = 0; draw < 32 / kBitsPerDraw && id.size() < kLength; ++draw) {
            // Takes the low six bits, 0 to 63; five draws use 30 of the 32 bits and the last two
            // are dropped.
            const quint32 index = bits & kDrawMask;
            bits >>= kBitsPerDraw;
            if (index < kAlphabetSize)
                id.append(QLatin1Char(kAlphabet[index]));
        }
    }
    return id;
}

} // namespace tarvio
