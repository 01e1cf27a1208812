#pragma once

#include "crypto/cancel_token.h"
#include "models/seed_packet.h"
#include "services/brute_force_guard.h"
#include "widgets/file_dialogs.h"

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

struct GuardedDecryptResult;
class AppButton;
class QAbstractButton;
class AppTextField;
class QLabel;
class QPlainTextEdit;
class QTimer;
namespace PageParts {
class IconButton;
class NoticeBox;
class TopBar;
} // namespace PageParts

// The page's timers, injectable so tests drive them.
struct DecryptTiming
{
    // Runs fn once after ms milliseconds, whether or not the page still exists.
    using Scheduler = std::function<void(int ms, std::function<void()> fn)>;

    int tickMs = 1000;            // one step of the phrase countdown
    int recheckMs = 2000;         // the re-check of a locked seed
    int clipboardClearMs = 60000; // from the last copy to the emptied clipboard
    Scheduler schedule;           // empty: a single-shot timer owned by the application
};

// The page that opens a seed packet with its password. Opened with a packet (from the seed's detail page) or
// without one (the user pastes a packet as text and loads it). Every attempt goes through the brute-force guard
// under the packet's id: the page shows the attempts left, and a locked panel while the seed is locked, checking
// again every 2 s. The guard is asked off the interface thread (its store may be a keyring waiting for its password);
// until it has answered for the active packet, Decrypt shows that it is checking and takes no press. A decrypted phrase
// stays on view for 60 s, or until Close or the application's lock; Copy puts it on the clipboard, marked as a secret,
// and the clipboard is emptied 60 s after the last copy, even when the page has closed by then, if it still holds that
// copy (a later copy, here or in another program, is left alone). When the page goes, the password, the pasted text and
// the phrase are emptied, and a running derivation is cancelled.
class DecryptScreen : public QWidget
{
    Q_OBJECT
public:
    using Scheduler = DecryptTiming::Scheduler;
    using Timing = DecryptTiming;

    static constexpr int kShowSeconds = 60;
    // Longer texts are no packet; they are refused before they reach the text field.
    static constexpr qsizetype kMaxPasteChars = 256 * 1024;

    explicit DecryptScreen(std::optional<SeedPacket> packet = std::nullopt, Timing timing = Timing(),
                           QWidget* parent = nullptr);
    ~DecryptScreen() override;

    // --- What the page shows, for tests and tools ---
    std::optional<SeedPacket> activePacket() const;
    bool isBusy() const { return m_busy; }
    bool isLocked() const { return m_locked; }
    // A question to the guard about the active packet has not been answered yet.
    bool isChecking() const { return m_checking; }
    int remaining() const { return m_remaining; }
    int countdown() const { return m_countdown; }
    bool phraseShown() const { return m_phrase.has_value(); }
    QString shownPhrase() const { return m_phrase.value_or(QString()); }
    QString errorText() const { return m_error.value_or(QString()); }
    QString parseError() const { return m_parseError.value_or(QString()); }
    bool recheckRunning() const;

    QPlainTextEdit* pasteField() const { return m_pasteEdit; }
    QAbstractButton* pasteButton() const;
    AppButton* loadButton() const { return m_loadButton; }
    QAbstractButton* closePacketButton() const;
    AppTextField* passwordField() const { return m_password; }
    AppButton* decryptButton() const { return m_decryptButton; }
    AppButton* copyButton() const { return m_copyButton; }
    AppButton* closeButton() const { return m_closeButton; }
    QWidget* pasteForm() const { return m_pasteForm; }
    QWidget* packetCard() const { return m_packetCard; }
    QWidget* lockedPanel() const { return m_lockedPanel; }
    QWidget* passwordForm() const { return m_passwordForm; }
    QWidget* resultView() const { return m_resultView; }
    QWidget* attemptsCounter() const { return m_attempts; }
    PageParts::TopBar* topBar() const { return m_topBar; }
    // The card's two lines, and the counter's and the timer warning's texts.
    QString packetTitle() const;
    QString packetSubtitle() const;
    QString attemptsText() const;
    bool attemptsWarningLook() const;
    QString timerWarningText() const;

    // The controls' actions.
    void decrypt();
    void loadPayload();
    void pasteFromClipboard();
    // "Check a paper backup": the pasted text when there is one, else a photo, a scan or the PDF of a sheet chosen
    // in the picker, compared with the stored copies. A sheet read from a file has its packet put in the text field,
    // so that Load and the password test-open it under the guard.
    void checkPaperBackup();
    void setFileDialogs(FileDialogs dialogs) { m_dialogs = std::move(dialogs); }
    QAbstractButton* paperButton() const;
    QWidget* paperDialog() const { return m_paperDialog; }
    void copyPhrase();
    void closeResult();
    void closePastedPacket();

private Q_SLOTS:
    // One turn of the phrase countdown.
    void tick();
    // Asks the guard again whether the active seed is locked.
    void checkLock();

private:
    void buildPasteForm(QWidget* parent);
    void buildPacketInfo(QWidget* parent);
    void buildLockedState(QWidget* parent);
    void buildPasswordForm(QWidget* parent);
    void buildResult(QWidget* parent);
    void refresh();
    void startRecheck();
    void stopRecheck();
    void dropPhrase();
    void setParseError();
    // Shows what one guarded attempt came to.
    void attemptFinished(const GuardedDecryptResult& result);
    // Shows the guard's answer to checkLock() for the packet of that generation; answers for an earlier one are
    // dropped.
    void lockChecked(int generation, QFuture<BruteForceGuard::Status> answer);
    // Another packet (or none) is active from now on: answers still to come for the earlier one are dropped.
    void nextPacket();

    std::optional<SeedPacket> m_given;
    std::optional<SeedPacket> m_pasted;
    std::optional<QString> m_parseError;
    bool m_busy = false;
    std::optional<QString> m_phrase;
    std::optional<QString> m_error;
    bool m_locked = false;
    bool m_checking = false;
    int m_remaining = BruteForceGuard::kMaxAttempts;
    // Counts the packets made active on this page, so that late answers name the packet they are about.
    int m_generation = 0;
    int m_countdown = 0;
    // Shared with the pending clipboard clearings, which may run after the page has gone.
    std::shared_ptr<int> m_copyGeneration = std::make_shared<int>(0);
    Timing m_timing;
    CancelToken m_cancel;

    QTimer* m_recheckTimer = nullptr;
    QTimer* m_countdownTimer = nullptr;

    PageParts::TopBar* m_topBar = nullptr;
    QWidget* m_pasteForm = nullptr;
    QPlainTextEdit* m_pasteEdit = nullptr;
    PageParts::IconButton* m_pasteButton = nullptr;
    PageParts::IconButton* m_paperButton = nullptr;
    FileDialogs m_dialogs = FileDialogs::native();
    QPointer<QWidget> m_paperDialog;
    PageParts::NoticeBox* m_parseErrorBox = nullptr;
    AppButton* m_loadButton = nullptr;
    QWidget* m_packetCard = nullptr;
    QLabel* m_packetTitle = nullptr;
    QLabel* m_packetSub = nullptr;
    PageParts::IconButton* m_closePacket = nullptr;
    QWidget* m_lockedPanel = nullptr;
    QWidget* m_passwordForm = nullptr;
    AppTextField* m_password = nullptr;
    PageParts::NoticeBox* m_errorBox = nullptr;
    AppButton* m_decryptButton = nullptr;
    QWidget* m_attempts = nullptr;
    QWidget* m_resultView = nullptr;
    QPlainTextEdit* m_phraseView = nullptr;
    AppButton* m_copyButton = nullptr;
    AppButton* m_closeButton = nullptr;
    PageParts::NoticeBox* m_timerWarning = nullptr;
};
