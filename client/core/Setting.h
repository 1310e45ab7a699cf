#pragma once

#include <string_view>

#include "protocol/WireCodePage.h"
#include "protocol/WireSettings.h"

namespace kro::client {

// Whether a stored option belongs to the desktop account as a whole or to one user of it.
enum class SettingScope { Shared, PerUser };

// One option of T_INI with its type and default; flags are stored "1"/"0", numbers in digits.
struct FlagSetting {
    const char* key;
    SettingScope scope;
    bool defaultValue;
};
struct NumberSetting {
    const char* key;
    SettingScope scope;
    int defaultValue;
};
struct TextSetting {
    const char* key;
    SettingScope scope;
    const char* defaultValue;
};

// Every option the client keeps, in one table: key, scope, type and default. The keys and their
// stored values are those of the local database; they never change.
struct Setting {
    static constexpr auto Shared = SettingScope::Shared;
    static constexpr auto PerUser = SettingScope::PerUser;

    // The last sign-in and the connection.
    static constexpr TextSetting kServer{"SERVER", Shared, ""};
    static constexpr TextSetting kPort{"PORT", Shared, ""};  // as typed in the sign-in dialog
    static constexpr TextSetting kUserId{"USERID", Shared, ""};
    static constexpr FlagSetting kProxy{"Proxy", Shared, false};
    static constexpr TextSetting kProxyAdd{"ProxyAdd", Shared, ""};
    static constexpr TextSetting kProxyPort{"ProxyPort", Shared, ""};
    static constexpr TextSetting kProxyUser{"ProxyUser", Shared, ""};
    static constexpr TextSetting kProxyStyle{"ProxyStyle", Shared, ""};
    static constexpr TextSetting kCipherPassPhrase{kCipherPassPhraseKey.data(), Shared, kDefaultCipherPassPhrase.data()};
    static constexpr TextSetting kWireCodePage{kWireCodePageKey.data(), Shared, kDefaultWireCodePageName.data()};

    // Signing in.
    static constexpr FlagSetting kRemPasswd{"REMPASSWD", PerUser, false};
    static constexpr TextSetting kPasswd{"PASSWD", PerUser, ""};
    static constexpr FlagSetting kAutoLog{"AUTOLOG", PerUser, false};

    // Messages.
    static constexpr FlagSetting kEnterSend{"ENTERSEND", PerUser, true};
    static constexpr FlagSetting kPopMsg{"POPMSG", PerUser, true};
    static constexpr FlagSetting kNotifyMsg{"NOTIFYMSG", PerUser, true};

    // Files; an empty receive folder means the desktop's download folder.
    static constexpr FlagSetting kAutoRecFile{"AUTORECFILE", PerUser, false};
    static constexpr FlagSetting kAutoCloseFile{"AUTOCLOSEFILE", PerUser, false};
    static constexpr FlagSetting kAutoOpenDic{"AUTOOPENDIC", PerUser, false};
    static constexpr TextSetting kRevDic{"RevDic", PerUser, ""};

    // The main window and presence.
    static constexpr FlagSetting kTopWin{"TOPWIN", PerUser, false};
    static constexpr FlagSetting kMinRun{"MINRUN", PerUser, false};
    static constexpr FlagSetting kNotiLogin{"NOTILOGIN", PerUser, true};
    static constexpr FlagSetting kNotiLogout{"NOTILOGOUT", PerUser, true};
    static constexpr FlagSetting kChgStatus{"CHGSTATUS", PerUser, true};
    static constexpr NumberSetting kLeaveMin{"LEAVEMIN", PerUser, 5};
    static constexpr FlagSetting kSortGroup{"SORTGROUP", PerUser, true};

    // The devices and volumes of calls, chosen in the tuning wizard: the microphone's, the
    // speakers' and the camera's stable device ids (empty: none chosen) and volumes 0 to 65535.
    static constexpr TextSetting kDstMic{"DSTMIC", Shared, ""};
    static constexpr TextSetting kDstSpk{"DSTSPK", Shared, ""};
    static constexpr NumberSetting kCntMic{"CNTMIC", Shared, 65535};
    static constexpr NumberSetting kCntSpk{"CNTSPK", Shared, 65535};
    static constexpr TextSetting kCamDriver{"CAMDRIVER", Shared, ""};
};

}  // namespace kro::client
