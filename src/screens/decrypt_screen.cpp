/*
 * Takes one seed packet, handed in or pasted, through a lock check and a password attempt to a
 * timed display of its phrase. Actions change the state members and then call refresh(), the one
 * place that decides which panels show. Lock checks and derivations run off the interface thread;
 * their answers carry the value m_generation had at the start, and nextPacket() advances it, so an
 * answer about an earlier packet is ignored. The phrase always leaves through dropPhrase(): on
 * time-out, Close, an application lock, a new attempt, closing the packet or the page's end.
 */
#include "screens/decrypt_screen.h"

#include "screens/paper_check_dialog.h"
#include "widgets/confirm_dialog.h"

#include "app_theme.h"
#include "crypto/future_errors.h"
#include "crypto/seed_crypto.h"
#include "l10n/app_strings.h"
#include "l10n/store_messages.h"
#include "models/label_display.h"
#include "platform/clipboard.h"
#include "screens/page_parts.h"
#include "services/auto_lock_service.h"
#include "services/brute_force_guard.h"
#include "services/guarded_decrypt.h"
#include "widgets/app_button.h"
#include "widgets/app_text_field.h"
#include "widgets/appearance.h"
#include "widgets/control_kit.h"
#include "widgets/floating_messages.h"
#include "widgets/gradient_background.h"
#include "widgets/icons.h"
#include "widgets/paint_helpers.h"
#include "widgets/plain_paste_edit.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

using PageParts::NoticeBox;
using PaintHelpers::setLabelStyle;
using PaintHelpers::uiFont;
using PaintHelpers::withOpacity;

namespace {

constexpr int kMaxBodyWidth = 700;

// The paste field: five lines of monospaced text. Text too long to be a packet is refused before the editor lays
// it out (a multi-megabyte line would freeze the window); onRefused reports it.
class PasteEdit : public PlainPasteEdit
{
public:
    explicit PasteEdit(std::function<void()> onRefused, QWidget* parent) : PlainPasteEdit(parent)
    {
        // The limit applies to text pasted into the editor. pasteFromClipboard() sets the text
        // directly and so checks the same limit itself.
        setPasteLimit(DecryptScreen::kMaxPasteChars, std::move(onRefused));
        // Without an undo history, text that has been cleared cannot be brought back from the
        // editor.
        setUndoRedoEnabled(false);
        setTabChangesFocus(true);
        // Asks input methods not to predict, capitalise or remember what is typed: a changed
        // letter would spoil the packet.
        setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // A packet can be one long run of characters without spaces, which wrapping at words could
        // not break.
        setWordWrapMode(QTextOption::WrapAnywhere);
    }
};

// The remaining-attempts pill: neutral with a shield, or red with a warning mark below 3.
class AttemptsCounter : public QWidget
{
public:
    explicit AttemptsCounter(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("attemptsCounter"));
        setFixedHeight(32);
        Kit::markStatus(this);
        // Forced, because a new theme or language needs a new width and new text while the number
        // stays the same. As the number has not changed, nothing is read out.
        bindAppearance(this, [this] { setRemaining(m_remaining, true); });
    }
    void setRemaining(int remaining, bool force = false)
    {
        // refresh() calls this on every countdown tick, so an unchanged number must cost nothing.
        if (remaining == m_remaining && !force) {
            return;
        }
        // Compared before m_remaining is overwritten; afterwards the two would always be equal.
        const bool changed = remaining != m_remaining;
        m_remaining = remaining;
        setFont(uiFont(12, QFont::DemiBold));
        setAccessibleName(text());
        // The text's width plus the icon (16), the gap after it (8) and 14 on each side, the same
        // figures paintEvent() uses. A text 100 pixels wide gives a pill of 152. Change both
        // places together.
        setFixedWidth(fontMetrics().horizontalAdvance(text()) + 16 + 8 + 28);
        update();
        if (changed) {
            Kit::announce(this); // a wrong password: the attempts left are read out
        }
    }
    QString text() const
    {
        return AppStrings::t(QStringLiteral("decrypt_attempts"),
                             {{QStringLiteral("n"), QString::number(m_remaining)},
                              {QStringLiteral("max"), QString::number(BruteForceGuard::kMaxAttempts)}});
    }
    // 3 attempts left still look neutral; 2 turn the pill red.
    bool warning() const { return m_remaining < 3; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QColor c = warning() ? AppTheme::error() : AppTheme::textSecondary();
        p.setPen(QPen(warning() ? AppTheme::error() : AppTheme::border(), 1));
        p.setBrush(warning() ? withOpacity(AppTheme::error(), 0.08) : AppTheme::surface());
        // Moved in by half a pixel so that the one-pixel outline falls on whole pixels and is not
        // cut at the edge. At the fixed height of 32 the box is 31 high and the radius 15.5, which
        // gives fully round ends.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        Icons::paint(p, QRectF(14, (height() - 16) / 2.0, 16, 16), warning() ? Icons::Icon::Alert : Icons::Icon::Shield,
                     c);
        p.setPen(c);
        p.setFont(font());
        p.drawText(rect().adjusted(14 + 16 + 8, 0, -14, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    // Not a possible count, so the first real number always counts as a change.
    int m_remaining = -1;
};

// A card with a coloured border and faint fill (the locked panel, the packet card).
class TintedCard : public QWidget
{
public:
    // The colours are functions, called again at each paint, so a repaint is enough to follow a
    // change of theme.
    TintedCard(std::function<QColor()> colour, std::function<QColor()> fill, QWidget* parent)
        : QWidget(parent), m_colour(std::move(colour)), m_fill(std::move(fill))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(m_colour(), 1));
        p.setBrush(m_fill());
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }

private:
    std::function<QColor()> m_colour;
    std::function<QColor()> m_fill;
};

QLabel* iconLabel(Icons::Icon icon, int size, std::function<QColor()> colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    // The pixmap is drawn for one colour and one pixel ratio, so it is made again whenever the
    // appearance changes.
    bindAppearance(label, [label, icon, size, colour] {
        label->setPixmap(Icons::pixmap(icon, size, colour(), Icons::Style::Filled, label->devicePixelRatioF()));
    });
    return label;
}

void styleEditor(QPlainTextEdit* edit)
{
    edit->setFont(uiFont(13));
}

} // namespace

DecryptScreen::DecryptScreen(std::optional<SeedPacket> packet, Timing timing, QWidget* parent)
    : QWidget(parent), m_given(std::move(packet)), m_timing(std::move(timing))
{
    setObjectName(QStringLiteral("decryptScreen"));
    // Used only when the caller gave no scheduler of its own. copyPhrase() calls it without a
    // check, so it must be set by the end of construction.
    if (!m_timing.schedule) {
        m_timing.schedule = [](int ms, std::function<void()> fn) {
            // Owned by the application, so it outlives the page.
            QTimer::singleShot(ms, QCoreApplication::instance(), std::move(fn));
        };
    }
    // Both timers repeat until stopped. This one runs while the seed is locked, the countdown
    // while a phrase is shown.
    m_recheckTimer = new QTimer(this);
    m_recheckTimer->setObjectName(QStringLiteral("recheckTimer"));
    m_recheckTimer->setInterval(m_timing.recheckMs);
    connect(m_recheckTimer, &QTimer::timeout, this, &DecryptScreen::checkLock);
    m_countdownTimer = new QTimer(this);
    m_countdownTimer->setObjectName(QStringLiteral("countdownTimer"));
    m_countdownTimer->setInterval(m_timing.tickMs);
    connect(m_countdownTimer, &QTimer::timeout, this, &DecryptScreen::tick);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    m_topBar = new PageParts::TopBar([] { return AppStrings::t("decrypt_title"); }, this);
    page->addWidget(m_topBar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* viewport = new QWidget(scroll);
    auto* centre = new QHBoxLayout(viewport);
    centre->setContentsMargins(24, 8, 24, 32);
    auto* body = new QWidget(viewport);
    body->setObjectName(QStringLiteral("decryptBody"));
    body->setMaximumWidth(kMaxBodyWidth);
    // The body takes all the width up to its maximum, and the two stretches share the rest. In a
    // viewport 1000 pixels wide, 952 remain inside the margins: 700 for the body and 126 on each
    // side.
    centre->addStretch(0);
    centre->addWidget(body, 1);
    centre->addStretch(0);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // All five parts are built once and afterwards only shown or hidden. They must exist before
    // the first refresh(), which uses widgets from each of them without checking for null.
    buildPasteForm(body);
    buildPacketInfo(body);
    buildLockedState(body);
    buildPasswordForm(body);
    buildResult(body);
    column->addWidget(m_pasteForm);
    column->addWidget(m_packetCard);
    column->addWidget(m_lockedPanel);
    column->addWidget(m_passwordForm);
    column->addWidget(m_resultView);
    column->addStretch(1);
    scroll->setWidget(viewport);
    page->addWidget(new GradientBackground(scroll, true, 0.6, this), 1);

    bindAppearance(this, [this] { refresh(); });
    // A lock closes the phrase display, as Close does: the phrase is not kept in the window behind the lock screen.
    connect(&isLockedNotifier(), &NotifierBase::changed, this, [this] {
        // The keyboard stays with the lock screen.
        if (isLockedNotifier().value() && m_phrase) {
            dropPhrase();
            m_countdownTimer->stop();
            refresh();
        }
    });
    // A packet handed in is checked as the page opens. A pasted one gets its check from
    // loadPayload().
    if (m_given) {
        checkLock();
    }
    refresh();
}

DecryptScreen::~DecryptScreen()
{
    // A derivation still running is of no use any more; a cancelled one counts as no attempt.
    m_cancel.cancel();
    m_recheckTimer->stop();
    m_countdownTimer->stop();
    // Emptied here while the fields still exist: the child widgets are deleted only after this
    // body has run.
    m_password->lineEdit()->clear();
    m_pasteEdit->document()->clear();
    dropPhrase();
}

std::optional<SeedPacket> DecryptScreen::activePacket() const
{
    // The packet handed to the constructor goes before a pasted one. An empty result means there
    // is nothing to decrypt yet, and the paste form is shown.
    return m_given ? m_given : m_pasted;
}

bool DecryptScreen::recheckRunning() const
{
    return m_recheckTimer->isActive();
}

QAbstractButton* DecryptScreen::pasteButton() const
{
    return m_pasteButton;
}

QAbstractButton* DecryptScreen::closePacketButton() const
{
    return m_closePacket;
}

// --- Building ------------------------------------------------------------------------------------------------------

void DecryptScreen::buildPasteForm(QWidget* parent)
{
    m_pasteForm = new GlassCard(nullptr, false, parent);
    m_pasteForm->setObjectName(QStringLiteral("pasteForm"));
    // The member is declared with a wider type, so the cast depends on the object created just
    // above staying a GlassCard.
    auto* layout = static_cast<GlassCard*>(m_pasteForm)->contentLayout();
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(iconLabel(
                          Icons::Icon::QrCodeScan, 28, [] { return AppTheme::accent(); }, m_pasteForm),
                      0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(m_pasteForm);
    auto* sub = new QLabel(m_pasteForm);
    sub->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(sub);
    header->addLayout(texts, 1);
    layout->addLayout(header);
    layout->addSpacing(6);

    auto* caption = new QLabel(m_pasteForm);
    layout->addWidget(caption);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(8);
    // A refused paste shows the same message as text that is not a packet.
    m_pasteEdit = new PasteEdit([this] { setParseError(); }, m_pasteForm);
    m_pasteEdit->setObjectName(QStringLiteral("pasteField"));
    fieldRow->addWidget(m_pasteEdit, 1);
    m_pasteButton = new PageParts::IconButton(Icons::Icon::ContentPaste, 44, m_pasteForm);
    m_pasteButton->setObjectName(QStringLiteral("pasteButton"));
    m_pasteButton->setTip([] { return AppStrings::t("decrypt_paste_action"); });
    m_pasteButton->setIconColour([] { return AppTheme::accent(); });
    connect(m_pasteButton, &QAbstractButton::clicked, this, [this] { pasteFromClipboard(); });
    m_paperButton = new PageParts::IconButton(Icons::Icon::QrCodeScan, 44, m_pasteForm);
    m_paperButton->setObjectName(QStringLiteral("paperCheckButton"));
    m_paperButton->setTip([] { return AppStrings::t("paper_action_tip"); });
    m_paperButton->setIconColour([] { return AppTheme::accent(); });
    connect(m_paperButton, &QAbstractButton::clicked, this, [this] { checkPaperBackup(); });
    auto* fieldButtons = new QVBoxLayout;
    fieldButtons->setSpacing(8);
    fieldButtons->addWidget(m_pasteButton);
    fieldButtons->addWidget(m_paperButton);
    fieldButtons->addStretch(1);
    fieldRow->addLayout(fieldButtons);
    layout->addLayout(fieldRow);

    m_parseErrorBox = new NoticeBox(NoticeBox::Kind::Error, Icons::Icon::AlertCircle, m_pasteForm);
    m_parseErrorBox->setObjectName(QStringLiteral("parseError"));
    layout->addWidget(m_parseErrorBox);

    m_loadButton = new AppButton(
        QString(), [this] { loadPayload(); }, m_pasteForm);
    m_loadButton->setObjectName(QStringLiteral("loadButton"));
    m_loadButton->setLeadingIcon(Icons::Icon::ArrowRight);
    m_loadButton->setExpanding(true);
    layout->addWidget(m_loadButton);

    auto* divider = new QHBoxLayout;
    auto* lineLeft = new KitDivider(m_pasteForm);
    auto* lineRight = new KitDivider(m_pasteForm);
    auto* orText = new QLabel(m_pasteForm);
    orText->setAlignment(Qt::AlignCenter);
    divider->addWidget(lineLeft, 1);
    divider->addWidget(orText);
    divider->addWidget(lineRight, 1);
    layout->addSpacing(4);
    layout->addLayout(divider);

    // Texts, fonts and colours are set here and not where the widgets are made, so that a change
    // of language or theme sets them all again. The captured label pointers stay valid because the
    // labels are children of m_pasteForm, to which the binding belongs.
    bindAppearance(m_pasteForm, [=, this] {
        title->setText(AppStrings::t("decrypt_paste_title"));
        setLabelStyle(title, uiFont(16, QFont::Bold), AppTheme::textPrimary());
        sub->setText(AppStrings::t("decrypt_paste_sub"));
        setLabelStyle(sub, uiFont(12), AppTheme::textSecondary());
        caption->setText(AppStrings::t("decrypt_paste_label"));
        setLabelStyle(caption, uiFont(12, QFont::DemiBold, 0.5), AppTheme::textSecondary());
        m_pasteEdit->setPlaceholderText(AppStrings::t("decrypt_paste_hint"));
        m_pasteEdit->setAccessibleName(AppStrings::t("decrypt_paste_label"));
        styleEditor(m_pasteEdit);
        // Five lines of the current font plus 30 pixels for the frame and margins: a line spacing
        // of 18 gives 120. It must follow styleEditor(), which sets the font being measured.
        m_pasteEdit->setFixedHeight(QFontMetrics(m_pasteEdit->font()).lineSpacing() * 5 + 30);
        m_loadButton->setLabel(AppStrings::t("decrypt_paste_btn"));
        m_loadButton->setAccessibleName(AppStrings::t("decrypt_paste_btn"));
        orText->setText(QStringLiteral("  ") + AppStrings::t("decrypt_or_seeds") + QStringLiteral("  "));
        setLabelStyle(orText, uiFont(12), AppTheme::textMuted());
    });
}

void DecryptScreen::buildPacketInfo(QWidget* parent)
{
    m_packetCard = new TintedCard([] { return AppTheme::border(); }, [] { return AppTheme::surface(); }, parent);
    m_packetCard->setObjectName(QStringLiteral("packetCard"));
    auto* row = new QHBoxLayout(m_packetCard);
    row->setContentsMargins(16, 14, 10, 14);
    row->setSpacing(14);
    auto* tileHolder = new QLabel(m_packetCard);
    tileHolder->setFixedSize(40, 40);
    tileHolder->setAlignment(Qt::AlignCenter);
    row->addWidget(tileHolder);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_packetTitle = new QLabel(m_packetCard);
    // The label comes from the packet, so any markup in it has to appear as plain characters and
    // not be rendered.
    m_packetTitle->setTextFormat(Qt::PlainText);
    m_packetSub = new QLabel(m_packetCard);
    texts->addWidget(m_packetTitle);
    texts->addWidget(m_packetSub);
    row->addLayout(texts, 1);
    m_closePacket = new PageParts::IconButton(Icons::Icon::Close, 40, m_packetCard);
    m_closePacket->setObjectName(QStringLiteral("closePacketButton"));
    m_closePacket->setTip([] { return AppStrings::t("decrypt_packet_close"); });
    // The button is hidden for a packet handed in, and closePastedPacket() refuses that case as
    // well.
    connect(m_closePacket, &QAbstractButton::clicked, this, [this] { closePastedPacket(); });
    row->addWidget(m_closePacket);
    bindAppearance(m_packetCard, [=, this] {
        QPalette pal = tileHolder->palette();
        pal.setColor(QPalette::Window, withOpacity(AppTheme::accent(), 0.14));
        tileHolder->setPalette(pal);
        tileHolder->setAutoFillBackground(true);
        tileHolder->setPixmap(Icons::pixmap(Icons::Icon::Lock, 20, AppTheme::accent(), Icons::Style::Filled,
                                            tileHolder->devicePixelRatioF()));
        setLabelStyle(m_packetTitle, uiFont(15, QFont::Bold), AppTheme::textPrimary());
        setLabelStyle(m_packetSub, uiFont(11), AppTheme::textMuted());
    });
}

void DecryptScreen::buildLockedState(QWidget* parent)
{
    m_lockedPanel = new TintedCard([] { return withOpacity(AppTheme::error(), 0.5); },
                                   [] { return withOpacity(AppTheme::error(), 0.08); }, parent);
    m_lockedPanel->setObjectName(QStringLiteral("lockedPanel"));
    auto* layout = new QVBoxLayout(m_lockedPanel);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(10);
    layout->addWidget(iconLabel(
                          Icons::Icon::Block, 40, [] { return AppTheme::error(); }, m_lockedPanel),
                      0, Qt::AlignHCenter);
    auto* title = new QLabel(m_lockedPanel);
    title->setAlignment(Qt::AlignCenter);
    auto* message = new QLabel(m_lockedPanel);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(message);
    auto* hintRow = new QHBoxLayout;
    hintRow->addStretch(1);
    hintRow->addWidget(iconLabel(
        Icons::Icon::Settings, 14, [] { return AppTheme::textMuted(); }, m_lockedPanel));
    auto* hint = new QLabel(m_lockedPanel);
    hint->setWordWrap(true);
    hintRow->addWidget(hint);
    hintRow->addStretch(1);
    layout->addLayout(hintRow);
    bindAppearance(m_lockedPanel, [=, this] {
        title->setText(AppStrings::t("decrypt_locked_title"));
        setLabelStyle(title, uiFont(18, QFont::Bold), AppTheme::error());
        message->setText(AppStrings::t("decrypt_locked_msg"));
        setLabelStyle(message, uiFont(13), AppTheme::textSecondary());
        hint->setText(AppStrings::t("decrypt_locked_hint"));
        setLabelStyle(hint, uiFont(12), AppTheme::textMuted());
        // The panel carries its whole message in its own name and description, so assistive
        // technology can read it as one item.
        m_lockedPanel->setAccessibleName(AppStrings::t("decrypt_locked_title"));
        m_lockedPanel->setAccessibleDescription(AppStrings::t("decrypt_locked_msg") + QLatin1Char(' ') +
                                                AppStrings::t("decrypt_locked_hint"));
    });
}

void DecryptScreen::buildPasswordForm(QWidget* parent)
{
    m_passwordForm = new QWidget(parent);
    m_passwordForm->setObjectName(QStringLiteral("passwordForm"));
    auto* layout = new QVBoxLayout(m_passwordForm);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    m_password = new AppTextField(QString(), m_passwordForm);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setObscure(true);
    // Enter and the button take the same path. decrypt() ignores a call while an attempt runs, so
    // pressing Enter twice starts one attempt.
    connect(m_password->lineEdit(), &QLineEdit::returnPressed, this, [this] { decrypt(); });
    layout->addWidget(m_password);
    m_errorBox = new NoticeBox(NoticeBox::Kind::Error, Icons::Icon::AlertCircle, m_passwordForm);
    m_errorBox->setObjectName(QStringLiteral("errorBanner"));
    layout->addWidget(m_errorBox);
    m_decryptButton = new AppButton(
        QString(), [this] { decrypt(); }, m_passwordForm);
    m_decryptButton->setObjectName(QStringLiteral("decryptButton"));
    m_decryptButton->setLeadingIcon(Icons::Icon::LockOpen);
    m_decryptButton->setExpanding(true);
    layout->addWidget(m_decryptButton);
    auto* counter = new AttemptsCounter(m_passwordForm);
    // Kept under a wider type, as the class is local to this file. attemptsText(),
    // attemptsWarningLook() and refresh() cast it back unchecked, so nothing else may be stored
    // here.
    m_attempts = counter;
    layout->addWidget(counter, 0, Qt::AlignHCenter);
    bindAppearance(m_passwordForm, [this] {
        m_password->setLabel(AppStrings::t("decrypt_label_pass"));
        m_password->lineEdit()->setAccessibleName(AppStrings::t("decrypt_label_pass"));
        m_decryptButton->setLabel(AppStrings::t("decrypt_btn"));
        m_decryptButton->setAccessibleName(AppStrings::t("decrypt_btn"));
    });
}

void DecryptScreen::buildResult(QWidget* parent)
{
    m_resultView = new QWidget(parent);
    m_resultView->setObjectName(QStringLiteral("resultView"));
    auto* layout = new QVBoxLayout(m_resultView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* success = new NoticeBox(NoticeBox::Kind::Success, Icons::Icon::CheckCircle, m_resultView);
    success->setBold(true);
    layout->addWidget(success);
    auto* caption = new QLabel(m_resultView);
    layout->addWidget(caption);
    m_phraseView = new QPlainTextEdit(m_resultView);
    m_phraseView->setObjectName(QStringLiteral("phraseView"));
    m_phraseView->setReadOnly(true);
    // An undo history would keep the phrase after dropPhrase() has cleared the document.
    m_phraseView->setUndoRedoEnabled(false);
    m_phraseView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_phraseView->setTabChangesFocus(true);
    layout->addWidget(m_phraseView);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_copyButton = new AppButton(
        QString(), [this] { copyPhrase(); }, m_resultView);
    m_copyButton->setObjectName(QStringLiteral("copyButton"));
    m_copyButton->setOutlined(true);
    m_copyButton->setLeadingIcon(Icons::Icon::Copy);
    m_copyButton->setExpanding(true);
    m_closeButton = new AppButton(
        QString(), [this] { closeResult(); }, m_resultView);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setLeadingIcon(Icons::Icon::Close);
    m_closeButton->setExpanding(true);
    buttons->addWidget(m_copyButton, 1);
    buttons->addWidget(m_closeButton, 1);
    layout->addLayout(buttons);
    m_timerWarning = new NoticeBox(NoticeBox::Kind::Warning, Icons::Icon::Timer, m_resultView);
    m_timerWarning->setObjectName(QStringLiteral("timerWarning"));
    // The text changes with every countdown tick, and reading out each change would drown
    // everything else.
    m_timerWarning->setAnnounceChanges(false);
    layout->addWidget(m_timerWarning);
    // The two editors get their height from the font in the same way; here it is four lines plus
    // 30 pixels.
    bindAppearance(m_resultView, [=, this] {
        success->setText(AppStrings::t("decrypt_success"));
        caption->setText(AppStrings::t("decrypt_seed_label"));
        setLabelStyle(caption, uiFont(12, QFont::DemiBold, 0.5), AppTheme::textSecondary());
        m_phraseView->setAccessibleName(AppStrings::t("decrypt_seed_label"));
        m_phraseView->setFont(uiFont(15, QFont::DemiBold));
        m_phraseView->setFixedHeight(QFontMetrics(m_phraseView->font()).lineSpacing() * 4 + 30);
        m_copyButton->setLabel(AppStrings::t("decrypt_copy"));
        m_copyButton->setAccessibleName(AppStrings::t("decrypt_copy"));
        m_closeButton->setLabel(AppStrings::t("decrypt_close"));
        m_closeButton->setAccessibleName(AppStrings::t("decrypt_close"));
    });
}

// --- State to view -------------------------------------------------------------------------------------------------

QString DecryptScreen::packetTitle() const
{
    return m_packetTitle->text();
}

QString DecryptScreen::packetSubtitle() const
{
    return m_packetSub->text();
}

QString DecryptScreen::attemptsText() const
{
    return static_cast<AttemptsCounter*>(m_attempts)->text();
}

bool DecryptScreen::attemptsWarningLook() const
{
    return static_cast<AttemptsCounter*>(m_attempts)->warning();
}

QString DecryptScreen::timerWarningText() const
{
    return m_timerWarning->text();
}

// Rebuilds the view from the state members alone and can be called at any time, as often as
// needed. An action that changes one of those members has to call it afterwards, or the page goes
// on showing the earlier state.
void DecryptScreen::refresh()
{
    const std::optional<SeedPacket> active = activePacket();
    const bool hasPacket = active.has_value();
    m_pasteForm->setVisible(!hasPacket);
    m_parseErrorBox->setVisible(m_parseError.has_value());
    if (m_parseError) {
        m_parseErrorBox->setText(*m_parseError);
    }
    m_packetCard->setVisible(hasPacket);
    if (hasPacket) {
        m_packetTitle->setText(active->label().isEmpty() ? AppStrings::t("decrypt_untitled")
                                                         : LabelDisplay::shown(active->label()));
        // Whole thousands, rounded down: 600000 iterations read "600k iter", and 1500 would read
        // "1k iter".
        m_packetSub->setText(active->algorithm() + QStringLiteral(" • ") +
                             QString::number(active->kdfIterations() / 1000) + QStringLiteral("k iter"));
        m_packetCard->setAccessibleName(m_packetTitle->text());
        m_packetCard->setAccessibleDescription(m_packetSub->text());
    }
    m_closePacket->setVisible(hasPacket && !m_given);
    // With a packet present, exactly one of three panels shows: the locked panel whenever the seed
    // is locked, otherwise the result if there is a phrase, otherwise the password form. The lock
    // comes first, so a phrase is never shown for a locked seed.
    m_lockedPanel->setVisible(hasPacket && m_locked);
    const bool showResult = hasPacket && !m_locked && m_phrase.has_value();
    m_passwordForm->setVisible(hasPacket && !m_locked && !m_phrase.has_value());
    m_resultView->setVisible(showResult);
    // Focus given to the page (when it opens, or comes back to the top) lands where the next keystroke belongs.
    Kit::forwardFocus(this, !hasPacket                          ? static_cast<QWidget*>(m_pasteEdit)
                            : m_passwordForm->isVisibleTo(this) ? static_cast<QWidget*>(m_password->lineEdit())
                                                                : nullptr);

    m_errorBox->setVisible(m_error.has_value());
    if (m_error) {
        m_errorBox->setText(*m_error);
    }
    // While the guard has not answered, the seed may be locked: the spinner says the page is still checking.
    m_decryptButton->setLoading(m_busy || m_checking);
    // Only a running attempt blocks typing. During a lock check the password can already be
    // entered, though decrypt() will not start yet.
    m_password->lineEdit()->setReadOnly(m_busy);
    static_cast<AttemptsCounter*>(m_attempts)->setRemaining(m_remaining);

    if (showResult) {
        // Set only when it differs: this runs on each tick, and setting the same text again would
        // lose the person's selection and scroll position.
        if (m_phraseView->toPlainText() != *m_phrase) {
            m_phraseView->setPlainText(*m_phrase);
        }
        m_timerWarning->setText(AppStrings::t("decrypt_timer_warn") + QStringLiteral(" (") +
                                QString::number(m_countdown) + QStringLiteral("s)"));
    } else if (!m_phraseView->document()->isEmpty()) {
        // Whatever hid the result, no phrase stays behind in the hidden editor.
        m_phraseView->document()->clear();
    }
}

// --- Actions -------------------------------------------------------------------------------------------------------

void DecryptScreen::checkLock()
{
    const std::optional<SeedPacket> active = activePacket();
    if (!active) {
        // Without a packet there is nothing to ask about, so the timer that may have led here ends
        // too.
        stopRecheck();
        return;
    }
    // One question at a time: a keyring waiting for its password would otherwise collect a re-check every 2 s.
    if (m_checking) {
        return;
    }
    // Set before refresh() so that the button shows its spinner at once. Until the answer arrives,
    // decrypt() refuses to start.
    m_checking = true;
    refresh();
    // Off the interface thread: the guard's lock may be held by another process, and a desktop keyring left locked
    // first asks for its password (see KeyringWaitBanner); the window keeps painting meanwhile.
    const int generation = m_generation;
    // The worker gets its own copy of the id and never touches the page. The continuation has the
    // page as its context, so it runs on the interface thread and is dropped if the page is gone.
    QtConcurrent::run([id = active->id()] {
        return BruteForceGuard::status(id);
    }).then(this, [this, generation](QFuture<BruteForceGuard::Status> answer) { lockChecked(generation, answer); });
}

void DecryptScreen::lockChecked(int generation, QFuture<BruteForceGuard::Status> answer)
{
    // Leaves m_checking alone: nextPacket() has already reset it, and by now it may belong to a
    // check of the new packet.
    if (generation != m_generation) {
        return;
    }
    m_checking = false;
    try {
        const BruteForceGuard::Status status = FutureErrors::takeResult(answer);
        // Any time left means locked, and 0 seconds means open.
        m_locked = status.lockSeconds > 0;
        m_remaining = status.remaining;
    } catch (...) {
        // The guard's store did not answer: say why, keep the last counts, and try again with the next action (an
        // attempt is still admitted by the guard itself, which refuses a locked seed).
        m_error = StoreMessages::describe(std::current_exception());
        // The re-check timer keeps its state here, so a seed already known to be locked goes on
        // being asked about.
        refresh();
        return;
    }
    // While locked, the timer brings the page back to checkLock(). The first answer with no time
    // left stops it, and refresh() then shows the password form again without any action by the
    // person.
    if (m_locked) {
        startRecheck();
    } else {
        stopRecheck();
    }
    refresh();
}

void DecryptScreen::nextPacket()
{
    // From here on, answers that belong to the earlier packet no longer match and are dropped.
    ++m_generation;
    // A running attempt was at the earlier packet: its derivation stops, and its end is not shown.
    m_cancel.cancel();
    // Both flags must be reset here, since the dropped answers will not do it. A flag left set
    // would block decrypt() or checkLock() for the new packet for good.
    m_busy = false;
    m_checking = false;
    m_locked = false;
    // A starting value only; the next lock check replaces it with the guard's own count.
    m_remaining = BruteForceGuard::kMaxAttempts;
    stopRecheck();
}

void DecryptScreen::startRecheck()
{
    // Starting afresh puts the next check a whole interval after the latest answer, not after the
    // question.
    m_recheckTimer->stop();
    m_recheckTimer->start();
}

void DecryptScreen::stopRecheck()
{
    m_recheckTimer->stop();
}

void DecryptScreen::decrypt()
{
    const std::optional<SeedPacket> active = activePacket();
    // This is the one gate in front of an attempt, for the button and for Enter alike. A lock
    // check in progress also closes it, since its answer may be that the seed is locked.
    if (!active || m_locked || m_busy || m_checking) {
        return;
    }
    // Set before anything asynchronous starts, so that a second call finds the gate closed.
    m_busy = true;
    m_error.reset();
    dropPhrase();
    refresh();
    // Passed exactly as typed: no trimming; an empty password is an attempt like any other.
    QString password = m_password->text();
    // Copies of a QString share their characters until one of them changes. Detaching gives this
    // one a buffer of its own, apart from the text field's.
    password.detach();
    // Each attempt gets a new token, because nextPacket() may have cancelled the previous one.
    m_cancel = CancelToken();
    // Guarded, because the continuation runs under the application and may find the page already
    // deleted.
    const QPointer<DecryptScreen> self(this);
    const int generation = m_generation;
    // Only the page that started the attempt, still showing the same packet, hears of its end.
    const auto current = [self, generation] { return self && self->m_generation == generation; };
    // The continuation is owned by the application, not the page: the service has counted the attempt before its
    // derivation and records its end even when the page has closed in between. A cancelled derivation is given back.
    GuardedDecrypt::decrypt(*active, std::move(password), m_cancel)
        .then(QCoreApplication::instance(), [self, current](QFuture<GuardedDecryptResult> future) {
            GuardedDecryptResult result;
            try {
                // Rethrows whatever the worker threw, which is how the handlers below tell a
                // cancelled derivation from a guard that failed.
                result = FutureErrors::takeResult(future);
            } catch (const DerivationCancelled&) {
                // Being cancelled is not an error to the person: the page only becomes usable
                // again, with no message.
                if (current()) {
                    self->m_busy = false;
                    self->refresh();
                }
                return;
            } catch (...) {
                // The guard could not count it: never stay busy; say why and keep the counts.
                if (current()) {
                    self->m_busy = false;
                    self->m_error = StoreMessages::describe(std::current_exception());
                    self->refresh();
                }
                return;
            }
            // Covers this copy of the phrase on every way out, including when the page has closed
            // or moved to another packet and does not take the result.
            ScopedStringWipe wipePhrase(result.phrase);
            if (current()) {
                self->attemptFinished(result);
            }
        });
}

void DecryptScreen::attemptFinished(const GuardedDecryptResult& result)
{
    m_busy = false;
    // Success is the only outcome that sets a phrase. The countdown starts in the same step, so no
    // phrase is shown without a time limit.
    if (result.outcome == GuardedDecryptResult::Outcome::Opened) {
        m_remaining = result.remaining;
        m_phrase = result.phrase;
        m_countdown = kShowSeconds;
        m_countdownTimer->start();
        refresh();
        return;
    }
    // A wrong password, a damaged packet, or a seed that another attempt (another window, the command-line tool)
    // has locked meanwhile.
    m_locked = result.outcome == GuardedDecryptResult::Outcome::Locked || result.lockSeconds > 0;
    // A locked seed counts as having no attempts left, whatever number came with the result.
    m_remaining = m_locked ? 0 : result.remaining;
    // A wrong password with 2 attempts left puts 2 into the message, and refresh() passes the same
    // number to the counter, which turns red.
    m_error = m_locked ? AppStrings::t("decrypt_err_locked")
                       : AppStrings::t(QStringLiteral("decrypt_err_wrong"),
                                       {{QStringLiteral("n"), QString::number(result.remaining)}});
    // Without the timer the page would stay on the locked panel after the lock has run out.
    if (m_locked) {
        startRecheck();
    }
    refresh();
}

void DecryptScreen::tick()
{
    // The phrase may have gone since the last tick; the timer then stops itself.
    if (!m_phrase) {
        m_countdownTimer->stop();
        return;
    }
    // With 2 on display, the next tick shows 1 and the one after reaches 0, which drops the
    // phrase, stops the timer and brings back the password form.
    --m_countdown;
    if (m_countdown <= 0) {
        m_countdown = 0;
        dropPhrase();
        m_countdownTimer->stop();
    }
    refresh();
}

void DecryptScreen::dropPhrase()
{
    // The characters are overwritten before the string is released, since freeing the memory alone
    // would leave them in it.
    if (m_phrase) {
        wipeString(*m_phrase);
        m_phrase.reset();
    }
    // The editor holds its own copy of the text, so wiping the member is not enough.
    if (m_phraseView != nullptr) {
        m_phraseView->document()->clear();
    }
}

void DecryptScreen::copyPhrase()
{
    if (!m_phrase) {
        return;
    }
    Clipboard::CopiedSecret copied = Clipboard::copySecret(*m_phrase);
    // Each copy takes the next number, and the scheduled function compares its own with the
    // latest. If copy 1 is followed by copy 2, the first timer finds 2 and does nothing, so the
    // second copy keeps its full time. The function captures the counter and not the page, so the
    // clipboard is still cleared after the page has closed.
    const int generation = ++*m_copyGeneration;
    m_timing.schedule(m_timing.clipboardClearMs, [counter = m_copyGeneration, generation, copied = std::move(copied)] {
        // Only the last copy's clearing runs, and only while the clipboard still holds that copy: what the person
        // copied since, here or in another program, is theirs.
        if (*counter == generation) {
            Clipboard::clearIfHolds(copied);
        }
    });
    showFloatingMessage(this, AppStrings::t("decrypt_copied_auto_clear"), FloatingMessageKind::Success);
}

void DecryptScreen::closeResult()
{
    dropPhrase();
    m_countdownTimer->stop();
    refresh();
    // Comes after refresh(), which makes the password form visible again: a hidden field cannot
    // take the keyboard.
    m_password->lineEdit()->setFocus(Qt::OtherFocusReason);
}

void DecryptScreen::setParseError()
{
    m_parseError = AppStrings::t("decrypt_parse_error");
    refresh();
}

void DecryptScreen::loadPayload()
{
    // Surrounding spaces and line breaks, common in copied text, are dropped. An empty field is
    // ignored without an error.
    const QString text = m_pasteEdit->toPlainText().trimmed();
    if (text.isEmpty()) {
        return;
    }
    try {
        // If parsing throws, the assignment does not happen and m_pasted keeps its value, so the
        // page never holds half a packet.
        m_pasted = SeedPacket::fromQrPayload(text);
    } catch (const PacketRefusedError& e) {
        // A packet, but one that no reader takes: the reason, not "unrecognised format".
        m_parseError = QString::fromUtf8(e.what());
        refresh();
        return;
    } catch (...) {
        setParseError();
        return;
    }
    m_parseError.reset();
    // Must come before checkLock(), which notes the generation its answer has to match and returns
    // at once if m_checking is still set from an earlier packet.
    nextPacket();
    refresh();
    checkLock();
    m_password->lineEdit()->setFocus(Qt::OtherFocusReason);
}

void DecryptScreen::pasteFromClipboard()
{
    const QString text = Clipboard::text();
    if (text.isEmpty()) {
        return;
    }
    // Checked before the text reaches the editor, because setPlainText() does not go through the
    // editor's paste handling.
    if (text.size() > kMaxPasteChars) {
        setParseError();
        return;
    }
    // Replaces what was in the field but does not load it; that remains a separate step.
    m_pasteEdit->setPlainText(text);
}

QAbstractButton* DecryptScreen::paperButton() const
{
    return m_paperButton;
}

void DecryptScreen::checkPaperBackup()
{
    // One paper check at a time: a further click while a dialog exists does nothing.
    if (m_paperDialog != nullptr) {
        return;
    }
    const QString text = m_pasteEdit->toPlainText().trimmed();
    // Text already in the field is what gets checked; a file is asked for only when the field is
    // empty. The bytes are taken here, so the check itself never reads the widget.
    if (!text.isEmpty()) {
        m_paperDialog = PaperCheckDialog::open(this, [bytes = text.toUtf8()] { return PaperCheck::checkText(bytes); });
        return;
    }
    // The file chooser is supplied from outside and may be absent, in which case the button does
    // nothing for an empty field.
    if (!m_dialogs.chooseFile) {
        return;
    }
    const QString path = m_dialogs.chooseFile(this, AppStrings::t("paper_pick_title"), QString());
    // An empty path means the person chose no file.
    if (path.isEmpty()) {
        return;
    }
    // The result can arrive after the page has closed, so the callback holds a guarded pointer.
    const QPointer<DecryptScreen> self(this);
    m_paperDialog = PaperCheckDialog::open(
        this, [path] { return PaperCheck::checkFile(path); },
        [self](const PaperCheck::Result& result) {
            // Only a packet read from the sheet, and only into an empty field of a page that has no packet yet.
            if (self == nullptr || !result.packet || self->m_given || self->m_pasted ||
                !self->m_pasteEdit->toPlainText().isEmpty()) {
                return;
            }
            // The packet is only put into the field. The person still has to load it, which then
            // goes through the same parsing and lock check as pasted text.
            self->m_pasteEdit->setPlainText(result.packet->toJsonString());
        },
        [](const PaperCheck::Result& result) {
            return result.packet ? AppStrings::t("paper_loaded_for_test") : QString();
        });
}

void DecryptScreen::closePastedPacket()
{
    // A packet handed in belongs to the page for its whole life; only a pasted one can be put
    // away.
    if (m_given || !m_pasted) {
        return;
    }
    m_pasted.reset();
    dropPhrase();
    m_countdownTimer->stop();
    m_error.reset();
    // The password typed for this packet must not be waiting in the field for the next one.
    m_password->lineEdit()->clear();
    // Stops a derivation still running for the closed packet and clears the lock, so that the next
    // packet starts from a fresh state.
    nextPacket();
    refresh();
    // The paste form has just become visible through refresh(), so the keyboard can go to it now.
    m_pasteEdit->setFocus(Qt::OtherFocusReason);
}
