#pragma once

// What a step that can fail gives back: its value, or the text that tells the operator why it
// did not work. The one way to fail in this program; a caller that drops one is warned by the
// compiler.
//
//     Result<quint16> port = ParseClockPort(text);
//     if (!port)
//         return Failure(port.error());
//     use(*port);
//
//     Result<> opened = transport.open(...);   // Result<> carries no value: done, or why not
#include <QString>

#include <optional>
#include <utility>

// Why a step failed, as the operator reads it. Converts to any Result.
class Failure {
public:
    explicit Failure(QString text) : m_text(std::move(text)) {}
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

template <typename T = void> class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Failure failure) : m_error(failure.text()) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    // The value; only when ok().
    const T& value() const { return *m_value; }
    T& value() { return *m_value; }
    const T& operator*() const { return *m_value; }
    T& operator*() { return *m_value; }
    const T* operator->() const { return &*m_value; }
    T valueOr(T fallback) const { return m_value ? *m_value : std::move(fallback); }

    // The text for the operator; empty when ok().
    const QString& error() const { return m_error; }

private:
    std::optional<T> m_value;
    QString m_error;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default; // done
    Result(Failure failure) : m_error(failure.text()), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const QString& error() const { return m_error; }

private:
    QString m_error;
    bool m_failed = false;
};

// A step that worked and has nothing to give back.
inline Result<> Done()
{
    return {};
}
