#pragma once

#include <QByteArray>
#include <QList>

#include <optional>
#include <utility>

namespace tarvio::test {

// Sets (a value) or removes (std::nullopt) environment variables while it lives, then puts back
// what was there: the suite's own environment switches the public map and geodata services off,
// and a test that names a local stand-in must not leave that switch undone for the next test.
class ScopedEnvironment {
public:
    using Change = std::pair<const char *, std::optional<QByteArray>>;

    explicit ScopedEnvironment(const QList<Change> &changes)
    {
        for (const auto &[name, value] : changes) {
            m_saved.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
            apply(name, value);
        }
    }
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it)
            apply(it->first, it->second);
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

    // The geodata services as backend.conf names them, whatever the suite's environment says.
    static QList<Change> geodataFromFile()
    {
        return {{"TARVIO_GEODATA_GEOCODERURL", std::nullopt}, {"TARVIO_GEODATA_OVERPASSURL", std::nullopt}};
    }

private:
    static void apply(const char *name, const std::optional<QByteArray> &value)
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }

    QList<Change> m_saved;
};

} // namespace tarvio::test
