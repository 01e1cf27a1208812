/*
 * Builds the page where a recovery phrase is typed and turned into an encrypted packet, and drives
 * it to the end. Each edit of the phrase redoes the word checks, whose results are kept in members
 * so that the notice texts can be rebuilt without reading the phrase again. encrypt() validates
 * the form, makes sure a storage folder is chosen and starts the derivation; its continuation
 * hands the packet to saveAndLeave(), which writes it on another thread, and leave() then swaps
 * the page for the next one. The busy flag stays set over that whole chain, and each way out of it
 * has to release it.
 */
#include "screens/encrypt_screen.h"

#include "app_theme.h"
#include "crypto/bip39_validator.h"
#include "crypto/future_errors.h"
#include "crypto/seed_crypto.h"
#include "l10n/app_strings.h"
#include "l10n/bip39_messages.h"
#include "platform/clock.h"
#include "platform/dedicated_thread.h"
#include "screens/page_parts.h"
#include "services/seeds_notifier.h"
#include "services/seeds_storage.h"
#include "widgets/app_button.h"
#include "widgets/app_text_field.h"
#include "widgets/appearance.h"
#include "widgets/bip39_field.h"
#include "widgets/control_kit.h"
#include "widgets/dialog_frame.h"
#include "widgets/floating_messages.h"
#include "widgets/gradient_background.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/paint_helpers.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <array>

using PageParts::NoticeBox;
using PaintHelpers::setLabelStyle;
using PaintHelpers::uiFont;
using PaintHelpers::withOpacity;

namespace {

constexpr int kAnimMs = 300;
constexpr int kMaxBodyWidth = 1000;

// Three numbered circles joined by two lines: Seed, Password, Done. Colours and glows move over 300 ms.
class StepIndicator : public QWidget
{
public:
    explicit StepIndicator(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("stepIndicator"));
        setFixedHeight(64);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // One animation drives one entry of m_t. The index is captured by value, so each callback
        // writes its own slot, and the update() calls of the five animations within one tick are
        // merged by Qt into a single repaint.
        for (size_t i = 0; i < m_anims.size(); ++i) {
            auto* anim = new QVariantAnimation(this);
            anim->setDuration(kAnimMs);
            anim->setEasingCurve(QEasingCurve::InOutCubic);
            connect(anim, &QVariantAnimation::valueChanged, this, [this, i](const QVariant& v) {
                m_t[i] = v.toReal();
                update();
            });
            m_anims[i] = anim;
        }
        // The resting state is set directly, without animation. setStep(0) could not do it,
        // because m_step is already 0 and the call would return early, leaving the first circle
        // unlit.
        m_t = targets(0);
        bindAppearance(this, [this] {
            setAccessibleName(accessibleText());
            update();
        });
    }

    // Moves all five values towards the new step from wherever they stand now, not from the old
    // step's end values. If circle 1 has reached 0.4 on its way up and the step falls back to 0,
    // it runs from 0.4 to 0 without a jump. Values whose start and end are equal, such as circle
    // 0, run with no visible change.
    void setStep(int step)
    {
        if (step == m_step) {
            return;
        }
        m_step = step;
        const auto to = targets(step);
        for (size_t i = 0; i < m_anims.size(); ++i) {
            m_anims[i]->stop();
            m_anims[i]->setStartValue(m_t[i]);
            m_anims[i]->setEndValue(to[i]);
            m_anims[i]->start();
        }
        setAccessibleName(accessibleText());
    }
    int step() const { return m_step; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const std::array<QString, 3> titles{AppStrings::t("encrypt_step_seed"), AppStrings::t("encrypt_step_password"),
                                            AppStrings::t("encrypt_step_done")};
        // The width is cut into three equal slots with a circle in the middle of each. At a width
        // of 600 a slot is 200, the centres lie at 100, 300 and 500, and the first line runs from
        // 120 to 280, which leaves 6 px of air beside each circle of radius 14.
        const qreal slot = width() / 3.0;
        const qreal cy = 16;
        const qreal r = 14;
        // Lines first, under the circles.
        for (int l = 0; l < 2; ++l) {
            const qreal x1 = slot * l + slot / 2 + r + 6;
            const qreal x2 = slot * (l + 1) + slot / 2 - r - 6;
            const QColor lit = withOpacity(AppTheme::accent(), 0.5);
            // Entries 3 and 4 of m_t belong to the lines, so line l reads m_t[3 + l]. The mix runs
            // from the plain border colour at 0 to the half-transparent accent at 1.
            p.setPen(QPen(PaintHelpers::mix(AppTheme::border(), lit, m_t[3 + l]), 2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(x1, cy), QPointF(x2, cy));
        }
        for (int s = 0; s < 3; ++s) {
            const qreal cx = slot * s + slot / 2;
            const qreal t = m_t[s];
            const QColor colour = PaintHelpers::mix(AppTheme::border(), AppTheme::accent(), t);
            if (t > 0.01) {
                // The soft glow of the active step.
                QRadialGradient glow(QPointF(cx, cy), r * 1.9);
                glow.setColorAt(0.0, withOpacity(AppTheme::accent(), 0.35 * t));
                glow.setColorAt(1.0, withOpacity(AppTheme::accent(), 0.0));
                p.setPen(Qt::NoPen);
                p.setBrush(glow);
                p.drawEllipse(QPointF(cx, cy), r * 1.9, r * 1.9);
            }
            p.setPen(QPen(colour, 1.5));
            // The fill grows from 18 % opacity at rest to fully opaque at t = 1; halfway it is
            // 0.18 + 0.41 = 0.59. The digit or check mark turns white past that halfway point,
            // when the fill is strong enough to carry it.
            p.setBrush(withOpacity(colour, 0.18 + 0.82 * t));
            p.drawEllipse(QPointF(cx, cy), r, r);
            const QColor inner = t > 0.5 ? QColor(Qt::white) : AppTheme::textMuted();
            // The check mark depends on m_step and not on t, so it replaces the digit at once
            // while the colours are still moving.
            if (done(s)) {
                Icons::paint(p, QRectF(cx - 8, cy - 8, 16, 16), Icons::Icon::Check, inner);
            } else {
                p.setPen(inner);
                p.setFont(uiFont(12, QFont::Bold));
                p.drawText(QRectF(cx - r, cy - r, 2 * r, 2 * r), Qt::AlignCenter, QString::number(s + 1));
            }
            p.setPen(PaintHelpers::mix(AppTheme::textMuted(), AppTheme::textPrimary(), t));
            p.setFont(uiFont(11, t > 0.5 ? QFont::Bold : QFont::Medium));
            // The title sits below the circle, centred in its slot, and is shortened with an
            // ellipsis to the slot width less 4 px, so that long translations do not run into
            // their neighbours.
            p.drawText(QRectF(cx - slot / 2, cy + r + 6, slot, 18), Qt::AlignHCenter | Qt::AlignTop,
                       p.fontMetrics().elidedText(titles[s], Qt::ElideRight, static_cast<int>(slot) - 4));
        }
    }

private:
    // Circles 0..2 (active), lines 0..1 (lit), in that order.
    static std::array<qreal, 5> targets(int step)
    {
        // Step 0 gives {1, 0, 0, 0, 0}, step 1 gives {1, 1, 0, 1, 0} and step 2 gives five ones. A
        // line lights up together with the circle it leads to, and the first circle is lit at
        // every step.
        return {1.0, step > 0 ? 1.0 : 0.0, step > 1 ? 1.0 : 0.0, step > 0 ? 1.0 : 0.0, step > 1 ? 1.0 : 0.0};
    }
    // The third circle has no step after it, so it keeps its number 3 even when it is active; only
    // the first two turn into check marks.
    bool done(int s) const { return s < 2 && m_step > s; }
    QString accessibleText() const
    {
        const std::array<QString, 3> titles{AppStrings::t("encrypt_step_seed"), AppStrings::t("encrypt_step_password"),
                                            AppStrings::t("encrypt_step_done")};
        // Screen readers hear the title of the current step alone. The upper clamp keeps the index
        // inside the three titles.
        return titles[static_cast<size_t>(std::min(m_step, 2))];
    }

    // m_step changes at once, while m_t holds the values being painted and catches up over the
    // animation. m_anims[i] writes m_t[i], so both arrays must keep the order used by targets().
    int m_step = 0;
    std::array<qreal, 5> m_t{};
    std::array<QVariantAnimation*, 5> m_anims{};
};

// A numbered badge, a bold title and a subtitle under it.
QWidget* sectionHeader(int number, const char* titleKey, const char* subKey, QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* badge = new QLabel(QString::number(number), header);
    badge->setFixedSize(26, 26);
    badge->setAlignment(Qt::AlignCenter);
    row->addWidget(badge, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(header);
    auto* sub = new QLabel(header);
    sub->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    // The lambda copies the widget pointers and the two key pointers, not the key texts. The keys
    // must therefore outlive the header, which holds for the string literals passed in this file.
    bindAppearance(header, [=] {
        // The badge is a circle painted from the palette: its own Window colour, rounded by its mask.
        QPalette pal = badge->palette();
        pal.setColor(QPalette::Window, withOpacity(AppTheme::accent(), 0.18));
        pal.setColor(QPalette::WindowText, AppTheme::accent());
        badge->setPalette(pal);
        badge->setAutoFillBackground(true);
        badge->setMask(QRegion(0, 0, 26, 26, QRegion::Ellipse));
        badge->setFont(uiFont(12, QFont::Bold));
        title->setText(AppStrings::t(titleKey));
        setLabelStyle(title, uiFont(16, QFont::Bold), AppTheme::textPrimary());
        sub->setText(AppStrings::t(subKey));
        setLabelStyle(sub, uiFont(12), AppTheme::textSecondary());
    });
    return header;
}

// An icon on a faint tile of the accent, then a fixed technical text in bold.
QWidget* infoRow(Icons::Icon icon, const QString& text, QWidget* parent)
{
    auto* rowWidget = new QWidget(parent);
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    auto* tile = new QLabel(rowWidget);
    tile->setFixedSize(34, 34);
    tile->setAlignment(Qt::AlignCenter);
    auto* label = new QLabel(text, rowWidget);
    row->addWidget(tile);
    row->addWidget(label, 1);
    bindAppearance(rowWidget, [=] {
        QPalette pal = tile->palette();
        pal.setColor(QPalette::Window, withOpacity(AppTheme::accent(), 0.12));
        tile->setPalette(pal);
        tile->setAutoFillBackground(true);
        // The accent colour is baked into the pixmap, so the icon is drawn here together with the
        // palette. The device pixel ratio keeps it sharp on scaled displays.
        tile->setPixmap(Icons::pixmap(icon, 18, AppTheme::accent(), Icons::Style::Filled, tile->devicePixelRatioF()));
        setLabelStyle(label, uiFont(13, QFont::Bold), AppTheme::textPrimary());
    });
    return rowWidget;
}

// A check mark beside a wrapping, translated text. The key is kept as a bare pointer by the
// callback, so pass a string literal; the icon is aligned to the top to stay level with the first
// line when the text wraps.
QWidget* tipRow(const char* key, QWidget* parent)
{
    auto* rowWidget = new QWidget(parent);
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 3, 0, 3);
    row->setSpacing(10);
    auto* icon = new QLabel(rowWidget);
    auto* label = new QLabel(rowWidget);
    label->setWordWrap(true);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(label, 1);
    bindAppearance(rowWidget, [=] {
        icon->setPixmap(Icons::pixmap(Icons::Icon::CheckCircle, 16, AppTheme::success(), Icons::Style::Outlined,
                                      icon->devicePixelRatioF()));
        label->setText(AppStrings::t(key));
        setLabelStyle(label, uiFont(13), AppTheme::textSecondary());
    });
    return rowWidget;
}

} // namespace

EncryptScreen::EncryptScreen(DetailPageFactory detailPage, QWidget* parent)
    : QWidget(parent), m_detailPage(std::move(detailPage))
{
    setObjectName(QStringLiteral("encryptScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    m_topBar = new PageParts::TopBar([] { return AppStrings::t("encrypt_title"); }, this);
    page->addWidget(m_topBar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("encryptScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* viewport = new QWidget(scroll);
    auto* centre = new QHBoxLayout(viewport);
    centre->setContentsMargins(24, 8, 24, 32);
    m_body = new QWidget(viewport);
    m_body->setObjectName(QStringLiteral("encryptBody"));
    m_body->setMaximumWidth(kMaxBodyWidth);
    // The body has all the stretch until it reaches its maximum width; only then do the two empty
    // stretches share the rest and centre it. With 1200 px, the margins leave 1152, the body takes
    // 1000 and 76 remain on each side.
    centre->addStretch(0);
    centre->addWidget(m_body, 1);
    centre->addStretch(0);
    auto* columns = new QHBoxLayout(m_body);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(24);
    // Both columns must be built before the bindAppearance call below, because its callback uses
    // the fields, the button and the notice boxes without checking the pointers. The form and the
    // panel share the width 3 to 2.
    columns->addWidget(buildFormColumn(m_body), 3, Qt::AlignTop);
    columns->addWidget(buildInfoPanel(m_body), 2, Qt::AlignTop);
    scroll->setWidget(viewport);
    page->addWidget(new GradientBackground(scroll, true, 0.6, this), 1);

    // The password fields expose no text: Qt gives screen readers only bullets for a masked line edit.
    bindAppearance(this, [this] {
        m_phrase->setLabel(AppStrings::t("encrypt_label_seed"));
        m_phrase->setHint(AppStrings::t("encrypt_hint_seed"));
        m_label->setLabel(AppStrings::t("encrypt_label_label"));
        m_label->setHint(AppStrings::t("encrypt_hint_label"));
        m_label->lineEdit()->setAccessibleName(AppStrings::t("encrypt_label_label"));
        m_password->setLabel(AppStrings::t("encrypt_label_pass"));
        m_password->lineEdit()->setAccessibleName(AppStrings::t("encrypt_label_pass"));
        m_confirm->setLabel(AppStrings::t("encrypt_label_confirm"));
        m_confirm->lineEdit()->setAccessibleName(AppStrings::t("encrypt_label_confirm"));
        m_button->setLabel(AppStrings::t("encrypt_btn"));
        m_button->setAccessibleName(AppStrings::t("encrypt_btn"));
        // Rebuilds the notice texts from the stored results of the last check, so new wording
        // needs no second pass over the phrase. The checksum text has no arguments and is set just
        // once per call, whether or not its box is visible.
        refreshWordNotices();
        m_checksumBox->setText(AppStrings::t("val_bip39_checksum"));
        update();
    });
}

EncryptScreen::~EncryptScreen()
{
    // A derivation still running has nobody to report to.
    m_cancel.cancel();
    // The child widgets still exist here, since the base class deletes them after this body has
    // run. A change handler set off by the clearing therefore still finds the members it uses.
    wipeFields();
}

QString EncryptScreen::defaultLabel(const QDate& localDate)
{
    // Day and month are passed as separate named arguments, so the translated text decides their
    // order. They carry no leading zeros: 5 March gives day 5 and month 3.
    return AppStrings::t(QStringLiteral("encrypt_default_label"),
                         {{QStringLiteral("day"), QString::number(localDate.day())},
                          {QStringLiteral("month"), QString::number(localDate.month())}});
}

// Creates the whole form from top to bottom and stores the widgets the rest of the class works
// with. The text fields and the button start with empty labels; the constructor's appearance
// callback fills them in. Everything is parented to the column, so Qt's object tree frees it.
QWidget* EncryptScreen::buildFormColumn(QWidget* parent)
{
    auto* column = new QWidget(parent);
    column->setObjectName(QStringLiteral("formColumn"));
    column->setMinimumWidth(360);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* steps = new StepIndicator(column);
    m_stepIndicator = steps;
    layout->addWidget(steps);
    layout->addSpacing(20);

    layout->addWidget(sectionHeader(1, "encrypt_section1_title", "encrypt_section1_sub", column));
    layout->addSpacing(14);

    m_phrase = new Bip39Field(column);
    m_phrase->setObjectName(QStringLiteral("phraseField"));
    // The page opens ready for the phrase.
    Kit::forwardFocus(this, m_phrase->editor());
    // Only an empty phrase or a wrong number of words blocks sealing. Unknown words, a failed
    // checksum and mixed lists are reported by checkBip39() as warnings and do not stop encrypt().
    // The refused count is put into the message as n.
    m_phrase->setValidator([](const QString& text) -> std::optional<QString> {
        if (text.trimmed().isEmpty()) {
            return AppStrings::t("val_required");
        }
        const qsizetype count = Bip39Validator::wordsOf(text).size();
        if (!Bip39Validator::isValidWordCount(count)) {
            return AppStrings::t(QStringLiteral("val_word_count"), {{QStringLiteral("n"), QString::number(count)}});
        }
        return std::nullopt;
    });
    m_phrase->setOnChanged([this](const QString& text) { onPhraseChanged(text); });
    // Which words count as finished can change apart from the text, so the check also hangs on
    // this signal and not on the text handler alone.
    connect(m_phrase, &Bip39Field::finishedWordsChanged, this, [this] { checkBip39(); });
    layout->addWidget(m_phrase);
    layout->addSpacing(8);

    m_wordCount = new WordCountChip(column);
    layout->addWidget(m_wordCount);

    m_invalidBox = new NoticeBox(NoticeBox::Kind::Warning, Icons::Icon::Alert, column);
    m_invalidBox->setObjectName(QStringLiteral("invalidWordsBox"));
    // An explicit hide() keeps the box hidden when the page itself is shown. From then on
    // checkBip39() alone decides whether it is visible; the same holds for the two boxes below.
    m_invalidBox->hide();
    layout->addSpacing(8);
    layout->addWidget(m_invalidBox);
    m_checksumBox = new NoticeBox(NoticeBox::Kind::Warning, Icons::Icon::Alert, column);
    m_checksumBox->setObjectName(QStringLiteral("checksumBox"));
    m_checksumBox->hide();
    layout->addSpacing(8);
    layout->addWidget(m_checksumBox);
    m_mixedBox = new NoticeBox(NoticeBox::Kind::Warning, Icons::Icon::Alert, column);
    m_mixedBox->setObjectName(QStringLiteral("mixedListsBox"));
    m_mixedBox->hide();
    layout->addSpacing(8);
    layout->addWidget(m_mixedBox);
    layout->addSpacing(10);

    m_label = new AppTextField(QString(), column);
    m_label->setObjectName(QStringLiteral("labelField"));
    layout->addWidget(m_label);
    layout->addSpacing(28);

    layout->addWidget(sectionHeader(2, "encrypt_section2_title", "encrypt_section2_sub", column));
    layout->addSpacing(14);

    m_password = new AppTextField(QString(), column);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setObscure(true);
    // Seven characters are refused and eight pass. The text is not trimmed, so spaces count, and
    // encrypt() likewise passes the password on exactly as typed.
    m_password->setValidator([](const QString& text) -> std::optional<QString> {
        if (text.isEmpty()) {
            return AppStrings::t("val_required");
        }
        if (text.size() < 8) {
            return AppStrings::t("val_min8");
        }
        return std::nullopt;
    });
    m_password->setOnChanged([this](const QString& text) { onPasswordChanged(text); });
    layout->addWidget(m_password);
    layout->addSpacing(10);

    m_strength = new PasswordStrengthBar(0, column);
    layout->addWidget(m_strength);
    layout->addSpacing(16);

    m_confirm = new AppTextField(QString(), column);
    m_confirm->setObjectName(QStringLiteral("confirmField"));
    m_confirm->setObscure(true);
    // Reads the password field at the moment of validation, so it compares with the current text
    // and not with an earlier one. Two empty fields match here; the password's own validator
    // reports that case.
    m_confirm->setValidator([this](const QString& text) -> std::optional<QString> {
        if (text != m_password->text()) {
            return AppStrings::t("val_pass_mismatch");
        }
        return std::nullopt;
    });
    layout->addWidget(m_confirm);
    layout->addSpacing(20);

    auto* warning = new NoticeBox(NoticeBox::Kind::Warning, Icons::Icon::Alert, column);
    warning->setObjectName(QStringLiteral("warningBanner"));
    bindAppearance(warning, [warning] {
        warning->setAccessiblePrefix(AppStrings::t("encrypt_warning_heard_prefix"));
        warning->setText(AppStrings::t("encrypt_warning"));
    });
    layout->addWidget(warning);
    layout->addSpacing(20);

    m_button = new AppButton(
        QString(), [this] { encrypt(); }, column);
    m_button->setObjectName(QStringLiteral("encryptButton"));
    m_button->setLeadingIcon(Icons::Icon::Lock);
    m_button->setExpanding(true);
    layout->addWidget(m_button);

    m_loadingRow = new QWidget(column);
    m_loadingRow->setObjectName(QStringLiteral("loadingRow"));
    auto* loading = new QHBoxLayout(m_loadingRow);
    loading->setContentsMargins(0, 12, 0, 0);
    loading->setSpacing(8);
    loading->addStretch(1);
    auto* spinner = new KitSpinner(12, 2, m_loadingRow);
    spinner->setFixedSize(16, 16);
    loading->addWidget(spinner);
    auto* loadingText = new QLabel(m_loadingRow);
    loading->addWidget(loadingText);
    loading->addStretch(1);
    bindAppearance(loadingText, [loadingText] {
        loadingText->setText(AppStrings::t("encrypt_loading"));
        setLabelStyle(loadingText, uiFont(12), AppTheme::textSecondary());
    });
    m_loadingRow->hide();
    layout->addWidget(m_loadingRow);

    // Keyboard: Enter in the label and password fields moves on; in the last field it presses the button.
    connect(m_label->lineEdit(), &QLineEdit::returnPressed, this, [this] { m_password->lineEdit()->setFocus(); });
    connect(m_password->lineEdit(), &QLineEdit::returnPressed, this, [this] { m_confirm->lineEdit()->setFocus(); });
    // This calls encrypt() directly and does not go through the button, so the button's loading
    // state has no say here; the busy check at the top of encrypt() does that work.
    connect(m_confirm->lineEdit(), &QLineEdit::returnPressed, this, [this] { encrypt(); });
    return column;
}

QWidget* EncryptScreen::buildInfoPanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("infoPanel"));
    panel->setMinimumWidth(240);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* security = new GlassCard(nullptr, false, panel);
    security->contentLayout()->setSpacing(8);
    security->contentLayout()->addWidget(PageParts::cardHeading(
        Icons::Icon::Shield, [] { return AppTheme::success(); }, [] { return AppStrings::t("encrypt_security_title"); },
        security));
    security->contentLayout()->addSpacing(4);
    // These three rows are fixed display texts, not values read from the encryption code. A change
    // of cipher, derivation or iteration count has to be repeated here by hand.
    security->contentLayout()->addWidget(infoRow(Icons::Icon::Lock, QStringLiteral("AES-256-GCM"), security));
    security->contentLayout()->addWidget(infoRow(Icons::Icon::Key, QStringLiteral("PBKDF2-SHA512"), security));
    security->contentLayout()->addWidget(infoRow(Icons::Icon::Repeat, QStringLiteral("600k iterations"), security));
    layout->addWidget(security);

    auto* tips = new GlassCard(nullptr, false, panel);
    tips->contentLayout()->setSpacing(6);
    tips->contentLayout()->addWidget(PageParts::cardHeading(
        Icons::Icon::Lightbulb, [] { return AppTheme::warning(); }, [] { return AppStrings::t("encrypt_tips_title"); },
        tips));
    tips->contentLayout()->addSpacing(4);
    tips->contentLayout()->addWidget(tipRow("encrypt_tip_bip39", tips));
    tips->contentLayout()->addWidget(tipRow("encrypt_tip_password", tips));
    tips->contentLayout()->addWidget(tipRow("encrypt_tip_seed", tips));
    layout->addWidget(tips);
    return panel;
}

// The background colour is read at paint time, which is why the constructor's appearance callback
// ends with update().
void EncryptScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), AppTheme::background());
}

// Keeps the page's step and the indicator's in line; change the step only through here. The
// indicator is stored as a plain QWidget because its class is local to this source file, and the
// cast holds as long as buildFormColumn() puts a StepIndicator there.
void EncryptScreen::setStep(int step)
{
    m_step = step;
    static_cast<StepIndicator*>(m_stepIndicator)->setStep(step);
}

// Any text other than blanks moves the page to step 1, valid or not, and emptying the field brings
// it back to 0. checkBip39() takes no argument and reads the field itself, so the field must
// already hold the new text.
void EncryptScreen::onPhraseChanged(const QString& text)
{
    setStep(text.trimmed().isEmpty() ? 0 : 1);
    m_wordCount->setPhrase(text);
    checkBip39();
}

void EncryptScreen::onPasswordChanged(const QString& text)
{
    m_strength->setScore(Quarvelo::passwordStrength(text));
    // A password typed before the phrase leaves the step at 0, because the phrase is still what is
    // missing.
    if (!m_phrase->text().trimmed().isEmpty() && !text.isEmpty()) {
        setStep(1);
    }
}

// Collects everything in locals first and then stores the results together, so the members always
// describe the same check. A blank phrase skips the work and stores empty results, which hides all
// three boxes.
void EncryptScreen::checkBip39()
{
    QString phrase = m_phrase->text();
    const ScopedStringWipe wipe(phrase);
    // A word is flagged once it is finished, not while its first letters are being typed.
    QString finished = m_phrase->finishedText();
    const ScopedStringWipe wipeFinished(finished);
    QStringList invalid;
    QList<std::pair<QString, QStringList>> suggestions;
    bool mismatch = false;
    Bip39Detection detection;
    if (!phrase.trimmed().isEmpty()) {
        try {
            // The phrase's list, from its finished words: read once, then cached (the English one alone while every
            // word is English). A check is then one pass over the typed words.
            detection = Bip39Validator::detectList(finished);
            const Bip39WordSet& words = Bip39Validator::loadWords(detection.list);
            invalid = Bip39Validator::invalidWords(finished, words);
            // The checksum needs the whole phrase and not just the finished words: the last word
            // may not count as finished yet, and without it the phrase would be one word short.
            mismatch = Bip39Validator::checksumMismatch(phrase, words);
            // A word mistyped twice gets one suggestion line, while the list of invalid words
            // itself stays as it was returned. Words with no near match appear only in that list.
            QStringList distinct = invalid;
            distinct.removeDuplicates();
            for (const QString& word : std::as_const(distinct)) {
                const QStringList near = Bip39Validator::suggestionsFor(word, words);
                if (!near.isEmpty()) {
                    suggestions.append({word, near});
                }
            }
        } catch (const Bip39LoadError&) {
            // Without the lists there is nothing to warn about.
        }
    }
    m_invalidWords = invalid;
    m_suggestions = suggestions;
    m_checksumMismatch = mismatch;
    m_detection = detection;
    // The texts are written before the boxes are shown, so a box never appears with the words of
    // the previous check.
    refreshWordNotices();
    m_invalidBox->setVisible(!m_invalidWords.isEmpty());
    m_checksumBox->setVisible(m_checksumMismatch);
    m_mixedBox->setVisible(m_detection.mixed());
}

// Sets texts only and leaves visibility to checkBip39(), so the appearance callback can call it
// without making a box appear. The first line lists all invalid words, and one line follows for
// each word that has suggestions. With nothing to report the old text stays, which nobody sees
// because the box is hidden.
void EncryptScreen::refreshWordNotices()
{
    if (!m_invalidWords.isEmpty()) {
        QStringList lines{AppStrings::t(QStringLiteral("val_bip39_invalid"),
                                        {{QStringLiteral("words"), m_invalidWords.join(QStringLiteral(", "))}})};
        for (const auto& [word, near] : std::as_const(m_suggestions)) {
            lines << Bip39Messages::didYouMean(word, near);
        }
        m_invalidBox->setText(lines.join(QLatin1Char('\n')));
    }
    if (m_detection.mixed()) {
        m_mixedBox->setText(Bip39Messages::mixedLists(m_detection));
    }
}

// Only the body stops taking mouse input: the top bar lies outside it and stays usable, and keys
// still reach the fields. That is why encrypt() tests the flag itself and why leave() checks that
// this page is still on top.
void EncryptScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_button->setLoading(busy);
    m_loadingRow->setVisible(busy);
    // Clicks on the form while the packet is made go nowhere; the button's busy state blocks a second start.
    m_body->setAttribute(Qt::WA_TransparentForMouseEvents, busy);
}

void EncryptScreen::encrypt()
{
    // Enter in the last field arrives here even while work is running. A second run would replace
    // m_cancel, and the destructor could then no longer cancel the first derivation.
    if (m_busy) {
        return;
    }
    // Both results are computed before either is tested, so a bad phrase does not keep the errors
    // of the other fields from showing.
    const bool phraseOk = m_phrase->validate();
    const bool fieldsOk = AppTextField::validateAll(m_body);
    if (!phraseOk || !fieldsOk) {
        if (!phraseOk) {
            PageParts::announce(m_phrase);
            m_phrase->editor()->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    setBusy(true);
    // Checked before the derivation, so the slow work is not started when no folder has been
    // chosen. An exception counts as no folder: the busy state is released and the user gets the
    // dialog.
    bool explicitDirs = false;
    try {
        explicitDirs = SeedsStorage::hasExplicitDirs();
    } catch (...) {
        explicitDirs = false;
    }
    if (!explicitDirs) {
        setBusy(false);
        showNoDirsError();
        return;
    }

    QString phrase = m_phrase->text().trimmed();
    QString password = m_password->text();
    // Strings in Qt share their buffers until one is changed. Detaching gives these two their own,
    // so what is moved into the encryption shares no storage with the fields' text.
    phrase.detach();
    password.detach();
    QString label = m_label->text().trimmed();
    if (label.isEmpty()) {
        // The clock gives UTC, and the date is taken after conversion to local time: 23:30 UTC on
        // 4 March is already 5 March one hour further east, and the label says so. A label of
        // blanks alone also ends up here.
        label = defaultLabel(Clock::nowUtc().toLocalTime().date());
    }
    // Each run gets its own token, and the member keeps the one passed to the derivation so that
    // the destructor can cancel it.
    m_cancel = CancelToken();
    // With the page as context, the continuation runs on the page's thread and is dropped if the
    // page is destroyed first. It takes the future and not the packet, so it also runs on failure.
    // On success the busy state stays set for the save; a cancellation ends quietly, and other
    // errors, including one thrown by saveAndLeave() itself, are shown.
    Quarvelo::encrypt(std::move(phrase), std::move(password), label, m_cancel)
        .then(this, [this](QFuture<SeedPacket> sealed) {
            try {
                saveAndLeave(FutureErrors::takeResult(sealed));
            } catch (const DerivationCancelled&) {
                setBusy(false);
            } catch (...) {
                setBusy(false);
                showFloatingMessage(this,
                                    AppStrings::t("error") + QStringLiteral(" : ") +
                                        FutureErrors::messageOf(std::current_exception()),
                                    FloatingMessageKind::Error);
            }
        });
}

// Writes the packet on its own thread and returns at once; the outcome arrives in the continuation
// on the page's thread. Both lambdas hold their own copy of the packet, because the reference
// passed in does not outlive the caller's continuation.
void EncryptScreen::saveAndLeave(const SeedPacket& packet)
{
    // While the packet is written, the navigator paints this page's picture for the change to the detail page.
    if (Navigator* navigator = Navigator::of(this); navigator != nullptr && navigator->top() == this) {
        navigator->prepareLeaving();
    }
    // Writing with a flush to every chosen folder (USB drives among them) is slow: a thread of its own does it, not
    // Qt's global pool, which the raster painter needs free (see SeedsScreen::reload).
    DedicatedThread::run(
        [packet] {
            SaveReport report;
            report.dirs = SeedsStorage::getSelectedDirs();
            try {
                SeedsStorage::save(packet);
                // A normal return means every folder took the packet: with three folders the
                // report says 3 saved and 0 failed. A partial failure, say 2 and 1, is turned into
                // a report here, while any other exception travels through the future to the
                // continuation.
                report.savedCount = static_cast<int>(report.dirs.size());
            } catch (const PartialStorageWriteException& partial) {
                report.savedCount = partial.savedCount();
                report.failedCount = partial.failedCount();
                report.lastError = partial.lastError();
            }
            return report;
        },
        {}, "quarvel-save")
        .then(this, [this, packet](QFuture<SaveReport> saved) {
            SaveReport report;
            try {
                report = FutureErrors::takeResult(saved);
            } catch (...) {
                // Written nowhere: the form keeps what was typed, and the packet is dropped.
                setBusy(false);
                showFloatingMessage(this, AppStrings::t("encrypt_save_error"), FloatingMessageKind::Error);
                return;
            }
            // A partial save still counts as a save: the message is shown and the page goes on to
            // leave() with the failure counts in the report.
            if (report.partial()) {
                // The folder left out is named, so that a removed drive or a refused packet folder can be found.
                showFloatingMessage(this, AppStrings::t("encrypt_save_partial") + QLatin1Char('\n') + report.lastError,
                                    FloatingMessageKind::Partial);
            }
            leave(packet, report);
        });
}

// Ends the flow after a save. The guard below is set up first so that the refresh is queued on
// every way out, including the early return, and its timer is tied to the application and not to
// this page, which may be gone by then.
void EncryptScreen::leave(const SeedPacket& packet, const SaveReport& report)
{
    // The lists learn of the new seed once the detail page is up and painted: their listings then run on other
    // threads while this one is free, instead of competing with it for the page change. The navigator paints the
    // new page on the next turn of the event loop, and this call is queued behind it.
    const auto refreshLater = qScopeGuard([] { QTimer::singleShot(0, qApp, [] { raiseSeedsRefresh(); }); });
    setStep(2);
    setBusy(false);
    Navigator* navigator = Navigator::of(this);
    QWidget* detail = m_detailPage ? m_detailPage(packet, report) : nullptr;
    // The page may have been covered while the save ran. The detail page then has no place to go,
    // and since nobody has taken it over it is deleted here; deleting a null pointer does nothing.
    if (navigator == nullptr || navigator->top() != this) {
        delete detail;
        return;
    }
    // Replaced, not covered: going back from the detail page does not return to the typed phrase.
    wipeFields();
    // From here on no member is touched, since the navigator may dispose of this page. Without a
    // factory, or when it returns null, the page simply steps back to the one below.
    if (detail != nullptr) {
        navigator->replaceTop(detail);
    } else {
        navigator->pop();
    }
}

// Builds the dialog afresh each time, so it picks up the current language and theme. It is shown
// with open(), which returns at once; encrypt() has already released the busy state by then.
void EncryptScreen::showNoDirsError()
{
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("noDirsDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    DialogFrame::install(dialog, 0); // its own window frame; the page behind it is dimmed
    dialog->setWindowTitle(AppStrings::t("encrypt_no_dirs_title"));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(14);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    auto* tile = new QLabel(dialog);
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    QPalette tilePalette = tile->palette();
    tilePalette.setColor(QPalette::Window, AppTheme::errorSoft());
    tile->setPalette(tilePalette);
    tile->setAutoFillBackground(true);
    tile->setPixmap(
        Icons::pixmap(Icons::Icon::FolderRemove, 22, AppTheme::error(), Icons::Style::Filled, devicePixelRatioF()));
    auto* title = new QLabel(AppStrings::t("encrypt_no_dirs_title"), dialog);
    setLabelStyle(title, uiFont(17, QFont::Bold), AppTheme::textPrimary());
    titleRow->addWidget(tile);
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);
    auto* message = new QLabel(AppStrings::t("encrypt_no_dirs_msg"), dialog);
    message->setObjectName(QStringLiteral("noDirsMessage"));
    message->setWordWrap(true);
    message->setMinimumWidth(360);
    setLabelStyle(message, uiFont(14), AppTheme::textSecondary());
    layout->addWidget(message);
    auto* ok = new AppButton(
        AppStrings::t("understood"), [dialog] { dialog->accept(); }, dialog);
    ok->setObjectName(QStringLiteral("noDirsOk"));
    ok->setAccessibleName(AppStrings::t("understood"));
    layout->addWidget(ok, 0, Qt::AlignRight);
    dialog->setAccessibleName(AppStrings::t("encrypt_no_dirs_title"));
    dialog->setAccessibleDescription(AppStrings::t("encrypt_no_dirs_msg"));
    // The dialog deletes itself when closed, and the QPointer then turns null, so noDirsDialog()
    // never hands out a dangling pointer.
    m_noDirsDialog = dialog;
    dialog->open();
    ok->setFocus(Qt::OtherFocusReason);
    PageParts::announce(dialog);
}

// On the usual path this runs twice, first from leave() and again from the destructor, where it
// finds the fields already empty.
void EncryptScreen::wipeFields()
{
    // The typed secrets leave the widgets first; the label is not secret.
    m_phrase->clear();
    m_password->lineEdit()->clear();
    m_confirm->lineEdit()->clear();
}
