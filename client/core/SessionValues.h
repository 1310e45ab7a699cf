#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <string>

#include "client/core/SocksHandshake.h"
#include "protocol/UserDetails.h"
#include "protocol/Vocabulary.h"  // status words and rights: the words of a session

namespace kro::client {

// Where and how the client connects: the server, and the SOCKS proxy when one is used.
struct ConnectionSettings {
    QString server;
    quint16 port = 7412;
    bool useProxy = false;
    SocksVersion proxyVersion = SocksVersion::Socks5;
    QString proxyHost;
    quint16 proxyPort = 1080;
    QString proxyUser;
    QString proxyPassword;
};

// What the sign-in answer announced.
struct SignInFacts {
    std::string serverAddresses;  // CR LF ended lines
    int tcpPort = 0;
    int ftpPort = 0;
    int udpPort = 0;
    std::string rights;
    bool encryptMsg = false;
    int fileLimitMb = 0;  // 0: no limit
};

// The font of a whole message: a colour text, a face, a size and the styles.
struct ChatFont {
    QString colour;
    QString name;
    int size = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool operator==(const ChatFont&) const = default;
};

// A message the user writes, in plain text.
struct OutgoingChat {
    ChatFont font;
    QString text;
    QDateTime sendTime;
};

// A one-to-one or broadcast message as it arrived, deciphered.
struct ReceivedChat {
    QString senderId;
    QString senderName;
    QString receiverId;
    QString receiverName;
    ChatFont font;
    std::string sendTime;  // as the sender wrote it
    bool offline = false;
    QString text;
};

// A file another user put on the server's store for this user ("filesend").
struct FileOffer {
    QString senderId;
    QString senderName;
    QString note;
    QString fileName;  // as offered: a name from another user, to be made safe before use
    QString storedName;
};

// The notice of one uploaded file to one addressee.
struct FileNotice {
    QString receiverId;
    QString receiverName;
    QString note;
    QString fileName;
    QString storedName;
};

// A message of a multi-user conversation as it arrived, deciphered, with its member list.
struct ReceivedMultChat {
    QString multiChatId;
    QString senderId;
    QString senderName;
    ChatFont font;
    std::string sendTime;
    bool offline = false;
    QString memberList;
    QString text;
};

// A user's details in Qt's text.
using Details = UserDetailsOf<QString>;

}  // namespace kro::client

Q_DECLARE_METATYPE(kro::client::ReceivedChat)
Q_DECLARE_METATYPE(kro::client::ReceivedMultChat)
Q_DECLARE_METATYPE(kro::client::Details)
Q_DECLARE_METATYPE(kro::client::FileOffer)
