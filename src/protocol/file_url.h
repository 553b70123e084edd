#pragma once

#include <QString>
#include <optional>

namespace tarvio {

// Download addresses of stored files: "<base>/o/<object path>?token=<token>", the form that
// the file store hands out and that programs later give back. The object path is
// percent-encoded whole, slashes included, so that it stays one segment of the address and a
// "?" or "#" inside it is never taken for the query or the fragment.

struct ParsedFileUrl {
    QString path;  // decoded object path, not empty; whether it is a valid one is the store's call
    QString token; // empty for an address that carries none
};

QString fileDownloadUrl(const QString &base, const QString &path, const QString &token);

// True for any address under `base`'s file folder, whether or not it parses.
bool isFileDownloadUrl(const QString &base, const QString &url);

// Path and token of an address under `base`; nothing for another address or an empty path.
std::optional<ParsedFileUrl> parseFileDownloadUrl(const QString &base, const QString &url);

} // namespace tarvio
