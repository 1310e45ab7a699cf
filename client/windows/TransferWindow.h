#pragma once

#include <QElapsedTimer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include "client/core/FileTransfer.h"
#include "client/core/SessionValues.h"
#include "ui/TranslationTable.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QTimer;

namespace kro {
class Prompter;
}

namespace kro::client {

class ClientSession;

// One file on its way through the server's file store: the Send page uploads a local file once
// and tells every addressee; the Receive page fetches an offered file into its partial file and
// gives it the target's name when it is whole. The window is gone when it closes.
class TransferWindow : public QWidget {
    Q_OBJECT
public:
    enum class Page { Receive, Send };

    // A sending window for these addressees; names pair with ids (empty where unknown).
    static TransferWindow* sending(ClientSession& session, Prompter& prompter, const QStringList& ids,
                                   const QStringList& names, QWidget* owner);
    // A sending window for a screen shot: the JPEG file goes under the offered name, and the
    // file is removed with the window.
    static TransferWindow* sendingScreenShot(ClientSession& session, Prompter& prompter, const QStringList& ids,
                                             const QStringList& names, const QString& jpegPath,
                                             const QString& offeredName, QWidget* owner);
    ~TransferWindow() override;
    // A receiving window for an offer; with automatic receiving on, it starts by itself.
    static TransferWindow* receiving(ClientSession& session, Prompter& prompter, const FileOffer& offer,
                                     QWidget* owner);

    Page page() const { return m_page; }
    QLineEdit* fileBox() const { return m_file; }
    QLineEdit* targetBox() const { return m_target; }
    QTextEdit* noteBox() const { return m_note; }
    bool transferring() const { return m_transfer.running(); }

public Q_SLOTS:
    void okClicked();
    void cancelClicked();

Q_SIGNALS:
    // The transfer ended: true when the file arrived or every notice went out.
    void ended(bool succeeded);

private:
    TransferWindow(ClientSession& session, Prompter& prompter, Page page, QWidget* owner);
    QWidget* buildReceivePage();
    QWidget* buildSendPage();
    void startAutomatically();
    void startUpload();
    void onSizeKnown(qint64 size);
    void onProgressed(qint64 bytes);
    void onFinished();
    void onFailed(const QString& reason);
    void sendNotices();
    void completeDownload();
    void finish(bool succeeded, const char* messageKey);
    void resetToReady();
    std::optional<FtpAccess> connectFtp();
    static QSet<QString>& targetsInUse();
    static QString freeTarget(const QString& wanted, const QString& storedName);
    static bool partialCameFrom(const QString& target, const QString& storedName);
    void reserveTarget(const QString& target);
    void releaseTarget();
    QString texts(const char* key) const { return m_texts(QString::fromLatin1(key)); }

    ClientSession& m_session;
    Prompter& m_prompter;
    Page m_page;
    TranslationTable m_texts;
    FileTransfer m_transfer;
    QStringList m_ids;
    QStringList m_names;
    FileOffer m_offer;
    QString m_storedName;
    QString m_screenShotName;  // the name offered for a screen shot; empty for a chosen file
    QString m_temporaryFile;
    QString m_activeTarget;  // where this window receives, fixed when the download starts
    QString m_activeFile;    // what this window uploads, fixed when the upload starts
    FtpAccess m_access;
    qint64 m_resumeOffset = 0;
    qint64 m_total = 0;
    bool m_automatic = false;
    bool m_sizing = false;
    QElapsedTimer m_started;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_fromOrTo = nullptr;
    QLabel* m_offeredName = nullptr;
    QLineEdit* m_file = nullptr;
    QWidget* m_fileRow = nullptr;
    QLineEdit* m_target = nullptr;
    QTextEdit* m_note = nullptr;
    QProgressBar* m_gauge = nullptr;
    QLabel* m_speed = nullptr;
    QLabel* m_timeLeft = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace kro::client
