#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

#include "protocol/UserDetails.h"

namespace kro {

// Converts between Qt strings (what the windows and the database hold) and the 8-bit
// texts of the wire code page.
class WireCodec {
public:
    // Empty when Qt cannot convert this code page.
    static std::optional<WireCodec> forName(const QString& codePage);

    std::string toWire(const QString& text) const;
    QString fromWire(std::string_view bytes) const;
    UserDetails toWire(const UserDetailsOf<QString>& details) const;
    UserDetailsOf<QString> fromWire(const UserDetails& details) const;

private:
    explicit WireCodec(QString name, bool utf8) : m_name(std::move(name)), m_utf8(utf8) {}

    QString m_name;
    bool m_utf8;
};

}  // namespace kro
