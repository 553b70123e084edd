/*
 * Builds and reads back the download addresses of stored files. Writing and parsing share one
 * folder prefix, so what the first function joins the last can split: path up to the first "?" or
 * "#", then the token from the query.
 */
#include "file_url.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tarvio {

namespace {

QString folderOf(const QString &base)
{
    return base + u"/o/"_s;
}

QString decoded(QStringView percentEncoded)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(percentEncoded.toUtf8()));
}

} // namespace

QString fileDownloadUrl(const QString &base, const QString &path, const QString &token)
{
    return folderOf(base) + QString::fromLatin1(QUrl::toPercentEncoding(path)) + u"?token="_s
           + QString::fromLatin1(QUrl::toPercentEncoding(token));
}

bool isFileDownloadUrl(const QString &base, const QString &url)
{
    return url.startsWith(folderOf(base));
}

std::optional<ParsedFileUrl> parseFileDownloadUrl(const QString &base, const QString &url)
{
    if (!isFileDownloadUrl(base, url))
        return std::nullopt;
    const QStringView rest = QStringView(url).mid(folderOf(base).size());
    const auto pathEnd =
        std::find_if(rest.begin(), rest.end(), [](QChar c) { return c == u'?' || c == u'#'; });
    // For a rest of "a%2Fb.pdf?token=x" the length is 9 and the path decodes to "a/b.pdf". Cutting
    // before decoding keeps an encoded "?" in the path.
    const qsizetype pathLength = pathEnd - rest.begin();
    ParsedFileUrl parsed{decoded(rest.first(pathLength)), {}};
    if (parsed.path.isEmpty())
        return std::nullopt;
    // When "#" comes first, a later "?" belongs to the fragment and the token stays empty.
    if (pathEnd != rest.end() && *pathEnd == u'?') {
        const QStringView query = rest.mid(pathLength + 1).split(u'#').front();
        parsed.token = QUrlQuery(query.toString()).queryItemValue(u"token"_s, QUrl::FullyDecoded);
    }
    return parsed;
}

} // namespace tarvio
