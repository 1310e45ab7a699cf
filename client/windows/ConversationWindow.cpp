/*
 * A single chat window, which is a one-to-one talk, a multi-user conversation with its own id, or
 * a broadcast, acting through the shared Conversations object for the session, directory, history,
 * calls, sounds and prompts. On the left it builds a toolbar, a read-only view of received text
 * and a send box with font, size, colour, style and emoticon controls; on the right a stacked
 * panel shows the member list, a call invitation, or a voice or video call. Sending encodes the
 * send box, sends it by kind, then echoes it and records it in history; Conversations drives the
 * window with setMembers, showIncoming, setSignedIn and showCallState. The window deletes itself
 * when closed, after first emitting closing.
 */
#include "client/windows/ConversationWindow.h"

#include <QApplication>
#include <QDir>
#include <QUuid>
#include <QFontInfo>
#include <QFontMetrics>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "client/core/ChatTexts.h"
#include "client/windows/VideoDisplay.h"
#include "client/platform/ScreenShotFile.h"
#include "client/platform/ScreenGrabber.h"
#include "client/core/ClientSession.h"
#include "client/core/ContactDirectory.h"
#include "client/core/LocalStore.h"
#include "client/core/Presence.h"
#include "client/windows/StatusWords.h"
#include "client/platform/SoundPlayer.h"
#include "client/windows/Conversations.h"
#include "client/windows/EmoticonPicker.h"
#include "client/windows/OverflowToolRow.h"
#include "client/windows/RichTextCodec.h"
#include "client/windows/ScreenCaptureWindow.h"
#include "client/windows/SelectUsersDialog.h"
#include "ui/Prompter.h"

namespace kro::client {
namespace {

const QString kDefaultFont = QStringLiteral("Arial");
// Interval of the attention timer; attentionTick counts these ticks between alerts.
constexpr int kNotifyMs = 100;
// How long the toolbar stays disabled after the window is made.
constexpr int kToolbarDelayMs = 300;
constexpr int kWindowWidth = 540;
constexpr int kCallWindowWidth = 548;
constexpr int kLeftMinimum = 380;
constexpr int kSmallestSize = 6;
constexpr int kLargestSize = 72;
constexpr int kStoredSize = 8;
constexpr int kOnlineRole = Qt::UserRole + 2;
// Member nodes keep their user id under this role and their reachability under kOnlineRole.
constexpr int kUserIdRole = Qt::UserRole + 1;

// The colour box: named colours only, as colour values 0x00BBGGRR.
constexpr std::uint32_t kColors[] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                     0x808000, 0x808080, 0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF,
                                     0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF, 0xC0DCC0, 0xF0CAA6,
                                     0xF0FBFF, 0xA4A0A0};
// Smaller type is shown at this size; the wire keeps what the sender chose.
constexpr int kReadableSize = 10;
// Room beside a member's picture and caption: margins, focus frame and the scroll bar.
constexpr int kMemberPadding = 40;
const QColor kOwnHeader(0x2e, 0x7d, 0x32);
const QColor kOtherHeader(Qt::blue);

// Example: 0x123456 gives red 0x56, green 0x34 and blue 0x12, since the lowest byte is red.
QColor fromColorValue(std::uint32_t value) {
    // The desktop's system colours have no value of their own here: they read as text colour.
    if (value & 0xFF000000u) return Qt::black;
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// A family this desktop lacks is shown in the installed one the desktop puts in its place.
QString shownFamily(const QString& family) {
    // QFontInfo reports the family that font matching actually picked for the requested name.
    return QFontDatabase::hasFamily(family) ? family : QFontInfo(QFont(family)).family();
}

// How text in a chosen font is shown here: an installed family at a readable size.
QTextCharFormat textFormat(const QString& family, int size, const QColor& color, bool bold, bool italic,
                           bool underline) {
    QTextCharFormat format;
    format.setFontFamilies({shownFamily(family)});
    // Example: size 8 is shown at 10, while size 14 stays 14.
    format.setFontPointSize(std::max(size, kReadableSize));
    format.setForeground(color);
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(italic);
    format.setFontUnderline(underline);
    return format;
}

QTextCharFormat headerFormat(const QColor& color) {
    // Headers ask for size 8, so textFormat shows them at kReadableSize.
    return textFormat(kDefaultFont, 8, color, false, false, false);
}

// A sender's font as received; sizes outside what a reader can use fall back to the small one.
QTextCharFormat receivedFormat(const ChatFont& font) {
    const auto color = ChatTexts::colourValue(font.colour);
    // Example: a received size of 4 or 100 becomes 8, which textFormat then shows at 10; an empty
    // font name becomes kDefaultFont and an unreadable colour becomes black.
    const int size = font.size >= kSmallestSize && font.size <= kLargestSize ? font.size : kStoredSize;
    const QString family = font.name.isEmpty() ? kDefaultFont : font.name;
    return textFormat(family, size, color ? fromColorValue(*color) : QColor(Qt::black), font.bold,
                      font.italic, font.underline);
}

// Where a popup of this size goes near `wanted` so that all of it stays on the screen.
QPoint placedOnScreen(QPoint wanted, QSize size, const QRect& screen) {
    // The max keeps clamp's lower bound from passing its upper one when the popup is larger than
    // the screen; the popup then sticks to the top-left. Example: a screen from 0 to 1919 and a
    // popup 300 wide asked at x 1800 is placed at 1619.
    return {std::clamp(wanted.x(), screen.left(), std::max(screen.left(), screen.right() - size.width())),
            std::clamp(wanted.y(), screen.top(), std::max(screen.top(), screen.bottom() - size.height()))};
}

QIcon swatch(std::uint32_t value) {
    QPixmap picture(16, 12);
    picture.fill(fromColorValue(value));
    QPainter frame(&picture);
    frame.setPen(Qt::gray);
    // A rectangle from 0,0 to 15,11 traces the outermost pixels of the 16 by 12 picture, giving
    // the swatch a grey border.
    frame.drawRect(0, 0, 15, 11);
    return QIcon(picture);
}

// Member nodes sort by compareUsers: reachable users first, then captions.
class MemberItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Sorting relies on kOnlineRole, so captionMember must have run on both nodes first.
    bool operator<(const QTreeWidgetItem& other) const override {
        return compareUsers(data(0, kOnlineRole).toBool(), text(0), other.data(0, kOnlineRole).toBool(),
                            other.text(0)) < 0;
    }
};

void captionMember(QTreeWidgetItem* node, const DirectoryUser& user) {
    node->setText(0, StatusWords::caption(user.displayName, user.status));
    node->setIcon(0, QIcon(statusPicture(user.details.gender, user.status, false)));
    // Stored for sorting and for the online count in refreshMembers.
    node->setData(0, kOnlineRole, user.online == 1);
}

}  // namespace

ConversationWindow::ConversationWindow(Conversations& conversations, QWidget* owner)
    : QWidget(owner, Qt::Window),
      m_conversations(conversations),
      m_texts(QStringLiteral(":/lang/ClientChatFrm.tsv")) {
    // The window is deleted after it closes, so closeEvent is the last point where others can
    // reach it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(QIcon(QStringLiteral(":/images/client.svg")));
    m_receive = new QTextEdit;
    m_receive->setReadOnly(true);
    m_receive->document()->setDefaultFont(QFont(shownFamily(kDefaultFont), kReadableSize));
    m_send = new QTextEdit;
    // Pasted text arrives as text: no markup, no pictures from elsewhere.
    m_send->setAcceptRichText(false);
    // The send box's key presses go through eventFilter first, which decides what Enter does.
    m_send->installEventFilter(this);
    connect(m_send, &QTextEdit::textChanged, this, &ConversationWindow::onSendTextChanged);
    m_sendButton = new QPushButton(m_texts(QStringLiteral("s_send")));
    // Stays disabled until onSendTextChanged sees text while signed in.
    m_sendButton->setEnabled(false);
    connect(m_sendButton, &QPushButton::clicked, this, &ConversationWindow::sendClicked);
    m_counter = new QLabel;

    m_splitter = new QSplitter(Qt::Horizontal);
    m_splitter->addWidget(buildMessageSide());
    m_sidePanel = buildSidePanel();
    m_splitter->addWidget(m_sidePanel);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setCollapsible(0, false);
    // Moving the divider can widen the side panel, so the window's minimum width is recomputed
    // after each move.
    connect(m_splitter, &QSplitter::splitterMoved, this, &ConversationWindow::keepMinimumWidth);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);
    resize(kWindowWidth, 420);

    m_attentionTimer = new QTimer(this);
    m_attentionTimer->setInterval(kNotifyMs);
    connect(m_attentionTimer, &QTimer::timeout, this, &ConversationWindow::attentionTick);
    // For the first kToolbarDelayMs the toolbar's buttons cannot be clicked.
    m_toolbar->setEnabled(false);
    QTimer::singleShot(kToolbarDelayMs, this, [this] { m_toolbar->setEnabled(true); });
    // Runs after the whole layout is built because it touches the send box, the counter and the
    // deliver-later note.
    setSignedIn(m_conversations.session().signedIn());
    // Gives the empty send box the chosen font, so the first typed characters already use it.
    applySendFont();
}

// The toolbar, the received messages, the font controls and the send box.
QWidget* ConversationWindow::buildMessageSide() {
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(4, 4, 4, 4);
    m_toolbar = buildToolbar();
    leftLayout->addWidget(m_toolbar);
    auto* boxes = new QSplitter(Qt::Vertical);
    boxes->addWidget(m_receive);
    auto* compose = new QWidget;
    auto* composeLayout = new QVBoxLayout(compose);
    composeLayout->setContentsMargins(0, 0, 0, 0);
    composeLayout->addWidget(buildFontBar());
    composeLayout->addWidget(m_send);
    // Shown only by showWhetherThePeerIsReachable.
    m_deliverLater = new QLabel(m_texts(QStringLiteral("s_deliverlater")));
    m_deliverLater->setObjectName(QStringLiteral("note"));
    m_deliverLater->setWordWrap(true);
    m_deliverLater->hide();
    composeLayout->addWidget(m_deliverLater);
    auto* sendRow = new QHBoxLayout;
    sendRow->addWidget(m_counter);
    sendRow->addStretch();
    sendRow->addWidget(m_sendButton);
    composeLayout->addLayout(sendRow);
    boxes->addWidget(compose);
    // The received view gets three parts of the height for every two of the compose area.
    boxes->setStretchFactor(0, 3);
    boxes->setStretchFactor(1, 2);
    leftLayout->addWidget(boxes);
    return left;
}

// On a narrow window the buttons that do not fit move to the menu at the row's end.
QWidget* ConversationWindow::buildToolbar() {
    auto* row = new OverflowToolRow;
    addToolButton(row, "s_invite", [this] { inviteClicked(); });
    addToolButton(row, "s_sendfile", [this] { sendFileClicked(); });
    addToolButton(row, "s_audio", [this] { audioClicked(); });
    addToolButton(row, "s_video", [this] { videoClicked(); });
    addToolButton(row, "s_capscreen", [this] { screenShotClicked(); });
    addToolButton(row, "s_history", [this] { historyTriggered(); });
    return row;
}

void ConversationWindow::addToolButton(OverflowToolRow* row, const char* key, std::function<void()> action) {
    auto* entry = new QAction(m_texts(QString::fromLatin1(key)), this);
    connect(entry, &QAction::triggered, this, std::move(action));
    // toolButton finds the row's button again by the same text key; showCallState uses this for
    // the call buttons.
    m_toolButtons.insert(QString::fromLatin1(key), row->addEntry(entry));
}

QToolButton* ConversationWindow::toolButton(const char* key) const {
    return m_toolButtons.value(QString::fromLatin1(key));
}

QWidget* ConversationWindow::buildFontBar() {
    auto* bar = new QWidget;
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    m_fontBox = new QComboBox;
    QStringList families = QFontDatabase::families();
    // The default family is put into the list when the desktop lacks it, so the box can still show
    // it; it is displayed through shownFamily.
    if (!families.contains(kDefaultFont)) families.prepend(kDefaultFont);
    m_fontBox->addItems(families);
    m_fontBox->setCurrentText(kDefaultFont);
    m_fontBox->setMaximumWidth(150);
    m_sizeBox = new QComboBox;
    // These are the only sizes offered for sending; received messages may carry other sizes.
    m_sizeBox->addItems({"8", "9", "10", "11", "12", "14", "16", "18", "20", "22"});
    m_colorBox = new QComboBox;
    m_colorBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const std::uint32_t value : kColors) {
        const QString name = ChatTexts::colourText(value);
        // The item's data holds the colour value itself; sendFont and sendFormat read it back from
        // there, not from the shown text.
        m_colorBox->addItem(swatch(value), name.mid(2), QVariant::fromValue(value));
    }
    layout->addWidget(m_fontBox);
    layout->addWidget(m_sizeBox);
    layout->addWidget(m_colorBox);
    // Each style button shows its letter in its own style, for example a bold "B", and re-applies
    // the send font when toggled.
    const auto styleButton = [this, layout](const char* key, const QString& letter, auto apply) {
        auto* button = new QToolButton;
        button->setText(letter);
        button->setToolTip(m_texts(QString::fromLatin1(key)));
        button->setCheckable(true);
        QFont look = button->font();
        apply(look);
        button->setFont(look);
        connect(button, &QToolButton::toggled, this, &ConversationWindow::applySendFont);
        layout->addWidget(button);
        return button;
    };
    m_boldButton = styleButton("s_bold", QStringLiteral("B"), [](QFont& font) { font.setBold(true); });
    m_italicButton = styleButton("s_italic", QStringLiteral("I"), [](QFont& font) { font.setItalic(true); });
    m_underlineButton =
        styleButton("s_underline", QStringLiteral("U"), [](QFont& font) { font.setUnderline(true); });
    auto* emoticonButton = new QToolButton;
    emoticonButton->setIcon(QIcon(RichTextCodec::emoticonResource(0)));
    emoticonButton->setToolTip(m_texts(QStringLiteral("s_face")));
    // Each click makes a new picker; a picked emoticon goes in at the send box's cursor and the
    // focus returns there.
    connect(emoticonButton, &QToolButton::clicked, this, [this, emoticonButton] {
        auto* picker = new EmoticonPicker(this);
        connect(picker, &EmoticonPicker::picked, this, [this](int index) {
            QTextCursor cursor = m_send->textCursor();
            RichTextCodec::insertPicture(cursor, index);
            m_send->setTextCursor(cursor);
            m_send->setFocus();
        });
        // The picker is asked for one picker-height above the button and then kept fully on the
        // button's screen.
        picker->move(placedOnScreen(emoticonButton->mapToGlobal(QPoint(0, -picker->sizeHint().height())),
                                    picker->sizeHint(), emoticonButton->screen()->availableGeometry()));
        picker->show();
    });
    layout->addWidget(emoticonButton);
    layout->addStretch();
    // Connected only now, after every control exists and the defaults are set, so setting the
    // defaults does not call applySendFont on a half-built bar.
    for (QComboBox* box : {m_fontBox, m_sizeBox, m_colorBox}) {
        connect(box, &QComboBox::currentIndexChanged, this, &ConversationWindow::applySendFont);
    }
    return bar;
}

QWidget* ConversationWindow::buildSidePanel() {
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 4, 4, 4);
    // Page order matters: setSidePanel refers to these pages by index 0 to 3.
    m_notebook = new QStackedWidget;
    m_notebook->addWidget(buildMembersPage());
    m_notebook->addWidget(buildInvitationPage());
    m_notebook->addWidget(buildVoicePage());
    m_notebook->addWidget(buildVideoPage());
    layout->addWidget(m_notebook);
    return panel;
}

QWidget* ConversationWindow::buildMembersPage() {
    auto* members = new QWidget;
    auto* membersLayout = new QVBoxLayout(members);
    membersLayout->setContentsMargins(0, 0, 0, 0);
    m_membersCaption = new QLabel;
    m_membersTree = new QTreeWidget;
    m_membersTree->setHeaderHidden(true);
    m_membersTree->setRootIsDecorated(false);
    m_membersTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_membersTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_membersTree, &QTreeWidget::customContextMenuRequested, this, &ConversationWindow::membersMenu);
    membersLayout->addWidget(m_membersCaption);
    membersLayout->addWidget(m_membersTree);
    return members;
}

QWidget* ConversationWindow::buildInvitationPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    m_invitationLabel = new QLabel;
    m_invitationLabel->setWordWrap(true);
    // Plain text, so markup in an invitation is shown as written.
    m_invitationLabel->setTextFormat(Qt::PlainText);
    m_acceptButton = new QPushButton(m_texts(QStringLiteral("s_accept")));
    m_declineButton = new QPushButton(m_texts(QStringLiteral("s_reject")));
    connect(m_acceptButton, &QPushButton::clicked, this, &ConversationWindow::acceptClicked);
    connect(m_declineButton, &QPushButton::clicked, this, &ConversationWindow::declineClicked);
    layout->addWidget(m_invitationLabel);
    layout->addWidget(m_acceptButton);
    layout->addWidget(m_declineButton);
    layout->addStretch();
    return page;
}

// Volumes 0..65535, as the call's devices take them.
QSlider* ConversationWindow::addVolumeSlider(QVBoxLayout* layout, Volume volume) {
    // Two sliders exist for each volume, one on the voice page and one on the video page;
    // showCallState sets them all from the call's current volumes.
    const bool microphone = volume == Volume::Microphone;
    layout->addWidget(new QLabel(m_texts(microphone ? QStringLiteral("s_microphone") : QStringLiteral("s_speakers"))));
    auto* bar = new QSlider(Qt::Horizontal);
    bar->setRange(0, 65535);
    // Sliders start at full volume until showCallState reads the real volumes.
    bar->setValue(65535);
    connect(bar, &QSlider::valueChanged, this, [this, microphone](int value) {
        microphone ? m_conversations.calls().setMicrophoneVolume(value) : m_conversations.calls().setSpeakerVolume(value);
    });
    layout->addWidget(bar);
    m_volumeSliders.emplace_back(bar, volume);
    return bar;
}

QWidget* ConversationWindow::buildVoicePage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    m_voiceLabel = new QLabel;
    m_voiceLabel->setWordWrap(true);
    layout->addWidget(m_voiceLabel);
    m_microphoneSlider = addVolumeSlider(layout, Volume::Microphone);
    m_speakerSlider = addVolumeSlider(layout, Volume::Speakers);
    m_hangUpButton = new QPushButton(m_texts(QStringLiteral("s_hangup")));
    connect(m_hangUpButton, &QPushButton::clicked, this, &ConversationWindow::hangUpClicked);
    layout->addWidget(m_hangUpButton);
    layout->addStretch();
    return page;
}

// The peer's picture above, this side's own small below it, then the volumes.
QWidget* ConversationWindow::buildVideoPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    m_videoLabel = new QLabel;
    m_videoLabel->setWordWrap(true);
    m_peerPicture = new VideoDisplay(QSize(VideoCall::kWidth, VideoCall::kHeight));
    // The own picture is half the call's size in each direction and does not grow with the page.
    m_ownPicture = new VideoDisplay(QSize(VideoCall::kWidth / 2, VideoCall::kHeight / 2), VideoDisplay::Size::Fixed);
    layout->addWidget(m_videoLabel);
    layout->addWidget(m_peerPicture);
    layout->addWidget(m_ownPicture, 0, Qt::AlignHCenter);
    addVolumeSlider(layout, Volume::Microphone);
    addVolumeSlider(layout, Volume::Speakers);
    m_videoHangUpButton = new QPushButton(m_texts(QStringLiteral("s_hangup")));
    connect(m_videoHangUpButton, &QPushButton::clicked, this, &ConversationWindow::hangUpClicked);
    layout->addWidget(m_videoHangUpButton);
    layout->addStretch();
    return page;
}

// A member's menu offers only the member's details.
void ConversationWindow::membersMenu(const QPoint& at) {
    // The point is in the tree's viewport coordinates; an empty spot opens no menu.
    QTreeWidgetItem* node = m_membersTree->itemAt(at);
    if (!node) return;
    m_membersTree->setCurrentItem(node);
    QMenu menu(this);
    const QString id = node->data(0, kUserIdRole).toString();
    menu.addAction(m_texts(QStringLiteral("s_userdetails")), this,
                   [this, id] { Q_EMIT m_conversations.userDetailsWanted(id); });
    menu.exec(m_membersTree->viewport()->mapToGlobal(at));
}

ConversationWindow::Kind ConversationWindow::kind() const {
    // A multi-user id wins over the broadcast flag.
    if (!m_multiChatId.isEmpty()) return Kind::MultiUser;
    return m_broadcast ? Kind::Broadcast : Kind::OneToOne;
}

void ConversationWindow::setPeer(const QString& id, const QString& name) {
    m_peerId = id;
    m_peerName = name;
}

void ConversationWindow::setMultiChatId(const QString& id) {
    m_multiChatId = id;
}

void ConversationWindow::setBroadcast() {
    m_broadcast = true;
    // A broadcast offers none of the toolbar's actions.
    m_toolbar->hide();
}

void ConversationWindow::setMembers(const QString& list) {
    m_membersTree->clear();
    m_members = ChatTexts::memberLines(list);
    // The own id comes first, so index 0 is always the own user and index 1 the first other
    // member.
    const QStringList working = QStringList{m_conversations.session().userId()} + m_members;
    const Kind shape = kind();
    QString caption = m_texts(shape == Kind::MultiUser   ? QStringLiteral("s_talk1")
                              : shape == Kind::Broadcast ? QStringLiteral("s_Broadcast")
                                                         : QStringLiteral("s_with"));
    // The index counts every id, including ones missing from the directory, which get no node but
    // still use up their place.
    for (qsizetype i = 0; i < working.size(); ++i) {
        const DirectoryUser* user = m_conversations.directory().find(working[i]);
        if (!user) continue;
        auto* node = new MemberItem(m_membersTree);
        node->setData(0, kUserIdRole, user->userLog);
        captionMember(node, *user);
        if (shape == Kind::MultiUser) {
            // Example: with the own user and three others A, B and C, the title is s_talk1
            // followed by "Me,A,B...": two names with commas, a third without, then "..." once a
            // fourth exists.
            if (i < 2) caption += user->displayName + QLatin1Char(',');
            if (i == 2) caption += user->displayName;
            if (i == 3) caption += QStringLiteral("...");
        } else if (shape == Kind::OneToOne && i == 1) {
            caption =
                m_texts(QStringLiteral("s_with")) + user->displayName + m_texts(QStringLiteral("s_talk"));
            m_peerName = user->displayName;
        }
    }
    setWindowTitle(caption);
    refreshMembers();
}

void ConversationWindow::refreshMembers() {
    int online = 0;
    for (int i = 0; i < m_membersTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = m_membersTree->topLevelItem(i);
        if (const DirectoryUser* user =
                m_conversations.directory().find(node->data(0, kUserIdRole).toString())) {
            captionMember(node, *user);
        }
        // Counts the stored flag, so a member no longer in the directory keeps its last known
        // state.
        if (node->data(0, kOnlineRole).toBool()) ++online;
    }
    m_membersTree->sortItems(0, Qt::AscendingOrder);
    fitMembers();
    showWhetherThePeerIsReachable();
    // Example: 2 of 3 members reachable gives s_cyry followed by "(2/3)".
    m_membersCaption->setText(QStringLiteral("%1(%2/%3)")
                                  .arg(m_texts(QStringLiteral("s_cyry")))
                                  .arg(online)
                                  .arg(m_membersTree->topLevelItemCount()));
}

// Captions such as "bob(Busy)" are shown whole.
void ConversationWindow::fitMembers() {
    const QFontMetrics metrics(m_membersTree->font());
    // The caption above the list counts too, so the list is never narrower than it.
    int widest = metrics.horizontalAdvance(m_membersCaption->text());
    for (int i = 0; i < m_membersTree->topLevelItemCount(); ++i) {
        widest = std::max(widest, metrics.horizontalAdvance(m_membersTree->topLevelItem(i)->text(0)) +
                                      m_membersTree->iconSize().width() + kMemberPadding);
    }
    m_membersTree->setMinimumWidth(widest);
}

// A message to a signed-out peer waits on the server: the window says so before it is sent.
void ConversationWindow::showWhetherThePeerIsReachable() {
    const DirectoryUser* peer = m_conversations.directory().find(m_peerId);
    // Only a one-to-one talk, while signed in, with a peer known to the directory and not online,
    // shows the note.
    const bool waits = kind() == Kind::OneToOne && m_signedIn && peer && peer->online != 1;
    m_deliverLater->setVisible(waits);
}

// What this side shows; sendFont is the same choice as sent on the wire, keeping the chosen size
// even when it is shown larger.
QTextCharFormat ConversationWindow::sendFormat() const {
    const QColor color = fromColorValue(m_colorBox->currentData().value<std::uint32_t>());
    return textFormat(m_fontBox->currentText(), m_sizeBox->currentText().toInt(), color,
                      m_boldButton->isChecked(), m_italicButton->isChecked(), m_underlineButton->isChecked());
}

ChatFont ConversationWindow::sendFont() const {
    ChatFont font;
    font.colour = ChatTexts::colourText(m_colorBox->currentData().value<std::uint32_t>());
    font.name = m_fontBox->currentText();
    font.size = m_sizeBox->currentText().toInt();
    font.bold = m_boldButton->isChecked();
    font.italic = m_italicButton->isChecked();
    font.underline = m_underlineButton->isChecked();
    return font;
}

// The font belongs to the whole message: everything in the send box takes it.
void ConversationWindow::applySendFont() {
    const QTextCharFormat format = sendFormat();
    QTextCursor all(m_send->document());
    all.select(QTextCursor::Document);
    // Merging into the whole document restyles existing text; setting the current format makes
    // further typing use it too.
    all.mergeCharFormat(format);
    m_send->mergeCurrentCharFormat(format);
}

// Characters in the send box; an emoticon counts as one.
qsizetype ConversationWindow::sendLength() const {
    // The document's character count includes the final paragraph separator, hence the minus one;
    // an empty box gives 0.
    return m_send->document()->characterCount() - 1;
}

void ConversationWindow::onSendTextChanged() {
    const qsizetype length = sendLength();
    // Text over the limit keeps the button enabled; sendClicked then refuses and says why.
    m_sendButton->setEnabled(m_signedIn && length > 0);
    m_counter->setText(QStringLiteral("%1/%2").arg(length).arg(ChatTexts::kMaxSendLength));
    // Over the limit the counter turns bold red, and it returns to normal once the text is short
    // enough.
    m_counter->setStyleSheet(
        length > ChatTexts::kMaxSendLength ? QStringLiteral("color: red; font-weight: bold") : QString());
}

void ConversationWindow::showText(const QString& text, const QTextCharFormat& font) {
    RichTextCodec::showText(*m_receive->document(), text, font);
    // Every new text scrolls the view to its end.
    m_receive->verticalScrollBar()->setValue(m_receive->verticalScrollBar()->maximum());
}

void ConversationWindow::showHeader(const QString& text, bool own) {
    showText(text, headerFormat(own ? kOwnHeader : kOtherHeader));
}

void ConversationWindow::showNotice(const QString& text) {
    showHeader(QStringLiteral(" /p60 ") + text);
}

void ConversationWindow::showUnsent(const QString& plainText) {
    showNotice(m_texts(QStringLiteral("s_notlog")) + QStringLiteral("\r\n") + plainText);
}

void ConversationWindow::showIncoming(const QString& senderName, const QDateTime& sendTime, bool offline,
                                      const ChatFont& font, const QString& text) {
    if (offline) {
        showHeader(senderName + QLatin1Char(' ') + ChatTexts::offlineHeaderTime(sendTime) + QLatin1Char('(') +
                   m_texts(QStringLiteral("s_offlinemsg")) + QLatin1Char(')'));
        // Offline messages are shown in the default font at size 8 (shown at 10) in black,
        // whatever font the sender chose.
        showText(text, textFormat(kDefaultFont, kStoredSize, Qt::black, false, false, false));
    } else {
        showHeader(senderName + QLatin1Char(' ') + ChatTexts::headerTime(sendTime));
        showText(text, receivedFormat(font));
    }
    // Every incoming message, offline ones included, starts the taskbar flash and sound until the
    // window is in front.
    startAttention();
}

void ConversationWindow::sendClicked() {
    if (m_send->document()->isEmpty()) return;
    ClientSession& session = m_conversations.session();
    // While signed out the text is shown as not sent and the box is cleared.
    if (!session.signedIn()) {
        showUnsent(RichTextCodec::encodeOutgoing(*m_send->document()));
        m_send->clear();
        return;
    }
    const qsizetype length = sendLength();
    // Too long: the prompt shows the length and the limit, and the text stays in the box to be
    // shortened.
    if (length > ChatTexts::kMaxSendLength) {
        m_conversations.prompter().information(
            this, m_texts(QStringLiteral("s_toolong")).arg(length).arg(ChatTexts::kMaxSendLength));
        return;
    }
    const QString plainText = RichTextCodec::encodeOutgoing(*m_send->document());
    const QDateTime now = QDateTime::currentDateTime();
    // A failed send shows the text as not sent but keeps it in the box.
    if (!sendToServer({sendFont(), plainText, now})) return showUnsent(plainText);
    showHeader(session.userName() + QLatin1Char(' ') + ChatTexts::headerTime(now), true);
    showText(plainText, sendFormat());
    recordSent(plainText, now);
    m_send->clear();
    // Clearing the box drops its character format, so the chosen font is applied again.
    applySendFont();
    if (kind() == Kind::OneToOne) m_conversations.touchRecentContact(m_peerId);
}

// One "multchat" for a multi-user conversation, one "chat" per addressee otherwise.
bool ConversationWindow::sendToServer(const OutgoingChat& chat) {
    ClientSession& session = m_conversations.session();
    if (kind() == Kind::MultiUser) return session.sendMultChat(chat, m_multiChatId, m_members);
    if (kind() == Kind::OneToOne) return session.sendChat(chat, m_peerId, m_peerName);
    bool sent = true;
    for (const QString& member : m_members) {
        const DirectoryUser* user = m_conversations.directory().find(member);
        // The send comes before && so every member is tried even after one has failed; the result
        // is false if any send failed. A member missing from the directory is addressed by its id
        // as name.
        sent = session.sendChat(chat, member, user ? user->displayName : member) && sent;
    }
    return sent;
}

// Broadcasts are not kept.
void ConversationWindow::recordSent(const QString& plainText, const QDateTime& now) {
    ClientSession& session = m_conversations.session();
    // Both histories get the time in the wire's format.
    const QString sendTime = ChatTexts::wireTime(now);
    if (kind() == Kind::MultiUser) {
        m_conversations.history().recordMultiMessage(session.userId(), session.userName(), m_members,
                                                     plainText, session.userId(), session.userName(),
                                                     sendTime, false);
    } else if (kind() == Kind::OneToOne) {
        m_conversations.history().recordMessage(
            {0, session.userId(), session.userName(), m_peerId, m_peerName, plainText, sendTime, false},
            session.userId());
    }
}

void ConversationWindow::inviteClicked() {
    ClientSession& session = m_conversations.session();
    // Signed out, the button does nothing; without the Invite right the user is told so.
    if (!session.signedIn()) return;
    if (!session.hasRight(Right::Invite)) {
        m_conversations.prompter().information(this, m_texts(QStringLiteral("s_noright")));
        return;
    }
    SelectUsersDialog dialog(this, m_conversations.directory(), session.userId(), m_members);
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList chosen = dialog.checkedUsers();
    if (chosen.isEmpty()) return;
    const QStringList list = m_members + chosen;
    // Adding anyone turns a talk without a multi-user id into a multi-user conversation: it gets a
    // new id and the peer is cleared, so kind() becomes MultiUser.
    if (list.size() > 1 && m_multiChatId.isEmpty()) {
        m_multiChatId = ClientSession::newConversationId();
        setPeer(QString(), QString());
    }
    setMembers(ChatTexts::memberListText(list));
}

void ConversationWindow::historyTriggered() {
    // Only a one-to-one talk opens the history at its peer.
    m_conversations.showHistory(kind() == Kind::OneToOne ? std::optional<QString>(m_peerId) : std::nullopt);
}

void ConversationWindow::sendFileClicked() {
    if (!m_conversations.session().hasRight(Right::SendFile)) {
        return m_conversations.prompter().information(this, m_texts(QStringLiteral("s_noright")));
    }
    Q_EMIT m_conversations.sendFileWanted(otherMembers());
}

QStringList ConversationWindow::otherMembers() const {
    // The peer for a one-to-one talk, otherwise every member.
    return kind() == Kind::OneToOne ? QStringList{m_peerId} : m_members;
}

void ConversationWindow::screenShotClicked() {
    if (!m_conversations.session().hasRight(Right::ScreenShot)) {
        return m_conversations.prompter().information(this, m_texts(QStringLiteral("s_noright")));
    }
    auto* grabber = new ScreenGrabber(this);
    // The grab is asynchronous; the grabber is released from inside its own callback with
    // deleteLater, not deleted at once.
    grabber->grab([this, grabber](const QImage& desktop) {
        grabber->deleteLater();
        sendScreenShot(desktop);
    });
}

// The picture goes straight from the capture to a JPEG file; the clipboard is left alone.
void ConversationWindow::sendScreenShot(const QImage& desktop) {
    const TranslationTable texts(QStringLiteral(":/lang/ClientCapScreenFrm.tsv"));
    // A null picture means the desktop could not be captured, and the user is told so.
    if (desktop.isNull()) return m_conversations.prompter().information(this, texts(QStringLiteral("s_nocapture")));
    ScreenCaptureWindow capture(desktop, m_conversations.prompter(), this);
    capture.showOverDesktop();
    if (capture.exec() != QDialog::Accepted) return;
    // A fresh UUID in the name keeps each capture in its own file in the temporary directory.
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("Report%1.jpg").arg(QUuid::createUuid().toString(QUuid::Id128)));
    if (!ScreenShotFile::writeJpeg(capture.selection(), path)) {
        return m_conversations.prompter().error(this, texts(QStringLiteral("s_nosave")));
    }
    // The window only announces the file; whatever receives screenShotTaken offers it to the other
    // members under the given name.
    Q_EMIT m_conversations.screenShotTaken(
        otherMembers(), path,
        ScreenShotFile::offeredName(m_conversations.session().userId(), QDateTime::currentDateTime()));
}

void ConversationWindow::setSignedIn(bool signedIn) {
    // std::exchange returns the old state, so the notice below appears only on a change from
    // signed in to signed out.
    const bool wasSignedIn = std::exchange(m_signedIn, signedIn);
    // Signed out, the box stays visible but cannot be edited.
    m_send->setReadOnly(!signedIn);
    onSendTextChanged();
    showWhetherThePeerIsReachable();
    if (wasSignedIn && !signedIn) showNotice(m_texts(QStringLiteral("s_notlog1")));
}

void ConversationWindow::setSidePanel(const QString& mode) {
    // Each mode gives a page index and a window width; an unknown mode changes nothing.
    static const QMap<QString, std::pair<int, int>> pages = {{QStringLiteral("memberlist"), {0, kWindowWidth}},
                                                             {QStringLiteral("invite"), {1, kWindowWidth}},
                                                             {QStringLiteral("audio"), {2, kCallWindowWidth}},
                                                             {QStringLiteral("video"), {3, kCallWindowWidth}}};
    const auto page = pages.find(mode);
    if (page == pages.end()) return;
    m_sideMode = mode;
    m_notebook->setCurrentIndex(page->first);
    // The message side keeps at least kLeftMinimum. Example: 540 wide with a side panel of width W
    // gives max(540 - W, 380) to the left.
    m_splitter->setSizes({qMax(width() - kSidePanelWidth, kLeftMinimum), kSidePanelWidth});
    // A maximized window keeps its size; otherwise it takes the mode's width.
    if (!isMaximized()) resize(page->second, height());
    keepMinimumWidth();
}

int ConversationWindow::sidePage() const { return m_notebook->currentIndex(); }

void ConversationWindow::audioClicked() { callClicked(CallMedia::Voice); }

void ConversationWindow::videoClicked() { callClicked(CallMedia::Video); }

void ConversationWindow::callClicked(CallMedia media) {
    if (kind() != Kind::OneToOne) {
        m_conversations.prompter().information(this, m_texts(QStringLiteral("s_one")));
        return;
    }
    // Video needs the Video right and voice the Voice right; the call layer can still refuse
    // below.
    if (!m_conversations.session().hasRight(media == CallMedia::Video ? Right::Video : Right::Voice)) {
        m_conversations.prompter().information(this, m_texts(QStringLiteral("s_noright")));
        return;
    }
    // When readyToCall declines, it has already dealt with the user, so this returns quietly.
    if (!m_conversations.readyToCall(media, this)) return;
    switch (m_conversations.calls().startCall(m_peerId, m_peerName, media)) {
        case CallControl::StartResult::NoRight:
            m_conversations.prompter().information(this, m_texts(QStringLiteral("s_noright")));
            return;
        case CallControl::StartResult::Busy:
            showNotice(m_texts(QStringLiteral("s_closeav")));
            return;
        case CallControl::StartResult::NoUdp:
            showNotice(m_texts(QStringLiteral("s_udpfail")));
            return;
        case CallControl::StartResult::Started:
            return;
    }
}

void ConversationWindow::acceptClicked() {
    // applyTuning runs before accept, so the call starts with it in place; a refused accept is
    // shown as a notice.
    m_conversations.applyTuning();
    if (!m_conversations.calls().accept(m_peerId)) showNotice(m_texts(QStringLiteral("s_closeav")));
}

void ConversationWindow::declineClicked() { m_conversations.calls().decline(m_peerId); }

void ConversationWindow::hangUpClicked() { m_conversations.calls().hangUp(m_peerId); }

void ConversationWindow::showInvitation(const QString& text) {
    m_invitationLabel->setText(text);
    showCallState(CallState::Invited);  // a window opened by the invitation missed its change
}

void ConversationWindow::showCallState(CallState state) {
    // The media chooses between the voice and the video page and their labels.
    const bool video = m_conversations.calls().media(m_peerId) == CallMedia::Video;
    const QString mediaPage = video ? QStringLiteral("video") : QStringLiteral("audio");
    QLabel* mediaLabel = video ? m_videoLabel : m_voiceLabel;
    // One call per window: its buttons wait until this one ends.
    // The action, not the button: the entries of the » menu are the same actions.
    for (const char* button : {"s_audio", "s_video"})
        toolButton(button)->defaultAction()->setEnabled(state == CallState::Idle);
    // Signals are blocked so that setting the sliders to the call's volumes does not send those
    // volumes back to the call.
    for (const auto& [bar, volume] : m_volumeSliders) {
        const QSignalBlocker quiet(bar);
        bar->setValue(volume == Volume::Microphone ? m_conversations.calls().microphoneVolume()
                                                   : m_conversations.calls().speakerVolume());
    }
    switch (state) {
        case CallState::Idle:
            // Pictures are cleared so a later call does not start on the last frame.
            m_peerPicture->clear();
            m_ownPicture->clear();
            return setSidePanel(QStringLiteral("memberlist"));
        case CallState::Invited:
            m_acceptButton->setEnabled(true);
            return setSidePanel(QStringLiteral("invite"));
        case CallState::Accepted:
            // Accept cannot be pressed twice while the other side answers; the invitation page
            // stays up.
            m_acceptButton->setEnabled(false);  // answered; waiting for the other side
            return setSidePanel(QStringLiteral("invite"));
        case CallState::Inviting:
            mediaLabel->setText(m_texts(QStringLiteral("s_calling")));
            return setSidePanel(mediaPage);
        case CallState::Active:
            mediaLabel->setText(m_texts(video ? QStringLiteral("s_videotalk") : QStringLiteral("s_voicetalk")));
            return setSidePanel(mediaPage);
    }
}

void ConversationWindow::showPeerPicture(const QImage& picture) { m_peerPicture->showPicture(picture); }

void ConversationWindow::showOwnPicture(const QImage& picture) { m_ownPicture->showPicture(picture); }

void ConversationWindow::keepMinimumWidth() {
    // Keeps the message side at least kLeftMinimum wide next to the side panel's current width.
    setMinimumWidth(m_sidePanel->width() + kLeftMinimum);
}

void ConversationWindow::startAttention() {
    // Starting at kNotifyTicks makes the first tick alert at once.
    m_notifyTag = kNotifyTicks;
    m_attentionTimer->start();
}

// Until the window is in front: the taskbar entry flashes and a sound plays every five seconds.
void ConversationWindow::attentionTick() {
    // Once the window is active the attention stops and the counter is reset, so the next message
    // alerts at once again.
    if (isActiveWindow()) {
        m_attentionTimer->stop();
        m_notifyTag = kNotifyTicks;
        return;
    }
    // Between alerts the tick only counts: after an alert the counter restarts at 0, so each alert
    // comes kNotifyTicks + 1 ticks of kNotifyMs after the one before.
    if (m_notifyTag < kNotifyTicks) {
        ++m_notifyTag;
        return;
    }
    QApplication::alert(this);
    m_conversations.sounds().play(QStringLiteral("Sent.wav"));
    m_notifyTag = 0;
}

bool ConversationWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_send || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Keys other than Return and Enter go on to the send box unchanged.
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    ClientSession& session = m_conversations.session();
    const bool enterSends = session.store().flag(Setting::kEnterSend, session.userId());
    // The keypad's Enter carries the keypad modifier, so it is ignored here; ctrlOnly holds only
    // when Control is the single modifier.
    const bool ctrlOnly = (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
    // Sending happens when the setting and the key disagree: with "Enter sends" set, plain Enter
    // sends and Ctrl+Enter starts a new line; without it, Ctrl+Enter sends and plain Enter starts
    // a new line.
    if (enterSends != ctrlOnly) {
        if (m_sendButton->isEnabled()) sendClicked();
    } else if (!m_send->isReadOnly()) {
        m_send->textCursor().insertBlock();
    }
    // Enter is always consumed, so the send box never adds a line of its own.
    return true;
}

void ConversationWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Re-applied on showing, together with the side panel's mode, so the first shown size and font
    // match the current state.
    applySendFont();
    setSidePanel(m_sideMode);
}

void ConversationWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Bringing the window to the front puts the cursor in the send box.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) m_send->setFocus();
}

void ConversationWindow::closeEvent(QCloseEvent* event) {
    // Listeners get the window while it still exists; WA_DeleteOnClose deletes it afterwards.
    Q_EMIT closing(this);
    event->accept();
}

}  // namespace kro::client
