/*
 * Checks a user id. Control characters are looked for first and reported with their code point and
 * 1-based position; a blank id is refused after that.
 */
#include "server/core/UserIdRule.h"

#include <algorithm>

namespace kro::server {
namespace {

bool isControlCharacter(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

QString codePoint(QChar c) {
    // Padded to four hex digits: the character 0x9 becomes "U+0009".
    const QString hex = QString::number(c.unicode(), 16).toUpper();
    return QStringLiteral("U+") + hex.rightJustified(4, QLatin1Char('0'));
}

}  // namespace

std::optional<QString> userIdProblem(const QString& id) {
    const auto control = std::find_if(id.begin(), id.end(), isControlCharacter);
    if (control != id.end()) {
        return QStringLiteral(
                   "the user id holds the control character %1 at position %2; only printable "
                   "characters are allowed")
            .arg(codePoint(*control))
            .arg(control - id.begin() + 1);
    }
    // Because the id is trimmed, an id made only of spaces is refused as missing.
    if (id.trimmed().isEmpty()) return QStringLiteral("a user needs a user id");
    return std::nullopt;
}

}  // namespace kro::server
