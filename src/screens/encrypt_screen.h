#pragma once

#include "crypto/bip39_validator.h"
#include "crypto/cancel_token.h"
#include "models/seed_packet.h"

#include <QDate>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class AppButton;
class AppTextField;
class Bip39Field;
class PasswordStrengthBar;
class QLabel;
class WordCountChip;
namespace PageParts {
class NoticeBox;
class TopBar;
} // namespace PageParts

// Where a new packet went: the storage folders it was meant for, and how many of them took it.
struct SaveReport
{
    QStringList dirs;
    int savedCount = 0;
    int failedCount = 0;
    QString lastError; // the last folder's failure, which names it
    bool partial() const { return failedCount > 0; }
};

// The page that seals a recovery phrase: phrase (with completions and word checks), optional label, password
// twice; the button derives the key and seals on a worker, writes the packet into every chosen storage folder,
// then replaces itself by the seed's detail page. While it works the body takes no pointer input and the button
// shows its busy state. When the page goes, the phrase and both passwords are emptied and a running derivation is
// cancelled.
class EncryptScreen : public QWidget
{
    Q_OBJECT
public:
    // Makes the page that takes this one's place after a save: the seed detail page with its success banner.
    using DetailPageFactory = std::function<QWidget*(const SeedPacket&, const SaveReport&)>;

    explicit EncryptScreen(DetailPageFactory detailPage = {}, QWidget* parent = nullptr);
    ~EncryptScreen() override;

    // The label used when none is typed: "Seed d/m" of the given local date.
    static QString defaultLabel(const QDate& localDate);

    bool isBusy() const { return m_busy; }
    int step() const { return m_step; }
    QStringList invalidWords() const { return m_invalidWords; }
    bool checksumWarningShown() const { return m_checksumMismatch; }
    bool mixedListsWarningShown() const { return m_detection.mixed(); }

    Bip39Field* phraseField() const { return m_phrase; }
    WordCountChip* wordCountChip() const { return m_wordCount; }
    AppTextField* labelField() const { return m_label; }
    AppTextField* passwordField() const { return m_password; }
    AppTextField* confirmField() const { return m_confirm; }
    AppButton* encryptButton() const { return m_button; }
    PasswordStrengthBar* strengthBar() const { return m_strength; }
    PageParts::TopBar* topBar() const { return m_topBar; }
    QWidget* body() const { return m_body; }
    // The no-folder dialog while it is open.
    QWidget* noDirsDialog() const { return m_noDirsDialog; }

    // The button's action.
    void encrypt();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildFormColumn(QWidget* parent);
    QWidget* buildInfoPanel(QWidget* parent);
    void onPhraseChanged(const QString& text);
    void onPasswordChanged(const QString& text);
    void checkBip39();
    void refreshWordNotices();
    void showNoDirsError();
    void saveAndLeave(const SeedPacket& packet);
    void leave(const SeedPacket& packet, const SaveReport& report);
    void setBusy(bool busy);
    void setStep(int step);
    void wipeFields();

    DetailPageFactory m_detailPage;
    CancelToken m_cancel;
    bool m_busy = false;
    int m_step = 0;
    QStringList m_invalidWords;
    // The invalid words near list words, with those words (the invalid-word box says "did you mean").
    QList<std::pair<QString, QStringList>> m_suggestions;
    bool m_checksumMismatch = false;
    Bip39Detection m_detection;

    PageParts::TopBar* m_topBar = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_stepIndicator = nullptr;
    Bip39Field* m_phrase = nullptr;
    WordCountChip* m_wordCount = nullptr;
    PageParts::NoticeBox* m_invalidBox = nullptr;
    PageParts::NoticeBox* m_checksumBox = nullptr;
    PageParts::NoticeBox* m_mixedBox = nullptr;
    AppTextField* m_label = nullptr;
    AppTextField* m_password = nullptr;
    PasswordStrengthBar* m_strength = nullptr;
    AppTextField* m_confirm = nullptr;
    AppButton* m_button = nullptr;
    QWidget* m_loadingRow = nullptr;
    QPointer<QWidget> m_noDirsDialog;
};
