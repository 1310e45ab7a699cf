#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/UserDetails.h"

namespace kro::server {

// What a sign-in needs of an account.
struct SignInAccount {
    QString userId;
    QString firstName;
    QString rights;
    QString deptName;
    QString storedPassword;  // a hash, or a password imported in plain text
    bool disabled = false;
};

struct Department {
    qint64 id = 0;
    QString name;
    QString rights;
};

// One account as the administration shows and edits it.
struct UserAccount {
    QString userId;
    QString deptName;  // empty: no department
    QString rights;
    bool disabled = false;
    UserDetailsOf<QString> details;
};

inline constexpr const char* kTypeMsg = "MSG";
inline constexpr const char* kTypeMultiMsg = "MULTIMSG";
inline constexpr const char* kTypeFile = "FILE";

// A message or file notice that waits for its receiver; texts are the wire bytes as received.
struct StoredMessage {
    qint64 id = 0;
    std::string type;
    std::string senderId;
    std::string senderName;
    std::string receiverId;
    std::string receiverName;
    std::string msg;
    std::string sendTime;
    std::string multiChatId;
    std::string members;
    std::string fileName;
    std::string storedFileName;
};

}  // namespace kro::server
