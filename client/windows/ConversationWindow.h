#pragma once

#include <QDateTime>
#include <QImage>
#include <QMap>
#include <QStringList>
#include <QTextCharFormat>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

#include "client/calls/CallControl.h"
#include "client/core/SessionValues.h"
#include "ui/TranslationTable.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QSplitter;
class QStackedWidget;
class QTextEdit;
class QTimer;
class QToolButton;
class QTreeWidget;
class QVBoxLayout;

namespace kro::client {

class Conversations;
class OverflowToolRow;
class VideoDisplay;
struct DirectoryUser;

// A conversation window: one-to-one (a peer), multi-user (a MultiChatId shared by its members)
// or broadcast (one "chat" per addressee). Received and sent messages above, the send box with
// its font controls below, the members on the right.
class ConversationWindow : public QWidget {
    Q_OBJECT
public:
    enum class Kind { OneToOne, MultiUser, Broadcast };
    static constexpr int kSidePanelWidth = 168;
    static constexpr int kNotifyTicks = 50;

    ConversationWindow(Conversations& conversations, QWidget* owner);

    Kind kind() const;
    const QString& multiChatId() const { return m_multiChatId; }
    const QString& peerId() const { return m_peerId; }
    const QString& peerName() const { return m_peerName; }
    const QStringList& members() const { return m_members; }
    void setPeer(const QString& id, const QString& name);
    void setMultiChatId(const QString& id);
    void setBroadcast();

    // The members (a member-list text), the caption and the member panel.
    void setMembers(const QString& list);
    // Re-captions and re-sorts the member nodes after presence changes.
    void refreshMembers();

    // A received message with its header; a stored (offline) one in the fixed small black font.
    void showIncoming(const QString& senderName, const QDateTime& sendTime, bool offline,
                      const ChatFont& font, const QString& text);
    // A notice line: never sent, never recorded.
    void showNotice(const QString& text);
    // Draws the user's attention until the window is in front.
    void startAttention();
    void setSignedIn(bool signedIn);
    void setSidePanel(const QString& mode);

    void sendClicked();
    void inviteClicked();
    void historyTriggered();
    // Start Talking, Start Camera, and the buttons of the invitation, voice and video pages.
    void audioClicked();
    void videoClicked();
    void acceptClicked();
    void declineClicked();
    void hangUpClicked();
    // The peer invites: the invitation page asks with this text.
    void showInvitation(const QString& text);
    // The side panel follows the call with the peer.
    void showCallState(kro::client::CallState state);
    // A video call's pictures: the peer's, and this side's own.
    void showPeerPicture(const QImage& picture);
    void showOwnPicture(const QImage& picture);

    QTextEdit* receiveBox() const { return m_receive; }
    QTextEdit* sendBox() const { return m_send; }
    QPushButton* sendButton() const { return m_sendButton; }
    QWidget* toolbar() const { return m_toolbar; }
    QToolButton* toolButton(const char* key) const;
    QTreeWidget* memberTree() const { return m_membersTree; }
    QLabel* deliverLaterNote() const { return m_deliverLater; }
    QLabel* memberLabel() const { return m_membersCaption; }
    QLabel* lengthCounter() const { return m_counter; }
    QComboBox* fontBox() const { return m_fontBox; }
    QComboBox* sizeBox() const { return m_sizeBox; }
    QComboBox* colorBox() const { return m_colorBox; }
    QToolButton* boldButton() const { return m_boldButton; }
    QToolButton* italicButton() const { return m_italicButton; }
    QTimer* tmNotify() const { return m_attentionTimer; }
    int sidePage() const;
    QLabel* invitationLabel() const { return m_invitationLabel; }
    QLabel* voiceLabel() const { return m_voiceLabel; }
    QPushButton* acceptButton() const { return m_acceptButton; }
    QPushButton* declineButton() const { return m_declineButton; }
    QPushButton* hangUpButton() const { return m_hangUpButton; }
    QSlider* microphoneSlider() const { return m_microphoneSlider; }
    QSlider* speakerSlider() const { return m_speakerSlider; }
    VideoDisplay* peerPicture() const { return m_peerPicture; }
    VideoDisplay* ownPicture() const { return m_ownPicture; }
    QPushButton* videoHangUpButton() const { return m_videoHangUpButton; }

Q_SIGNALS:
    void closing(kro::client::ConversationWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildMessageSide();
    QWidget* buildToolbar();
    QWidget* buildFontBar();
    QWidget* buildSidePanel();
    QWidget* buildMembersPage();
    QWidget* buildInvitationPage();
    QWidget* buildVoicePage();
    QWidget* buildVideoPage();
    enum class Volume { Microphone, Speakers };
    QSlider* addVolumeSlider(QVBoxLayout* layout, Volume volume);
    void callClicked(CallMedia media);
    void addToolButton(OverflowToolRow* row, const char* key, std::function<void()> action);
    void sendFileClicked();
    void screenShotClicked();
    void sendScreenShot(const QImage& desktop);
    QStringList otherMembers() const;
    QTextCharFormat sendFormat() const;
    ChatFont sendFont() const;
    void applySendFont();
    qsizetype sendLength() const;
    void onSendTextChanged();
    void showUnsent(const QString& plainText);
    void showText(const QString& text, const QTextCharFormat& font);
    void showHeader(const QString& text, bool own = false);
    void fitMembers();
    void showWhetherThePeerIsReachable();
    void attentionTick();
    bool sendToServer(const OutgoingChat& chat);
    void recordSent(const QString& plainText, const QDateTime& now);
    void keepMinimumWidth();
    void membersMenu(const QPoint& at);

    Conversations& m_conversations;
    TranslationTable m_texts;
    QString m_multiChatId;
    bool m_broadcast = false;
    QString m_peerId;
    QString m_peerName;
    QStringList m_members;
    bool m_signedIn = false;
    int m_notifyTag = kNotifyTicks;

    QWidget* m_toolbar = nullptr;
    QTextEdit* m_receive = nullptr;
    QTextEdit* m_send = nullptr;
    QComboBox* m_fontBox = nullptr;
    QComboBox* m_sizeBox = nullptr;
    QComboBox* m_colorBox = nullptr;
    QToolButton* m_boldButton = nullptr;
    QToolButton* m_italicButton = nullptr;
    QToolButton* m_underlineButton = nullptr;
    QLabel* m_counter = nullptr;
    QLabel* m_deliverLater = nullptr;
    QPushButton* m_sendButton = nullptr;
    QSplitter* m_splitter = nullptr;
    QWidget* m_sidePanel = nullptr;
    QString m_sideMode = QStringLiteral("memberlist");
    QStackedWidget* m_notebook = nullptr;
    QLabel* m_membersCaption = nullptr;
    QTreeWidget* m_membersTree = nullptr;
    QLabel* m_invitationLabel = nullptr;
    QPushButton* m_acceptButton = nullptr;
    QPushButton* m_declineButton = nullptr;
    QLabel* m_voiceLabel = nullptr;
    QSlider* m_microphoneSlider = nullptr;
    QSlider* m_speakerSlider = nullptr;
    QPushButton* m_hangUpButton = nullptr;
    QLabel* m_videoLabel = nullptr;
    VideoDisplay* m_peerPicture = nullptr;
    VideoDisplay* m_ownPicture = nullptr;
    QPushButton* m_videoHangUpButton = nullptr;
    std::vector<std::pair<QSlider*, Volume>> m_volumeSliders;  // of the voice and the video page
    QTimer* m_attentionTimer = nullptr;
    QMap<QString, QToolButton*> m_toolButtons;
};

}  // namespace kro::client
