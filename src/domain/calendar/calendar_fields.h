#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// How the calendar's readers take a stored field: each throws EventFormatError naming the
// collection and the field when the value has a type no writer gives it.
namespace tarvio::calendar_fields {

bool isAbsent(const QVariant &value);
// "" when missing or null.
QString text(const QVariant &value, const QString &collection, const QString &field);
std::optional<QString> optionalText(const QVariant &value, const QString &collection, const QString &field);
// None when missing or null; otherwise a list of text only.
std::optional<QStringList> optionalTextList(const QVariant &value, const QString &collection, const QString &field);
// An integer reads as a number too.
std::optional<double> optionalNumber(const QVariant &value, const QString &collection, const QString &field);
std::optional<bool> optionalBool(const QVariant &value, const QString &collection, const QString &field);
// The instant in local time when the value is a timestamp; never throws.
std::optional<QDateTime> localTime(const QVariant &value);

} // namespace tarvio::calendar_fields
