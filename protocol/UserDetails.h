#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace kro {

// A user's details, spelled once for everything that carries them: the directory text, the
// own-details change, the server's accounts and the client's windows. Text is the wire's
// std::string or, in the programs, Qt's string.
template <typename Text>
struct UserDetailsOf {
    Text firstName;
    Text lastName;
    Text gender;
    Text jobTitle;
    Text email;
    Text address;
    Text postCode;
    Text handSet;
    Text phone;
    Text state;
    Text city;
    Text birthday;
    Text remark;
    Text fax;
    bool operator==(const UserDetailsOf&) const = default;
};

using UserDetails = UserDetailsOf<std::string>;

// Every field, in the order above, for code that treats them all alike.
template <typename Text>
inline constexpr std::array<Text UserDetailsOf<Text>::*, 14> kUserDetailFields = {
    &UserDetailsOf<Text>::firstName, &UserDetailsOf<Text>::lastName, &UserDetailsOf<Text>::gender,
    &UserDetailsOf<Text>::jobTitle,  &UserDetailsOf<Text>::email,    &UserDetailsOf<Text>::address,
    &UserDetailsOf<Text>::postCode,  &UserDetailsOf<Text>::handSet,  &UserDetailsOf<Text>::phone,
    &UserDetailsOf<Text>::state,     &UserDetailsOf<Text>::city,     &UserDetailsOf<Text>::birthday,
    &UserDetailsOf<Text>::remark,    &UserDetailsOf<Text>::fax,
};

// The same details in another text type, each field converted alike.
template <typename To, typename From, typename Convert>
UserDetailsOf<To> convertDetails(const UserDetailsOf<From>& from, Convert convert) {
    UserDetailsOf<To> to;
    for (std::size_t i = 0; i < kUserDetailFields<From>.size(); ++i) {
        to.*kUserDetailFields<To>[i] = convert(from.*kUserDetailFields<From>[i]);
    }
    return to;
}

}  // namespace kro
