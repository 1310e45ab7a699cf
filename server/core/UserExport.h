#pragma once

#include <QByteArray>

#include <vector>

#include "server/core/StoreTypes.h"

namespace kro::server {

// The accounts as a user file that import-users reads back: a header row, then one row per
// account in the columns of kUserColumns without the password, which is kept only as a hash.
QByteArray exportUsers(const std::vector<UserAccount>& users);

}  // namespace kro::server
