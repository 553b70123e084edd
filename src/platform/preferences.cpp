/*
 * Keeps typed user preferences in a QSettings store. Each typed setter turns its value into text
 * and passes it to write(), which clears the key under every type, stores the new entry and
 * flushes it to disk; each getter goes through storedValue() and parses the text back. The failure
 * switch is checked first on both paths, and a write then checks that the store is writable before
 * it changes anything.
 */
#include "platform/preferences.h"

#include <QCoreApplication>
#include <QSettings>

namespace tarvio {

namespace {

const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");

std::unique_ptr<QSettings> openSettings(const QString &fileName)
{
    if (fileName.isEmpty()) {
        // Both names need a fallback because QSettings cannot place its file without an
        // organization name.
        const QString organization = QCoreApplication::organizationName().isEmpty()
                ? QStringLiteral("Tarvio") : QCoreApplication::organizationName();
        const QString application = QCoreApplication::applicationName().isEmpty()
                ? QStringLiteral("tarvio") : QCoreApplication::applicationName();
        // The same per-user file as a plain QSettings() of the program: one place for its settings.
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organization,
                                           application);
    }
    return std::make_unique<QSettings>(fileName, QSettings::IniFormat);
}

} // namespace

PreferencesError::PreferencesError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

QString PreferencesError::message() const
{
    // Mirrors the constructor: toStdString() encodes the message as UTF-8, so accented letters
    // survive the round trip through what().
    return QString::fromUtf8(what());
}

Preferences::Preferences(const QString &fileName, QObject *parent)
    : QObject(parent)
    , m_settings(openSettings(fileName))
{
}

// Defined here, where QSettings is a complete type, because the unique_ptr in the header only sees
// a forward declaration.
Preferences::~Preferences() = default;

std::optional<QString> Preferences::text(const QString &key) const
{
    return storedValue(ValueType::Text, key);
}

std::optional<bool> Preferences::flag(const QString &key) const
{
    const std::optional<QString> value = storedValue(ValueType::Flag, key);
    // An empty optional equals neither constant, so a missing key and any text other than the two
    // exact words both end as no value.
    if (value == kTrue)
        return true;
    if (value == kFalse)
        return false;
    return std::nullopt;
}

std::optional<int> Preferences::integer(const QString &key) const
{
    const std::optional<QString> value = storedValue(ValueType::Integer, key);
    if (!value)
        return std::nullopt;
    bool ok = false;
    // Text that is not a number, or does not fit an int, counts as absent: "42" gives 42, while
    // "abc" and "3000000000" give nullopt.
    const int number = value->toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

void Preferences::setText(const QString &key, const QString &value)
{
    write(ValueType::Text, key, value);
}

void Preferences::setFlag(const QString &key, bool value)
{
    write(ValueType::Flag, key, value ? kTrue : kFalse);
}

void Preferences::setInteger(const QString &key, int value)
{
    write(ValueType::Integer, key, QString::number(value));
}

void Preferences::remove(const QString &key)
{
    throwIfFailing();
    ensureWritable();
    removeAllTypes(key);
    flush();
}

// Stays in force until it is called again with false; stored values are not touched.
void Preferences::setFailing(bool failing)
{
    m_failing = failing;
}

// The INI format keeps no types of its own, so each type has its own section: a value written as
// one type can never be mistaken for another after the file is read again.
QString Preferences::storedKey(ValueType type, const QString &key)
{
    switch (type) {
    case ValueType::Text:
        return QStringLiteral("text/") + key;
    case ValueType::Flag:
        return QStringLiteral("flag/") + key;
    case ValueType::Integer:
        return QStringLiteral("integer/") + key;
    }
    return key;
}

std::optional<QString> Preferences::storedValue(ValueType type, const QString &key) const
{
    throwIfFailing();
    // Reading with an empty key just finds nothing, whereas writing or removing with one throws.
    if (key.isEmpty())
        return std::nullopt;
    const QVariant value = m_settings->value(storedKey(type, key));
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void Preferences::write(ValueType type, const QString &key, const QString &value)
{
    throwIfFailing();
    ensureWritable();
    // Clearing every type first leaves a key with one type at most: setText("x", "a") followed by
    // setInteger("x", 5) leaves only integer/x, so text("x") then gives nullopt.
    removeAllTypes(key);
    m_settings->setValue(storedKey(type, key), value);
    flush();
}

void Preferences::removeAllTypes(const QString &key)
{
    // An empty key would name a whole section and wipe every preference of that type.
    if (key.isEmpty())
        throw PreferencesError(QStringLiteral("Impossibile salvare le preferenze: chiave vuota"));
    for (ValueType type : {ValueType::Text, ValueType::Flag, ValueType::Integer})
        m_settings->remove(storedKey(type, key));
}

// Checked before touching the values, so that a refused write leaves the previous values readable.
void Preferences::ensureWritable() const
{
    if (!m_settings->isWritable())
        throw PreferencesError(QStringLiteral("Impossibile salvare le preferenze: il file non è scrivibile"));
}

void Preferences::flush()
{
    // setValue() and remove() only change QSettings in memory; sync() writes the file, and its
    // outcome can be learned only from status().
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        throw PreferencesError(QStringLiteral("Impossibile salvare le preferenze: errore di scrittura del file"));
}

void Preferences::throwIfFailing() const
{
    if (m_failing)
        throw PreferencesError(QStringLiteral("Impossibile accedere alle preferenze"));
}

} // namespace tarvio
