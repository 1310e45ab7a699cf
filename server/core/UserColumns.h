#pragma once

#include <array>
#include <string_view>

namespace kro::server {

// The columns of the user files that export-users writes and import-users reads, as their
// header row names them.
enum class UserColumn { UserId, Password, Department, FirstName, LastName, Email, Phone, Rights, Disabled };

struct UserColumnName {
    UserColumn column;
    std::string_view name;
};

// In the order export-users writes them.
inline constexpr std::array<UserColumnName, 9> kUserColumns = {{
    {UserColumn::UserId, "userid"},
    {UserColumn::Password, "password"},
    {UserColumn::Department, "department"},
    {UserColumn::FirstName, "firstname"},
    {UserColumn::LastName, "lastname"},
    {UserColumn::Email, "email"},
    {UserColumn::Phone, "phone"},
    {UserColumn::Rights, "rights"},
    {UserColumn::Disabled, "disabled"},
}};

}  // namespace kro::server
