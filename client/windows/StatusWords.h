#pragma once

#include <QString>

#include <string_view>

namespace kro::client {

// Status words as the windows show them, in the program's language; the wire and the store keep
// the English words.
class StatusWords {
public:
    static QString shown(std::string_view status);
    // A user's caption: the name, and the shown status where the picture alone does not tell it.
    static QString caption(const QString& displayName, std::string_view status);
};

}  // namespace kro::client
