/*
 * Runs one file transfer per window: it either sends a file to one or more users or receives one
 * offered file. The static sending, sendingScreenShot and receiving functions create, fill and
 * show the window, and it deletes itself on close. OK goes through connectFtp; a send then uploads
 * directly, while a receive first queries the size, and onSizeKnown chooses a fresh or resumed
 * download into a partial file next to the target. FileTransfer signals drive the gauge and texts
 * and end in finish or resetToReady. A static set of targets in use and an owner file beside each
 * partial file keep two windows, or two stored files, from sharing one partial file.
 */
#include "client/windows/TransferWindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

#include "client/core/ClientSession.h"
#include "client/core/LocalStore.h"
#include "client/core/ReceivedFileName.h"
#include "client/core/TransferProgress.h"
#include "client/windows/OptionsDialog.h"
#include "ui/Prompter.h"

namespace kro::client {
namespace {

// An offer received with automatic receiving starts after this pause.
constexpr int kAutoStartMs = 1000;
// The announced limit counts megabytes as 10^6 bytes.
constexpr qint64 kBytesPerLimitMb = 1000000;
// Bounds the "name (n)" candidates that freeTarget tries.
constexpr int kMaxNameTries = 1000;


}  // namespace

TransferWindow::TransferWindow(ClientSession& session, Prompter& prompter, Page page, QWidget* owner)
    : QWidget(owner, Qt::Window),
      m_session(session),
      m_prompter(prompter),
      m_page(page),
      m_texts(QStringLiteral(":/lang/ClientTransferFrm.tsv")) {
    // finish and cancelClicked end with close(), which deletes the window and so runs the
    // destructor.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(QIcon(QStringLiteral(":/images/client.svg")));
    m_pages = new QStackedWidget;
    // Only one page is built, so the other page's widgets are never created; resetToReady tests
    // m_target and m_file before using them.
    m_pages->addWidget(page == Page::Receive ? buildReceivePage() : buildSendPage());
    m_gauge = new QProgressBar;
    m_gauge->hide();
    m_speed = new QLabel;
    m_timeLeft = new QLabel;
    m_ok = new QPushButton(texts("s_ok"));
    m_cancel = new QPushButton(texts("s_cancel"));
    connect(m_ok, &QPushButton::clicked, this, &TransferWindow::okClicked);
    connect(m_cancel, &QPushButton::clicked, this, &TransferWindow::cancelClicked);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* status = new QHBoxLayout;
    status->addWidget(m_speed, 1);
    status->addWidget(m_timeLeft);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addLayout(buttons);
    layout->addWidget(m_gauge);
    layout->addLayout(status);
    resize(420, 300);

    connect(&m_transfer, &FileTransfer::sizeKnown, this, &TransferWindow::onSizeKnown);
    connect(&m_transfer, &FileTransfer::progressed, this, &TransferWindow::onProgressed);
    connect(&m_transfer, &FileTransfer::finished, this, &TransferWindow::onFinished);
    connect(&m_transfer, &FileTransfer::failed, this, &TransferWindow::onFailed);
    // A cancelled transfer closes the window without a message.
    connect(&m_transfer, &FileTransfer::cancelled, this, &TransferWindow::close);
}

QWidget* TransferWindow::buildReceivePage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    // Names from another user are shown as they are, never as markup.
    m_fromOrTo = new QLabel;
    m_fromOrTo->setTextFormat(Qt::PlainText);
    m_offeredName = new QLabel;
    m_offeredName->setTextFormat(Qt::PlainText);
    m_note = new QTextEdit;
    m_note->setReadOnly(true);
    m_target = new QLineEdit;
    auto* saveAs = new QPushButton(texts("s_saveas"));
    // Save As proposes the offered file name in the user's receive folder.
    connect(saveAs, &QPushButton::clicked, this, [this] {
        const QString folder = receiveFolder(m_session.store(), m_session.userId());
        const QString chosen = QFileDialog::getSaveFileName(
            this, texts("s_savefile"), ReceivedFileName::targetIn(folder, m_offer.fileName, texts("s_receivedfile")));
        if (!chosen.isEmpty()) m_target->setText(chosen);
    });
    auto* targetRow = new QHBoxLayout;
    targetRow->addWidget(m_target);
    targetRow->addWidget(saveAs);
    form->addRow(texts("s_from"), m_fromOrTo);
    form->addRow(texts("s_filename"), m_offeredName);
    form->addRow(texts("s_note"), m_note);
    form->addRow(texts("s_target"), targetRow);
    return page;
}

QWidget* TransferWindow::buildSendPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    m_fromOrTo = new QLabel;
    m_fromOrTo->setTextFormat(Qt::PlainText);
    m_fromOrTo->setWordWrap(true);
    m_file = new QLineEdit;
    m_note = new QTextEdit;
    auto* select = new QPushButton(texts("s_selectfile"));
    connect(select, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getOpenFileName(this, texts("s_openfile"));
        if (!chosen.isEmpty()) m_file->setText(chosen);
    });
    m_fileRow = new QWidget;
    auto* fileRow = new QHBoxLayout(m_fileRow);
    fileRow->setContentsMargins(0, 0, 0, 0);
    fileRow->addWidget(m_file);
    fileRow->addWidget(select);
    form->addRow(texts("s_to"), m_fromOrTo);
    form->addRow(texts("s_filename"), m_fileRow);
    form->addRow(texts("s_note"), m_note);
    return page;
}

TransferWindow* TransferWindow::sending(ClientSession& session, Prompter& prompter, const QStringList& ids,
                                        const QStringList& names, QWidget* owner) {
    auto* window = new TransferWindow(session, prompter, Page::Send, owner);
    window->m_ids = ids;
    window->m_names = names;
    window->setWindowTitle(window->texts("s_sendcaption"));
    QStringList shown;
    // Each id is shown by its matching name, or by the id itself where the name is empty or
    // missing; value(i) returns an empty string past the end of names.
    for (qsizetype i = 0; i < ids.size(); ++i) shown << (names.value(i).isEmpty() ? ids[i] : names[i]);
    window->m_fromOrTo->setText(shown.join(QLatin1Char(',')));
    window->show();
    return window;
}

TransferWindow* TransferWindow::sendingScreenShot(ClientSession& session, Prompter& prompter, const QStringList& ids,
                                                  const QStringList& names, const QString& jpegPath,
                                                  const QString& offeredName, QWidget* owner) {
    TransferWindow* window = sending(session, prompter, ids, names, owner);
    window->m_file->setText(jpegPath);
    // The temporary path is hidden, and sendNotices offers m_screenShotName instead of the file's
    // own name.
    window->m_fileRow->hide();
    window->m_screenShotName = offeredName;
    // The destructor deletes this file when the window goes.
    window->m_temporaryFile = jpegPath;
    return window;
}

TransferWindow::~TransferWindow() {
    // The target is freed for other windows and a running transfer is stopped; the screenshot
    // file, if any, is removed.
    releaseTarget();
    m_transfer.cancel();
    if (!m_temporaryFile.isEmpty()) QFile::remove(m_temporaryFile);
}

TransferWindow* TransferWindow::receiving(ClientSession& session, Prompter& prompter, const FileOffer& offer,
                                          QWidget* owner) {
    auto* window = new TransferWindow(session, prompter, Page::Receive, owner);
    window->m_offer = offer;
    // The stored name, not the offered file name, is what the size query and the download fetch.
    window->m_storedName = offer.storedName;
    window->setWindowTitle(window->texts("s_recFile"));
    window->m_fromOrTo->setText(offer.senderName);
    window->m_offeredName->setText(ReceivedFileName::safeName(offer.fileName));
    window->m_note->setPlainText(offer.note);
    window->show();
    QApplication::alert(window);
    LocalStore& store = session.store();
    // With automatic receiving, a target is picked and reserved at once, and the download starts
    // without a click when no file lies there.
    if (store.flag(Setting::kAutoRecFile, session.userId())) {
        const QString folder = receiveFolder(store, session.userId());
        const QString target =
            freeTarget(ReceivedFileName::targetIn(folder, offer.fileName, window->texts("s_receivedfile")), offer.storedName);
        window->m_target->setText(target);
        // Reserving now makes a second offer arriving within the pause pick another name.
        window->reserveTarget(target);
        // An existing file is never replaced without a question: the user presses OK.
        if (!QFileInfo::exists(target)) QTimer::singleShot(kAutoStartMs, window, &TransferWindow::startAutomatically);
    }
    return window;
}

// The targets that open windows are receiving into, so that two never write one partial file.
QSet<QString>& TransferWindow::targetsInUse() {
    // Function-level static, shared by every window of the process.
    static QSet<QString> inUse;
    return inUse;
}

// The stored file that the partial file of a target was fetched from is the one named.
bool TransferWindow::partialCameFrom(const QString& target, const QString& storedName) {
    // The owner file holds the stored name as UTF-8; a missing or unreadable owner file yields
    // false.
    QFile owner(ReceivedFileName::ownerOf(target));
    return owner.open(QIODevice::ReadOnly) && QString::fromUtf8(owner.readAll()) == storedName;
}

void TransferWindow::reserveTarget(const QString& target) {
    // Releasing first means a window holds at most one target.
    releaseTarget();
    m_activeTarget = target;
    targetsInUse().insert(target);
}

void TransferWindow::releaseTarget() {
    // exchange empties m_activeTarget and hands the old value to remove().
    if (!m_activeTarget.isEmpty()) targetsInUse().remove(std::exchange(m_activeTarget, QString()));
}

// The wanted target, or "name (2).ext" and so on when another window receives into it or a
// partial file of another stored file lies there.
QString TransferWindow::freeTarget(const QString& wanted, const QString& storedName) {
    const QFileInfo info(wanted);
    // completeSuffix and baseName split at the first dot: "report.tar.gz" gives "report" and
    // ".tar.gz", so the second candidate is "report (2).tar.gz".
    const QString suffix = info.completeSuffix().isEmpty() ? QString() : QLatin1Char('.') + info.completeSuffix();
    QString candidate = wanted;
    // Checks the wanted name, then "(2)" up to "(998)". If all of them are taken, "(999)" is
    // returned without a check.
    for (int n = 2; n < kMaxNameTries; ++n) {
        const bool foreignPartial =
            QFileInfo::exists(ReceivedFileName::partialOf(candidate)) && !partialCameFrom(candidate, storedName);
        if (!targetsInUse().contains(candidate) && !foreignPartial) return candidate;
        candidate = QDir(info.path()).filePath(QStringLiteral("%1 (%2)%3").arg(info.baseName()).arg(n).arg(suffix));
    }
    return candidate;
}

void TransferWindow::startAutomatically() {
    // m_automatic makes onSizeKnown resume without asking.
    m_automatic = true;
    okClicked();
}

std::optional<FtpAccess> TransferWindow::connectFtp() {
    const auto access = m_session.ftpAccess();
    if (!access) m_prompter.information(this, texts("s_noserver"));
    return access;
}

void TransferWindow::okClicked() {
    // Pressing OK again while a transfer runs does nothing.
    if (m_transfer.running()) return;
    const auto access = connectFtp();
    if (!access) return;
    // The access is kept for the size query or the upload that follows.
    m_access = *access;
    m_speed->setText(texts("s_wait"));
    if (m_page == Page::Send) return startUpload();
    if (m_target->text().trimmed().isEmpty()) {
        const QString folder = receiveFolder(m_session.store(), m_session.userId());
        m_target->setText(QFileDialog::getSaveFileName(
            this, texts("s_savefile"), ReceivedFileName::targetIn(folder, m_offer.fileName, texts("s_receivedfile"))));
        // Cancelling the save dialog puts the window back to ready.
        if (m_target->text().isEmpty()) return resetToReady();
    }
    // Tells onFailed that a failure came from the size query, which it reports as a stored file
    // not found.
    m_sizing = true;
    m_transfer.querySize(m_access, m_storedName);
}

void TransferWindow::startUpload() {
    if (m_file->text().trimmed().isEmpty()) m_file->setText(QFileDialog::getOpenFileName(this, texts("s_openfile")));
    const QFileInfo file(m_file->text().trimmed());
    if (!file.isFile()) return resetToReady();
    const int limitMb = m_session.announced().fileLimitMb;
    // With a limit of 10, files over 10,000,000 bytes are refused; a limit of 0 or less means no
    // limit.
    if (limitMb > 0 && file.size() > qint64(limitMb) * kBytesPerLimitMb) {
        m_prompter.information(this, texts("s_size0") + QString::number(limitMb) + QStringLiteral("MB ") + texts("s_size1"));
        return resetToReady();
    }
    // A fresh uppercase UUID becomes the stored name, and every notice names this one file.
    m_storedName = QUuid::createUuid().toString().toUpper();
    m_activeFile = file.absoluteFilePath();
    // The path cannot change while the upload runs.
    m_file->setReadOnly(true);
    m_total = file.size();
    // Uploads always start from the beginning.
    m_resumeOffset = 0;
    m_started.start();
    // The gauge counts in tenths of a percent.
    m_gauge->setRange(0, 1000);
    m_gauge->setValue(0);
    m_gauge->show();
    m_transfer.upload(m_access, file.absoluteFilePath(), m_storedName);
}

// The stored file is there: choose between a fresh download and a resume, then fetch it. An
// existing target stays until the new file is whole.
void TransferWindow::onSizeKnown(qint64 size) {
    m_sizing = false;
    // The flag is read once and cleared, so the next OK asks again.
    const bool automatic = std::exchange(m_automatic, false);
    const QString target = m_target->text().trimmed();
    // Another window holds that target; the box may have been edited since this window reserved
    // its own.
    if (target != m_activeTarget && targetsInUse().contains(target)) {
        m_prompter.information(this, texts("s_inuse"));
        return resetToReady();
    }
    // An existing target is replaced only when the user says yes.
    if (QFileInfo::exists(target) && !m_prompter.question(this, texts("s_cz"))) return resetToReady();
    const QString partial = ReceivedFileName::partialOf(target);
    // Bytes of another stored file are never continued.
    const qint64 held = QFileInfo::exists(partial) && partialCameFrom(target, m_storedName) ? QFileInfo(partial).size() : 0;
    // A partial file larger than the stored file is not resumed.
    bool resume = held > 0 && held <= size;
    if (resume && !automatic) {
        // Yes resumes, No starts over and Cancel stops; an automatic start resumes without asking.
        const Prompter::Answer answer = m_prompter.choice(this, texts("s_ddxc"));
        if (answer == Prompter::Answer::Cancel) return resetToReady();
        resume = answer == Prompter::Answer::Yes;
    }
    m_resumeOffset = resume ? held : 0;
    QFile owner(ReceivedFileName::ownerOf(target));
    // Marks the partial file with its stored name before any byte arrives, so that partialCameFrom
    // can recognise it later.
    if (owner.open(QIODevice::WriteOnly | QIODevice::Truncate)) owner.write(m_storedName.toUtf8());
    owner.close();
    reserveTarget(target);
    m_target->setReadOnly(true);
    m_total = size;
    m_started.start();
    m_gauge->setRange(0, 1000);
    // Starts where the resume starts: holding 300 of 1200 bytes shows 250.
    m_gauge->setValue(size > 0 ? int(m_resumeOffset * 1000 / size) : 0);
    m_gauge->show();
    m_transfer.download(m_access, m_storedName, partial, m_resumeOffset, size);
}

void TransferWindow::onProgressed(qint64 bytes) {
    // The signal counts only bytes of this run, so the resumed part is added back for the gauge.
    const qint64 done = m_resumeOffset + bytes;
    // Clamped so that the gauge never passes its maximum.
    if (m_total > 0) m_gauge->setValue(int(std::min<qint64>(done, m_total) * 1000 / m_total));
    // The speed uses this run's bytes and time only, so a resumed part does not inflate it.
    const auto speed = TransferProgress::speedKbPerSecond(bytes, m_started.elapsed());
    // Without a positive speed, the speed and time texts keep their previous values.
    if (!speed || !(*speed > 0)) return;
    const char* label = m_page == Page::Receive ? "s_downspeed" : "s_upspeed";
    m_speed->setText(texts(label) + QString::number(*speed, 'f', 2) + QStringLiteral(" KB/s"));
    if (const auto left = TransferProgress::secondsLeft(m_total - done, *speed)) {
        m_timeLeft->setText(texts("s_lefttime") + TransferProgress::clockText(*left));
    }
}

void TransferWindow::onFinished() {
    m_gauge->setValue(m_gauge->maximum());
    if (m_page == Page::Send) return sendNotices();
    completeDownload();
}

// One notice per addressee, all naming the one stored file.
void TransferWindow::sendNotices() {
    const QString offered = m_screenShotName.isEmpty() ? QFileInfo(m_activeFile).fileName() : m_screenShotName;
    for (qsizetype i = 0; i < m_ids.size(); ++i) {
        // The first failing notice stops the loop and reports failure; the users before it have
        // already been notified.
        if (!m_session.sendFileNotice({m_ids[i], m_names.value(i), m_note->toPlainText(), offered, m_storedName})) {
            return finish(false, "s_failtrans");
        }
    }
    finish(true, "s_suctrans");
}

void TransferWindow::completeDownload() {
    const QString target = m_activeTarget;
    // The old target is removed only now that the new file is whole.
    if (QFileInfo::exists(target) && !QFile::remove(target)) return finish(false, "s_failtrans");
    // The owner file is dropped only after the partial file has taken the target's name.
    if (!QFile::rename(ReceivedFileName::partialOf(target), target)) return finish(false, "s_failtrans");
    QFile::remove(ReceivedFileName::ownerOf(target));
    LocalStore& store = m_session.store();
    if (store.flag(Setting::kAutoOpenDic, m_session.userId())) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(target).absolutePath()));
    }
    // With automatic closing set, a null key closes the window without a message.
    finish(true, store.flag(Setting::kAutoCloseFile, m_session.userId()) ? nullptr : "s_suctrans");
}

void TransferWindow::onFailed(const QString& reason) {
    // exchange also clears m_sizing for the next attempt.
    const char* key = std::exchange(m_sizing, false) ? "s_cantfind" : "s_failtrans";
    m_prompter.error(this, texts(key) + QStringLiteral("\n\n") + reason);
    resetToReady();
}

void TransferWindow::finish(bool succeeded, const char* messageKey) {
    // ended is emitted before any message box blocks.
    Q_EMIT ended(succeeded);
    if (messageKey) {
        succeeded ? m_prompter.information(this, texts(messageKey)) : m_prompter.error(this, texts(messageKey));
    }
    close();
}

// Back to the state before OK, so that OK may be pressed again; a partial file stays.
void TransferWindow::resetToReady() {
    m_automatic = false;
    releaseTarget();
    // Both tests are needed because only one page exists.
    if (m_target) m_target->setReadOnly(false);
    if (m_file) m_file->setReadOnly(false);
    m_speed->clear();
    m_timeLeft->clear();
    m_gauge->hide();
}

void TransferWindow::cancelClicked() {
    m_transfer.cancel();
    close();
}

}  // namespace kro::client
