#pragma once

#include <QMetaType>
#include <QVariant>

namespace tarvio {

// Placeholders inside written data that the engine resolves when the write commits.
class FieldValue {
public:
    enum class Kind { ServerTimestamp, ArrayUnion, ArrayRemove, Delete, Increment };

    FieldValue() = default;
    static QVariant serverTimestamp();
    static QVariant arrayUnion(const QVariantList &elements);
    static QVariant arrayRemove(const QVariantList &elements);
    static QVariant deleteField();
    static QVariant increment(qint64 by);
    static QVariant increment(double by);
    // A plain int literal would otherwise be ambiguous between the two above.
    static QVariant increment(int by) { return increment(qint64(by)); }

    Kind kind() const { return m_kind; }
    // The elements of a union or removal, or the number of an increment.
    const QVariant &operand() const { return m_operand; }

    static bool isSentinel(const QVariant &value);
    static const FieldValue *get(const QVariant &value);

    friend bool operator==(const FieldValue &a, const FieldValue &b)
    {
        return a.m_kind == b.m_kind && a.m_operand == b.m_operand;
    }

private:
    FieldValue(Kind kind, QVariant operand) : m_kind(kind), m_operand(std::move(operand)) {}
    Kind m_kind = Kind::ServerTimestamp;
    QVariant m_operand;
};

} // namespace tarvio

Q_DECLARE_METATYPE(tarvio::FieldValue)
