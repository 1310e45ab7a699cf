#pragma once

#include <QDateTime>
#include <QMap>
#include <QStringList>
#include <QTextCharFormat>
#include <QWidget>

#include <functional>

#include "protocol/WireTexts.h"
#include "ui/TranslationTable.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTextEdit;
class QTimer;
class QToolButton;
class QTreeWidget;

namespace kro {

class Conversations;
struct MessageFont;
struct TUser;

// A conversation window: one-to-one (a peer), multi-user (a MultiChatId shared by its members)
// or broadcast (one "chat" per addressee). Received and sent messages above, the send box with
// its font controls below, the members on the right.
class TfrmChat : public QWidget {
    Q_OBJECT
public:
    enum class Kind { OneToOne, MultiUser, Broadcast };
    static constexpr int kSidePanelWidth = 168;
    static constexpr int kNotifyTicks = 50;

    TfrmChat(Conversations& conversations, QWidget* owner);

    Kind kind() const;
    const QString& MultiChatId() const { return m_multiChatId; }
    const QString& peerId() const { return m_peerId; }
    const QString& peerName() const { return m_peerName; }
    const QStringList& members() const { return m_members; }
    void setPeer(const QString& id, const QString& name);
    void setMultiChatId(const QString& id);
    void setBroadcast();

    // The members (a member-list text), the caption and the member panel.
    void SetMembers(const QString& list);
    // Re-captions and re-sorts the member nodes after presence changes.
    void refreshMembers();

    // A received message with its header; a stored (offline) one in the fixed small black font.
    void showIncoming(const QString& senderName, const QDateTime& sendTime, bool offline, const MessageFont& font,
                      const QString& text);
    // A notice line: never sent, never recorded.
    void ShowNotice(const QString& text);
    // Draws the user's attention until the window is in front.
    void startAttention();
    void setSignedIn(bool signedIn);
    void SetSidePanel(const QString& mode);

    void btnSendClick();
    void btnInviteClick();
    void historyClick();

    QTextEdit* receiveBox() const { return m_receive; }
    QTextEdit* sendBox() const { return m_send; }
    QPushButton* btnSend() const { return m_btnSend; }
    QWidget* toolbar() const { return m_toolbar; }
    QToolButton* toolButton(const char* key) const;
    QTreeWidget* memberTree() const { return m_tvMembers; }
    QLabel* memberLabel() const { return m_lbCyry; }
    QLabel* lengthCounter() const { return m_counter; }
    QComboBox* fontBox() const { return m_fontBox; }
    QComboBox* sizeBox() const { return m_sizeBox; }
    QComboBox* colorBox() const { return m_colorBox; }
    QToolButton* btnBold() const { return m_btnBold; }
    QToolButton* btnItalic() const { return m_btnItalic; }
    QTimer* tmNotify() const { return m_tmNotify; }

Q_SIGNALS:
    void closing(kro::TfrmChat* window);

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
    void addToolButton(QLayout* layout, const char* key, std::function<void()> action);
    void rightThenNotYet(Right right);
    QTextCharFormat sendFormat() const;
    MessageFont sendFont() const;
    void applySendFont();
    qsizetype sendLength() const;
    void onSendTextChanged();
    void showUnsent(const QString& plainText);
    void ShowText(const QString& text, const QTextCharFormat& font, bool body);
    void showHeader(const QString& text);
    void tmNotifyTimer();
    bool sendToServer(const QString& wireText, const MessageFont& font, const QDateTime& now);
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
    QToolButton* m_btnBold = nullptr;
    QToolButton* m_btnItalic = nullptr;
    QToolButton* m_btnUnderLine = nullptr;
    QLabel* m_counter = nullptr;
    QPushButton* m_btnSend = nullptr;
    QSplitter* m_splitter = nullptr;
    QWidget* m_sidePanel = nullptr;
    QStackedWidget* m_notebook = nullptr;
    QLabel* m_lbCyry = nullptr;
    QTreeWidget* m_tvMembers = nullptr;
    QTimer* m_tmNotify = nullptr;
    QMap<QString, QToolButton*> m_toolButtons;
};

}  // namespace kro
