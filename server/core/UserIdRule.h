#pragma once

#include <QString>

#include <optional>

namespace kro::server {

// Where a user id is created or renamed: the reason it is refused, or nothing when it is fine.
// Control characters are refused because the directory the clients receive is tab- and
// line-separated and shows them as spaces: clients would see another id than the one that signs in.
std::optional<QString> userIdProblem(const QString& id);

}  // namespace kro::server
