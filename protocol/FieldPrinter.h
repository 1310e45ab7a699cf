/*
 * Formats a record as braces around name=value pairs. The constructor writes the opening brace,
 * each call adds one pair and returns the printer so calls can chain, and the destructor writes
 * the closing brace. The text is therefore complete only once the printer is gone.
 */
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

namespace kro {

// Prints a record as {name=value ...} so that a failed comparison in a test shows all of it.
class FieldPrinter {
public:
    explicit FieldPrinter(std::ostream& out) : m_out(out) { m_out << '{'; }
    ~FieldPrinter() { m_out << '}'; }
    FieldPrinter(const FieldPrinter&) = delete;
    FieldPrinter& operator=(const FieldPrinter&) = delete;

    template <typename T>
    FieldPrinter& operator()(std::string_view name, const T& value) {
        m_out << (m_first ? "" : " ") << name << '=';
        m_first = false;
        // Anything convertible to a string view is quoted. uint8_t is widened to int so it prints
        // as a number rather than as a character, and bool always prints as 0 or 1.
        if constexpr (std::is_convertible_v<T, std::string_view>) {
            m_out << '"' << std::string_view(value) << '"';
        } else if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, bool>) {
            m_out << static_cast<int>(value);
        } else {
            m_out << value;
        }
        return *this;
    }

private:
    std::ostream& m_out;
    bool m_first = true;
};

}  // namespace kro
