#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

class QSettings;

namespace tarvio {

// Thrown when the preferences cannot be read or saved; what() is an Italian message for the user.
class PreferencesError : public std::runtime_error {
public:
    explicit PreferencesError(const QString &message);
    QString message() const;
};

// The machine's key-value store of the user's preferences. Every value keeps its type: reading a
// key as another type than the one it was written with gives no value, as if it were absent.
class Preferences : public QObject {
    Q_OBJECT
public:
    // Empty file name: the program's standard per-user settings location. Tests pass a temp INI file.
    explicit Preferences(const QString &fileName = {}, QObject *parent = nullptr);
    ~Preferences() override;

    std::optional<QString> text(const QString &key) const;
    std::optional<bool> flag(const QString &key) const;
    std::optional<int> integer(const QString &key) const;

    // Writes reach the disk at once; they throw PreferencesError when the store cannot be written.
    void setText(const QString &key, const QString &value);
    void setFlag(const QString &key, bool value);
    void setInteger(const QString &key, int value);
    void remove(const QString &key);

    // Makes every read and write throw, to exercise the callers' failure paths.
    void setFailing(bool failing);

private:
    enum class ValueType { Text, Flag, Integer };

    static QString storedKey(ValueType type, const QString &key);
    std::optional<QString> storedValue(ValueType type, const QString &key) const;
    void write(ValueType type, const QString &key, const QString &value);
    void removeAllTypes(const QString &key);
    void ensureWritable() const;
    void flush();
    void throwIfFailing() const;

    std::unique_ptr<QSettings> m_settings;
    bool m_failing = false;
};

} // namespace tarvio
