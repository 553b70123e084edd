#pragma once

#include "protocol/backend_error.h"

#include <QCoroTask>
#include <QTest>

#include <concepts>
#include <exception>
#include <optional>
#include <source_location>

// Runs coroutines to completion inside a test and turns what they throw into test failures.
namespace tarvio::test {

namespace detail {

// QCoro::waitFor never returns when the awaited task throws, so exceptions are caught inside
// a wrapper coroutine and handed back as a value.
// A task cannot yield an exception_ptr itself: QCoro keeps results in a variant beside one.
struct Outcome {
    std::exception_ptr error;
};

template<class T>
QCoro::Task<Outcome> capture(QCoro::Task<T> task, std::optional<T> &result)
{
    Outcome outcome;
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

inline QCoro::Task<Outcome> captureVoid(QCoro::Task<void> task)
{
    Outcome outcome;
    try {
        co_await std::move(task);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

inline QString describeException(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &backendError) {
        return QStringLiteral("BackendError ") + backendError.toString();
    } catch (const std::exception &other) {
        return QStringLiteral("std::exception: ") + QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("an exception of unknown type");
    }
}

inline void fail(const QString &message, const std::source_location &where)
{
    QTest::qFail(qPrintable(message), where.file_name(), int(where.line()));
}

} // namespace detail

// Runs the task to completion in a nested event loop. An exception is recorded as a failure of
// the current test (QtTest would abort the whole executable) and a default value is returned.
template<class T>
T await(QCoro::Task<T> task, std::source_location where = std::source_location::current())
{
    if constexpr (std::is_void_v<T>) {
        const std::exception_ptr error = QCoro::waitFor(detail::captureVoid(std::move(task))).error;
        if (error)
            detail::fail(QStringLiteral("unexpected ") + detail::describeException(error), where);
    } else {
        std::optional<T> result;
        const std::exception_ptr error =
            QCoro::waitFor(detail::capture(std::move(task), result)).error;
        if (error) {
            detail::fail(QStringLiteral("unexpected ") + detail::describeException(error), where);
            return T{};
        }
        return std::move(*result);
    }
}

// Awaits the task and returns what it threw, or nullptr.
inline std::exception_ptr errorOf(QCoro::Task<void> task)
{
    return QCoro::waitFor(detail::captureVoid(std::move(task))).error;
}

// Awaits the task and records a failure unless it threw BackendError with `expected`.
template<class T>
bool expectError(QCoro::Task<T> task, ErrorCode expected,
                 std::source_location where = std::source_location::current())
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        error = QCoro::waitFor(detail::captureVoid(std::move(task))).error;
    } else {
        std::optional<T> ignored;
        error = QCoro::waitFor(detail::capture(std::move(task), ignored)).error;
    }
    if (!error) {
        detail::fail(QStringLiteral("expected %1, but the call succeeded")
                         .arg(errorCodeName(expected)),
                     where);
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &backendError) {
        if (backendError.code() == expected)
            return true;
    } catch (...) {
    }
    detail::fail(QStringLiteral("expected %1, got %2")
                     .arg(errorCodeName(expected), detail::describeException(error)),
                 where);
    return false;
}

// The same for a call that may reject its input at once instead of through the task.
template<std::invocable Call>
bool expectError(Call call, ErrorCode expected,
                 std::source_location where = std::source_location::current())
{
    try {
        return expectError(call(), expected, where);
    } catch (const BackendError &backendError) {
        if (backendError.code() == expected)
            return true;
        detail::fail(QStringLiteral("expected %1, got %2 thrown at once")
                         .arg(errorCodeName(expected), backendError.toString()),
                     where);
        return false;
    }
}

} // namespace tarvio::test
