/*
 * Shows one seed packet as a page with its facts, QR code and JSON, and offers to copy, decrypt,
 * export, check and delete it. The constructor puts the page together once from the build methods;
 * texts and fonts are set in appearance callbacks, and painted colours are asked for while
 * painting. Buttons lead to the action methods, and QR encoding, exports and deletion come back
 * through futures. The first two continue in the context of their widget and end with it, while
 * deletion continues in the application's, because it has work to do even when the page is gone.
 * Pointers to the open dialogs keep a second one of the same kind from opening.
 */
#include "screens/seed_detail_screen.h"

#include "app_theme.h"
#include "crypto/future_errors.h"
#include "l10n/app_strings.h"
#include "models/label_display.h"
#include "platform/dedicated_thread.h"
#include "platform/preferences.h"
#include "screens/copy_check_dialog.h"
#include "screens/decrypt_screen.h"
#include "screens/paper_check_dialog.h"
#include "services/export_service.h"
#include "services/seeds_notifier.h"
#include "services/seeds_storage.h"
#include "widgets/appearance.h"
#include "widgets/confirm_dialog.h"
#include "widgets/control_kit.h"
#include "widgets/flat_buttons.h"
#include "widgets/floating_messages.h"
#include "widgets/gradient_background.h"
#include "widgets/navigator.h"
#include "widgets/open_folder.h"
#include "widgets/paint_helpers.h"
#include "widgets/seed_card_widget.h"
#include "widgets/shadow_effect.h"

#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

using PaintHelpers::setLabelStyle;
using PaintHelpers::withOpacity;

namespace {

// Both strings are keys in the stored preferences: spelled otherwise, the export warning would
// come back and the chosen folders would read as none.
const QString kExportWarningSeen = QStringLiteral("export_warning_seen");
const QString kSelectedPaths = QStringLiteral("storage_selected_paths");
constexpr int kColumnMaxWidth = 1000;
constexpr qreal kChevronClosed = 90.0;

// One line of text cut with an ellipsis to the width it is given; it never asks for more room than a few characters,
// so a label of any length leaves the layout alone. Its accessible name is the whole text.
class ElidedLabel : public QWidget
{
public:
    explicit ElidedLabel(Qt::Alignment alignment, QWidget* parent = nullptr) : QWidget(parent), m_alignment(alignment)
    {
        // Ignored makes the layout disregard the hinted width and give what room there is; the
        // height stays at the hint.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    void setText(const QString& text)
    {
        // m_text holds the text already reduced to one line, so text(), the size hint and the
        // accessible name agree with what is painted.
        m_text = SeedCard::oneLine(text);
        setAccessibleName(m_text);
        updateGeometry();
        update();
    }
    QString text() const { return m_text; }
    void setStyle(const QFont& font, const QColor& colour)
    {
        setFont(font);
        m_colour = colour;
        // The hint is computed from the font, so the layout has to ask again after a change.
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        // The text's width is capped at 600 before 2 pixels are added: a text of 100 pixels hints
        // 102, one of 900 hints 602.
        return {qMin(fm.horizontalAdvance(m_text), 600) + 2, fm.height() + 2};
    }
    QSize minimumSizeHint() const override
    {
        // Four average characters: with an average of 7 pixels the label may shrink to 28. The
        // height comes from sizeHint(), so shrinking does not change the row.
        return {QFontMetrics(font()).averageCharWidth() * 4, sizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(m_colour);
        QTextOption option(m_alignment | Qt::AlignVCenter);
        option.setWrapMode(QTextOption::NoWrap);
        // A fixed direction keeps the alignment where it was asked for; taken from the text, a
        // label that starts with right-to-left letters would switch sides.
        option.setTextDirection(Qt::LeftToRight);
        // Cut at paint time to the current width, so a resize needs no handling of its own and
        // m_text stays whole.
        p.drawText(QRectF(rect()), fontMetrics().elidedText(m_text, Qt::ElideRight, width()), option);
    }

private:
    QString m_text;
    QColor m_colour;
    Qt::Alignment m_alignment;
};

// A rounded panel: a fill and a border, both asked at each paint.
class Panel : public QWidget
{
public:
    // Functions instead of colours let the panel follow a change of theme. Both are called at each
    // paint, so neither may be empty.
    Panel(std::function<QColor()> fill, std::function<QColor()> border, qreal radius, QWidget* parent = nullptr)
        : QWidget(parent), m_fill(std::move(fill)), m_border(std::move(border)), m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(m_border(), 1));
        p.setBrush(m_fill());
        // Moved in by half a pixel so that the 1-pixel border falls on whole pixels and is not cut
        // at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    }

private:
    std::function<QColor()> m_fill;
    std::function<QColor()> m_border;
    qreal m_radius;
};

// A small icon drawn in a colour asked at each paint.
class IconView : public QWidget
{
public:
    // The colour function is called at each paint and must not be empty.
    IconView(Icons::Icon icon, std::function<QColor()> colour, int side, QWidget* parent = nullptr)
        : QWidget(parent), m_icon(icon), m_colour(std::move(colour))
    {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        Icons::paint(p, QRectF(rect()), m_icon, m_colour());
    }

private:
    Icons::Icon m_icon;
    std::function<QColor()> m_colour;
};

// "Technical details": a line with a chevron that turns half a turn when open (200 ms); open, the indented JSON
// appears below it (cross-fade over 250 ms), selectable for copying.
class TechDetails : public QWidget
{
public:
    // The JSON is set once, here. After that the toggle's checked state drives everything: it
    // shows or hides the box, turns the chevron and starts the fade.
    TechDetails(const QString& json, QWidget* parent) : QWidget(parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        m_toggle = new LinkButton(
            Icons::Icon::ChevronRight, [] { return AppTheme::textSecondary(); }, true, this);
        m_toggle->setObjectName(QStringLiteral("detailTechToggle"));
        m_toggle->setCheckable(true);
        // A right-pointing chevron turned a quarter points down while closed; opening turns it half a turn more.
        m_toggle->setIconRotation(kChevronClosed);
        column->addWidget(m_toggle, 0, Qt::AlignLeft);

        m_box = new QPlainTextEdit(this);
        m_box->setObjectName(QStringLiteral("detailTechJson"));
        m_box->setReadOnly(true);
        m_box->setUndoRedoEnabled(false);
        m_box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // A long value without spaces is broken inside the word instead of running past the edge.
        m_box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_box->setPlainText(json);
        // Set after setReadOnly(), which sets interaction flags of its own and would replace
        // these. No editing flag is among them, so the box stays read-only.
        m_box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_box->setFixedHeight(260);
        // Closed at the start, to match the toggle, which starts unchecked.
        m_box->hide();
        m_fade = new QGraphicsOpacityEffect(m_box);
        // The box takes ownership of the effect, so m_fade is valid for as long as m_box is.
        m_box->setGraphicsEffect(m_fade);
        column->addWidget(m_box);

        m_turn = new QVariantAnimation(this);
        m_turn->setDuration(200);
        connect(m_turn, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& v) { m_toggle->setIconRotation(v.toReal()); });
        m_fadeAnim = new QVariantAnimation(this);
        m_fadeAnim->setDuration(250);
        m_fadeAnim->setStartValue(0.0);
        m_fadeAnim->setEndValue(1.0);
        connect(m_fadeAnim, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& v) { m_fade->setOpacity(v.toReal()); });
        connect(m_toggle, &QAbstractButton::toggled, this, [this](bool open) {
            m_box->setVisible(open);
            // Each turn starts from the rotation reached so far, so a click in mid-turn reverses
            // it without a jump. Opening runs from 90 to 270 degrees; closed again at 180, it runs
            // from 180 back to 90.
            m_turn->stop();
            m_turn->setStartValue(m_toggle->iconRotation());
            m_turn->setEndValue(open ? kChevronClosed + 180.0 : kChevronClosed);
            m_turn->start();
            // Only opening fades. On closing, setVisible(false) above has already hidden the box,
            // so there is nothing left to fade.
            if (open) {
                m_fadeAnim->start();
            }
        });
        bindAppearance(this, [this] {
            m_toggle->setText(AppStrings::t("detail_tech"));
            m_box->setAccessibleName(AppStrings::t("detail_tech"));
            m_box->setFont(AppTheme::font(12));
        });
    }

    QAbstractButton* toggle() const { return m_toggle; }

private:
    LinkButton* m_toggle = nullptr;
    QPlainTextEdit* m_box = nullptr;
    QGraphicsOpacityEffect* m_fade = nullptr;
    QVariantAnimation* m_turn = nullptr;
    QVariantAnimation* m_fadeAnim = nullptr;
};

// A caption above a part of the page ("QR CODE", "EXPORT").
QLabel* caption(const char* key, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The callback keeps the bare pointer key, so the string must outlive the label; the callers
    // pass string literals.
    bindAppearance(label, [label, key] {
        label->setText(AppStrings::t(key));
        setLabelStyle(label, AppTheme::font(11, QFont::Bold), AppTheme::textMuted());
    });
    return label;
}

} // namespace

// ---- QrCodeView
// ------------------------------------------------------------------------------------------------------

QrCodeView::QrCodeView(const QString& text, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("detailQr"));
    // Fixed because paintEvent() computes the modules from kSide and not from the widget's current
    // size.
    setFixedSize(kSide, kSide);
    bindAppearance(this, [this] { setAccessibleName(AppStrings::t(QStringLiteral("detail_qr_image"))); });
    // Encoding tries all eight masks on a code of a hundred-odd modules a side: tens of milliseconds on a slow
    // machine, which would hold up the page's first frame. It runs on a thread of its own (not Qt's global pool, which
    // the raster painter needs free: see SeedsScreen::reload); the square stays empty until the code arrives, and a
    // page gone by then drops it.
    DedicatedThread::run(
        [text]() -> std::optional<QrMatrix> {
            try {
                return QrEncoder::encode(text);
            } catch (const QrDataTooLong&) {
                return std::nullopt; // left empty: the page shows the JSON and the actions all the same
            }
        },
        {}, "quarvel-qr")
        .then(this, [this](const std::optional<QrMatrix>& matrix) {
            // m_encoded becomes true without a matrix as well, which tells a text too long for a
            // code from an encoding that is still running.
            m_matrix = matrix;
            m_encoded = true;
            update();
        });
}

// Paints the background first and then one rectangle for each dark module. Until a matrix has
// arrived, and after a text that was too long, the background is all there is.
void QrCodeView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(rect(), AppTheme::surface());
    if (!m_matrix) {
        return;
    }
    // Module edges on whole device pixels: no blurred seams between modules, whatever the scale.
    const qreal ratio = devicePixelRatioF();
    const int n = m_matrix->size();
    // From here on lengths are in device pixels; edge() divides by the ratio again, since the
    // painter works in logical ones.
    const qreal area = (kSide - 2 * kMargin) * ratio;
    // Rounds each edge, not the module's width, so errors do not add up. With no margin, an area
    // of 250 and 101 modules, edges 1 to 3 lie at 2.48, 4.95 and 7.43 and become 2, 5 and 7:
    // widths vary by a pixel but the code keeps its size. The multiplication has to come first,
    // because i / n alone is an integer division and gives 0 for each i below n.
    const auto edge = [&](int i) { return std::round(kMargin * ratio + area * i / n) / ratio; };
    const QColor finder = AppTheme::accent();
    const QColor data = AppTheme::textPrimary();
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            if (!m_matrix->isDark(x, y)) {
                continue;
            }
            // The right edge is computed by the same call as the left edge of the next module, so
            // neighbours meet without a gap or an overlap.
            const QRectF module(QPointF(edge(x), edge(y)), QPointF(edge(x + 1), edge(y + 1)));
            p.fillRect(module, m_matrix->isFinder(x, y) ? finder : data);
        }
    }
}

// ---- HoverActionButton
// -----------------------------------------------------------------------------------------------

HoverActionButton::HoverActionButton(Icons::Icon icon, bool primary, QWidget* parent)
    : KitButton(KitButton::Role::Button, parent), m_icon(icon), m_primary(primary)
{
    setCursor(Qt::PointingHandCursor);
    // Reachable by Tab as well as by click; paintEvent() draws the ring that shows the focus.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover, true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(52);
    m_hoverAnim = new QVariantAnimation(this);
    m_hoverAnim->setDuration(150);
    // m_hoverT runs from 0 (at rest) to 1 (pointer over the button) and is the one value behind
    // the shadow, the face's size and the colours.
    connect(m_hoverAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_hoverT = v.toReal();
        // Secondary buttons carry no effect: the cast then gives null and just the repaint
        // remains.
        if (auto* shadow = qobject_cast<ShadowEffect*>(graphicsEffect())) {
            // Halfway, at 0.5, the blur is 25 and the shadow's opacity 0.375.
            shadow->setBlurRadius(20 + 10 * m_hoverT);
            shadow->setColor(withOpacity(AppTheme::accent(), 0.3 + 0.15 * m_hoverT));
        }
        update();
    });
    if (m_primary) {
        auto* shadow = new ShadowEffect(this);
        shadow->setOffset(0, 4);
        shadow->setShape(12, 1);
        // This blur and the opacity below equal the animation's formulas at 0. Change them
        // together, or the shadow jumps at the first hover.
        shadow->setBlurRadius(20);
        shadow->setColor(withOpacity(AppTheme::accent(), 0.3));
        setGraphicsEffect(shadow);
    }
}

QSize HoverActionButton::sizeHint() const
{
    // Wide enough for the whole text: paintEvent() takes off 2 for the inset, 18 for the icon, 8
    // for the gap and 24 for the sides, which leaves the text's width plus 28.
    return {QFontMetrics(font()).horizontalAdvance(text()) + 80, 52};
}

QSize HoverActionButton::minimumSizeHint() const
{
    // Lets a narrow column squeeze the button below its text's width; paintEvent() then shortens
    // the text with an ellipsis.
    return {100, 52};
}

// The animation starts from the current m_hoverT, not from 0, so a pointer that returns while the
// button is still fading back picks up where it stands.
void HoverActionButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hoverAnim->stop();
    m_hoverAnim->setStartValue(m_hoverT);
    m_hoverAnim->setEndValue(1.0);
    m_hoverAnim->start();
}

// The counterpart of enterEvent(): left at 0.4, the button goes from 0.4 to 0, over the same 150
// ms as a full run.
void HoverActionButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hoverAnim->stop();
    m_hoverAnim->setStartValue(m_hoverT);
    m_hoverAnim->setEndValue(0.0);
    m_hoverAnim->start();
}

void HoverActionButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The face is drawn at 1/1.02 of the button and grows to its full size under the pointer.
    const qreal scale = (1.0 + 0.02 * m_hoverT) / 1.02;
    // Moving the origin to the centre and back makes the face grow evenly on all sides; scaled
    // alone, it would shrink towards the top left corner. A button 204 pixels wide is drawn 200
    // wide at rest.
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(scale, scale);
    p.translate(-width() / 2.0, -height() / 2.0);
    const QRectF face = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor content;
    if (m_primary) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::accentGradient(face));
        p.drawRoundedRect(face, 12, 12);
        content = Qt::white;
    } else {
        p.setPen(QPen(PaintHelpers::mix(AppTheme::border(), withOpacity(AppTheme::accent(), 0.5), m_hoverT), 1));
        p.setBrush(AppTheme::surface());
        p.drawRoundedRect(face, 12, 12);
        content = PaintHelpers::mix(AppTheme::textSecondary(), AppTheme::accent(), m_hoverT);
    }
    if (hasFocus()) {
        // On the primary button the ring is white, since the accent colour would be lost on the
        // accent gradient.
        p.setPen(QPen(m_primary ? QColor(Qt::white) : AppTheme::accent(), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(face.adjusted(2, 2, -2, -2), 10, 10);
    }
    const QFontMetricsF fm(font());
    const qreal iconSide = 18;
    const qreal gap = 8;
    // The 24 pixels held back become 12 on each side when the text fills its room, so a cut text
    // does not touch the border.
    const QString shown = fm.elidedText(text(), Qt::ElideRight, face.width() - iconSide - gap - 24);
    // Icon, gap and text are measured together, so that they are centred as one group.
    const qreal total = iconSide + gap + fm.horizontalAdvance(shown);
    const qreal left = face.center().x() - total / 2;
    Icons::paint(p, QRectF(left, face.center().y() - iconSide / 2, iconSide, iconSide), m_icon, content);
    p.setPen(content);
    p.setFont(font());
    // The rectangle is wider than the text by the icon and the gap, so rounding in the measured
    // width cannot clip the last letter.
    p.drawText(QRectF(left + iconSide + gap, face.top(), total, face.height()), Qt::AlignLeft | Qt::AlignVCenter,
               shown);
}

// ---- SeedDetailScreen
// ------------------------------------------------------------------------------------------------

SeedDetailScreen::SeedDetailScreen(const SeedPacket& packet, bool showSuccess, QWidget* parent)
    : QWidget(parent), m_packet(packet), m_showSuccess(showSuccess),
      m_deleteSeed([](const QString& id) { return SeedsStorage::deleteSeed(id); })
{
    // The whole page is built here from the copied packet and not rebuilt later; a change of
    // language or theme reaches it through the bindings made in the build methods.
    setObjectName(QStringLiteral("seedDetailScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* background = new GradientBackground(nullptr, true, 1.0, this);
    outer->addWidget(background);
    auto* page = new QWidget;
    background->setChild(page);
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);
    // Added to the page's column and not to the scrolled content, so back and delete stay in view
    // while the rest scrolls.
    pageColumn->addWidget(buildTitleBar());

    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("detailScroll"));
    // The content follows the viewport's width. This is needed because the horizontal scroll bar
    // is off: content wider than the viewport could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the content leave their background unfilled, so the gradient behind them
    // shows through.
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(32, 32, 32, 32);
    auto* column = new QWidget(content);
    // In a window wider than this the column stops growing and the spare width is split between
    // both sides.
    column->setMaximumWidth(kColumnMaxWidth);
    centre->addWidget(column);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(24);
    if (m_showSuccess) {
        columnLayout->addWidget(buildBanner());
    }

    auto* columns = new QHBoxLayout;
    columns->setSpacing(32);
    auto* left = new QVBoxLayout;
    left->setSpacing(14);
    left->addWidget(buildInfoCard());
    left->addSpacing(8);
    left->addWidget(caption("detail_qr_label", column));
    left->addWidget(buildQrBlock(), 0, Qt::AlignHCenter);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->setSpacing(14);
    right->addWidget(buildActions());
    right->addStretch(1);
    // Equal stretch factors give both columns the same share of the width.
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    columnLayout->addLayout(columns);
    columnLayout->addStretch(1);
    // Comes after the content has its layout, as QScrollArea needs; the scroll area then owns the
    // content.
    scroll->setWidget(content);
    pageColumn->addWidget(scroll, 1);
}

SeedDetailScreen::~SeedDetailScreen() = default;

// Replaces the deletion through SeedsStorage that the constructor sets. An empty function is
// ignored, so m_deleteSeed can be called at any time. runDelete() calls it on another thread, so
// it must not touch widgets.
void SeedDetailScreen::setDeleteFunction(DeleteFunction deleteSeed)
{
    if (deleteSeed) {
        m_deleteSeed = std::move(deleteSeed);
    }
}

// Writes the members in the order toJson() gives them, one to a line and indented by two spaces.
// The technical details and copyJson() both use it, so what is copied is what is shown.
QString SeedDetailScreen::indentedJson(const SeedPacket& packet)
{
    const SeedPacket::OrderedJson members = packet.toJson();
    QString out = QStringLiteral("{\n");
    for (qsizetype i = 0; i < members.size(); ++i) {
        const auto& [key, value] = members.at(i);
        out += QStringLiteral("  ") + SeedPacket::jsonStringLiteral(key) + QStringLiteral(": ");
        // Whatever is not a string is written as an integer. A new packet member of another kind,
        // such as a fraction or a nested object, needs a branch of its own here.
        out += value.isString() ? SeedPacket::jsonStringLiteral(value.toString()) : QString::number(value.toInteger());
        // No comma follows the last member, because JSON does not allow one there.
        out += i + 1 < members.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
    }
    out += QLatin1Char('}');
    // Shown and copied as it reads: a hidden character in the label appears as its escape, which reads back the same.
    return LabelDisplay::escapedInJson(out);
}

// The division drops the remainder: 600000 iterations read as 600k, 1500 as 1k, and fewer than
// 1000 as 0k.
QString SeedDetailScreen::kdfText(const SeedPacket& packet)
{
    return packet.kdf() + QStringLiteral(" \u2022 ") + QString::number(packet.kdfIterations() / 1000) +
           QStringLiteral("k iter");
}

// The first ten characters are the day when the text is in ISO form (YYYY-MM-DD and then the
// time). The day is the UTC one and may differ from the user's local day.
QString SeedDetailScreen::createdText(const SeedPacket& packet)
{
    return packet.createdUtc().left(10);
}

// For display only: checkCopies(), checkPaperBackup() and runDelete() work with the whole id. The
// dots are added to an id of eight characters or fewer too.
QString SeedDetailScreen::idText(const SeedPacket& packet)
{
    return packet.id().left(8) + QStringLiteral("...");
}

// The list of folders wins over the single folder, which counts only when it is set and not empty.
// An empty result means no folder is known: the info card then leaves its location row out, and
// checkCopies() reads just the chosen folders.
QStringList SeedDetailScreen::locationDirs(const SeedPacket& packet)
{
    if (!packet.sourceDirs().isEmpty()) {
        return packet.sourceDirs();
    }
    if (packet.sourceDir().has_value() && !packet.sourceDir()->isEmpty()) {
        return {*packet.sourceDir()};
    }
    return {};
}

QWidget* SeedDetailScreen::buildTitleBar()
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("detailTitleBar"));
    bar->setFixedHeight(64);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    auto* back = new IconButton(
        Icons::Icon::ArrowLeft, [] { return AppTheme::textPrimary(); }, bar);
    back->setObjectName(QStringLiteral("detailBack"));
    connect(back, &QAbstractButton::clicked, this, [this] { Navigator::popPage(this); });
    row->addWidget(back);
    auto* title = new ElidedLabel(Qt::AlignLeft, bar);
    title->setObjectName(QStringLiteral("detailTitle"));
    row->addWidget(title, 1);
    auto* remove = new IconButton(
        Icons::Icon::Delete, [] { return AppTheme::error(); }, bar);
    remove->setObjectName(QStringLiteral("detailDelete"));
    connect(remove, &QAbstractButton::clicked, this, &SeedDetailScreen::confirmDelete);
    row->addWidget(remove);
    bindAppearance(bar, [this, back, title, remove] {
        back->setToolTipText(AppStrings::t("back"));
        remove->setToolTipText(AppStrings::t("delete"));
        // A packet without a label still gets a title.
        title->setText(m_packet.label().isEmpty() ? QStringLiteral("Seed") : LabelDisplay::shown(m_packet.label()));
        title->setStyle(AppTheme::font(18, QFont::Bold), AppTheme::textPrimary());
    });
    return bar;
}

QWidget* SeedDetailScreen::buildBanner()
{
    auto* banner =
        new Panel([] { return AppTheme::successSoft(); }, [] { return withOpacity(AppTheme::success(), 0.3); }, 16);
    banner->setObjectName(QStringLiteral("detailBanner"));
    auto* column = new QVBoxLayout(banner);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(new IconView(
                        Icons::Icon::CheckCircle, [] { return AppTheme::success(); }, 26, banner),
                    0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = new QLabel(banner);
    title->setObjectName(QStringLiteral("detailBannerTitle"));
    title->setWordWrap(true);
    auto* sub = new QLabel(banner);
    sub->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(sub);
    head->addLayout(texts, 1);
    column->addLayout(head);
    bindAppearance(banner, [title, sub] {
        title->setText(AppStrings::t("detail_success"));
        setLabelStyle(title, AppTheme::font(15, QFont::Bold), AppTheme::success());
        sub->setText(AppStrings::t("detail_success_sub"));
        setLabelStyle(sub, AppTheme::font(13), AppTheme::textSecondary());
    });

    // The folders chosen for new seeds (Documents when none is chosen); the encrypt page reports the write itself.
    QStringList dirs;
    // Runs while the page is being built. If the folders cannot be read, the banner appears with
    // its two texts and no folder rows, and the page opens all the same.
    try {
        dirs = SeedsStorage::getSelectedDirs();
    } catch (...) {
        dirs.clear();
    }
    // as_const keeps the range loop from detaching the shared list, which would copy it.
    for (const QString& dir : std::as_const(dirs)) {
        column->addWidget(new KitDivider(banner));
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(new IconView(
            Icons::Icon::Folder, [] { return AppTheme::success(); }, 20, banner));
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        auto* name = new ElidedLabel(Qt::AlignLeft, banner);
        name->setObjectName(QStringLiteral("detailBannerFolder"));
        name->setText(SeedCard::dirLabel(dir));
        auto* path = new ElidedLabel(Qt::AlignLeft, banner);
        path->setText(SeedsStorage::packetDir(dir));
        names->addWidget(name);
        names->addWidget(path);
        row->addLayout(names, 1);
        auto* open = new LinkButton(
            Icons::Icon::Folder, [] { return AppTheme::success(); }, false, banner);
        open->setObjectName(QStringLiteral("detailBannerOpen"));
        // dir is captured by value: the loop's reference is gone long before the button is
        // clicked.
        connect(open, &QAbstractButton::clicked, this, [this, dir] { openFolderPath(this, dir); });
        row->addWidget(open);
        column->addLayout(row);
        // One binding for each row, tied to its button. The two labels it styles have the same
        // parent as the button, the banner, and go when it goes.
        bindAppearance(open, [name, path, open] {
            name->setStyle(AppTheme::font(13, QFont::Bold), AppTheme::textPrimary());
            path->setStyle(AppTheme::font(11), AppTheme::textMuted());
            open->setText(AppStrings::t("storage_open_folder"));
        });
    }
    return banner;
}

QWidget* SeedDetailScreen::buildInfoCard()
{
    auto* card = new GlassCard;
    card->setObjectName(QStringLiteral("detailInfo"));
    QVBoxLayout* rows = card->contentLayout();
    rows->setSpacing(10);

    struct Row
    {
        // Serves twice: as the key of the translated name and as the end of the value's object
        // name, for example detailValue_detail_algo.
        const char* key;
        QString value;
    };
    const Row plainRows[] = {{"detail_algo", m_packet.algorithm()},
                             {"detail_kdf", kdfText(m_packet)},
                             {"detail_created", createdText(m_packet)},
                             {"detail_id", idText(m_packet)}};
    // Puts a divider between rows but none above the first.
    bool first = true;
    for (const Row& entry : plainRows) {
        if (!first) {
            rows->addWidget(new KitDivider(card));
        }
        first = false;
        auto* row = new QHBoxLayout;
        auto* name = new QLabel(card);
        auto* value = new ElidedLabel(Qt::AlignRight, card);
        value->setObjectName(QStringLiteral("detailValue_") + QString::fromLatin1(entry.key));
        value->setText(entry.value);
        row->addWidget(name);
        row->addWidget(value, 1);
        rows->addLayout(row);
        // Copies the pointer out of the array, which ends with this method while the callback
        // lives on; the string literal it points to stays valid.
        const char* key = entry.key;
        bindAppearance(value, [name, value, key] {
            name->setText(AppStrings::t(key));
            setLabelStyle(name, AppTheme::font(13), AppTheme::textSecondary());
            value->setStyle(AppTheme::font(13, QFont::DemiBold), AppTheme::textPrimary());
        });
    }

    // Unlike the four rows above, this one appears only when there is a folder to show. It has one
    // link for each folder.
    const QStringList dirs = locationDirs(m_packet);
    if (!dirs.isEmpty()) {
        rows->addWidget(new KitDivider(card));
        auto* row = new QHBoxLayout;
        auto* name = new QLabel(card);
        name->setObjectName(QStringLiteral("detailLocationsCaption"));
        row->addWidget(name, 0, Qt::AlignTop);
        auto* links = new QVBoxLayout;
        links->setSpacing(2);
        for (const QString& dir : dirs) {
            auto* link = new LinkButton(
                Icons::Icon::Folder, [] { return AppTheme::accent(); }, true, card);
            link->setObjectName(QStringLiteral("detailLocation"));
            link->setText(SeedCard::oneLine(SeedCard::dirLabel(dir)));
            // The link shows a short label; the tooltip gives the full path, which tells folders
            // with the same label apart.
            link->setToolTip(dir);
            connect(link, &QAbstractButton::clicked, this, [this, dir] { openFolderPath(this, dir); });
            links->addWidget(link, 0, Qt::AlignRight);
        }
        row->addLayout(links, 1);
        rows->addLayout(row);
        // Worked out once, since the links are not rebuilt either; the callback needs just
        // singular or plural.
        const bool several = dirs.size() >= 2;
        bindAppearance(name, [name, several] {
            name->setText(AppStrings::t(several ? "detail_locations" : "detail_location"));
            setLabelStyle(name, AppTheme::font(13), AppTheme::textSecondary());
        });
    }
    return card;
}

QWidget* SeedDetailScreen::buildQrBlock()
{
    auto* block = new Panel([] { return AppTheme::surface(); }, [] { return AppTheme::border(); }, 16);
    block->setObjectName(QStringLiteral("detailQrBlock"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    // The code carries toJsonString() and not indentedJson(), whose line breaks and indentation
    // would make it larger and harder to scan.
    column->addWidget(new QrCodeView(m_packet.toJsonString(), block), 0, Qt::AlignHCenter);
    auto* chip = new QLabel(block);
    chip->setObjectName(QStringLiteral("detailQrChip"));
    chip->setAlignment(Qt::AlignCenter);
    column->addWidget(chip, 0, Qt::AlignHCenter);
    bindAppearance(chip, [chip] {
        chip->setText(AppStrings::t("detail_qr_compat"));
        setLabelStyle(chip, AppTheme::font(11, QFont::DemiBold), AppTheme::accent());
    });
    return block;
}

QWidget* SeedDetailScreen::buildActions()
{
    auto* actions = new QWidget;
    auto* column = new QVBoxLayout(actions);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* copy = new HoverActionButton(Icons::Icon::Copy, false, actions);
    copy->setObjectName(QStringLiteral("detailCopyJson"));
    connect(copy, &QAbstractButton::clicked, this, &SeedDetailScreen::copyJson);
    // The one primary button of the page: gradient, white text and a shadow. The other five are
    // outlined.
    auto* decrypt = new HoverActionButton(Icons::Icon::LockOpen, true, actions);
    decrypt->setObjectName(QStringLiteral("detailDecrypt"));
    connect(decrypt, &QAbstractButton::clicked, this, &SeedDetailScreen::navigateDecrypt);
    column->addWidget(copy);
    column->addWidget(decrypt);
    column->addSpacing(8);
    column->addWidget(caption("export_section", actions));
    auto* exports = new QHBoxLayout;
    exports->setSpacing(14);
    auto* html = new HoverActionButton(Icons::Icon::Html, false, actions);
    html->setObjectName(QStringLiteral("detailExportHtml"));
    connect(html, &QAbstractButton::clicked, this, &SeedDetailScreen::exportHtml);
    auto* pdf = new HoverActionButton(Icons::Icon::FilePdf, false, actions);
    pdf->setObjectName(QStringLiteral("detailExportPdf"));
    connect(pdf, &QAbstractButton::clicked, this, &SeedDetailScreen::exportPdf);
    exports->addWidget(html);
    exports->addWidget(pdf);
    column->addLayout(exports);
    auto* check = new HoverActionButton(Icons::Icon::Verified, false, actions);
    check->setObjectName(QStringLiteral("detailCheckCopies"));
    connect(check, &QAbstractButton::clicked, this, &SeedDetailScreen::checkCopies);
    auto* paper = new HoverActionButton(Icons::Icon::QrCodeScan, false, actions);
    paper->setObjectName(QStringLiteral("detailCheckPaper"));
    connect(paper, &QAbstractButton::clicked, this, &SeedDetailScreen::checkPaperBackup);
    // One row each: the two checks' names are long in every language.
    column->addWidget(check);
    column->addWidget(paper);
    column->addSpacing(8);
    column->addWidget(new TechDetails(indentedJson(m_packet), actions));
    // One callback serves the six buttons. They are children of actions, the binding's owner, so
    // the captured pointers do not outlive them.
    bindAppearance(actions, [copy, decrypt, html, pdf, check, paper] {
        const QFont font = AppTheme::font(14, QFont::DemiBold);
        for (QAbstractButton* button : {static_cast<QAbstractButton*>(copy), static_cast<QAbstractButton*>(decrypt),
                                        static_cast<QAbstractButton*>(html), static_cast<QAbstractButton*>(pdf),
                                        static_cast<QAbstractButton*>(check), static_cast<QAbstractButton*>(paper)}) {
            button->setFont(font);
        }
        copy->setText(AppStrings::t("detail_copy_json"));
        decrypt->setText(AppStrings::t("detail_decrypt_btn"));
        html->setText(AppStrings::t("export_html_btn"));
        pdf->setText(AppStrings::t("export_pdf_btn"));
        check->setText(AppStrings::t("verify_action"));
        paper->setText(AppStrings::t("paper_action"));
    });
    return actions;
}

// ---- actions
// ---------------------------------------------------------------------------------------------------------

void SeedDetailScreen::copyJson()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(indentedJson(m_packet));
    }
    showFloatingMessage(this, AppStrings::t("detail_json_copied"), FloatingMessageKind::Success);
}

void SeedDetailScreen::navigateDecrypt()
{
    // The new page is created inside the check, so that without a navigator none is left behind
    // with no owner.
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->push(new DecryptScreen(m_packet));
    }
}

void SeedDetailScreen::exportHtml()
{
    startExport(SheetFormat::Html);
}

void SeedDetailScreen::exportPdf()
{
    startExport(SheetFormat::Pdf);
}

// Asks for consent before the first export and then hands over to runExport(). Once the answer has
// been stored, later exports start at once.
void SeedDetailScreen::startExport(SheetFormat format)
{
    // Nothing in these methods resets m_exportDialog, so the guard counts on a pointer that turns
    // null by itself when WA_DeleteOnClose destroys the dialog.
    if (m_exportDialog != nullptr) {
        return;
    }
    if (Preferences().getBool(kExportWarningSeen, false)) {
        runExport(format);
        return;
    }
    ConfirmDialog::Content content;
    content.icon = Icons::Icon::Alert;
    content.accent = [] { return AppTheme::warning(); };
    content.soft = [] { return AppTheme::warningSoft(); };
    content.title = AppStrings::t("export_warn_title");
    content.message = AppStrings::t("export_warn_msg");
    content.cancelText = AppStrings::t("export_warn_cancel");
    content.confirmText = AppStrings::t("export_warn_continue");
    m_exportDialog = new ConfirmDialog(std::move(content), this);
    m_exportDialog->setAttribute(Qt::WA_DeleteOnClose, true);
    // finished arrives for every way of closing the dialog; anything but Accepted ends here, with
    // nothing exported and the warning not marked as seen.
    connect(m_exportDialog, &QDialog::finished, this, [this, format](int result) {
        if (result != QDialog::Accepted) {
            return;
        }
        try {
            Preferences().setBool(kExportWarningSeen, true);
        } catch (const PreferencesWriteError&) {
            // The user said yes: export now; the warning simply comes again next time.
        }
        runExport(format);
    });
    // open() returns at once, so the export goes on from the handler above and not from this
    // point.
    m_exportDialog->open();
}

// Starts the write and reports how it went. exportFinished is emitted on both early returns and at
// the end of the continuation, so a listener hears of the failures handled here as well as of
// success.
void SeedDetailScreen::runExport(SheetFormat format)
{
    const QString ext = format == SheetFormat::Pdf ? QStringLiteral("PDF") : QStringLiteral("HTML");
    // The folders chosen on the storage page, without the Documents fallback of new seeds: a paper backup goes
    // only where the user has said.
    const QStringList dirs = Preferences().getStringList(kSelectedPaths).value_or(QStringList());
    if (dirs.isEmpty()) {
        showFloatingMessage(this, AppStrings::t("export_no_dirs_error"), FloatingMessageKind::Error);
        Q_EMIT exportFinished();
        return;
    }
    QFuture<SeedsStorage::LocationWrites> written;
    // Covers an error thrown while the write is being started. One that occurs during the write
    // travels in the future and is caught in the continuation.
    try {
        written = format == SheetFormat::Pdf ? ExportService::writePdfToDirectories(m_packet, dirs)
                                             : ExportService::writeHtmlToDirectories(m_packet, dirs);
    } catch (...) {
        showFloatingMessage(this, AppStrings::t("export_error"), FloatingMessageKind::Error);
        Q_EMIT exportFinished();
        return;
    }
    // Takes the future and not its value, so that it also runs after a failure. ext is copied
    // because this method has returned by then.
    written.then(this, [this, ext](QFuture<SeedsStorage::LocationWrites> future) {
        try {
            const SeedsStorage::LocationWrites writes = FutureErrors::takeResult(future);
            // Successes and failures get a line each. With three folders, 3 saved gives one line
            // as Success, 2 saved and 1 failed gives two lines as Partial, and 3 failed gives one
            // line as Error. With both counts at zero no message appears.
            QStringList lines;
            if (writes.saved > 0) {
                lines << AppStrings::t(
                    QStringLiteral("export_saved_n"),
                    {{QStringLiteral("ext"), ext}, {QStringLiteral("n"), QString::number(writes.saved)}});
            }
            // A folder that failed (a removed drive, a refused folder, a copy that did not read back as written) is
            // named, so that the person knows which drive holds no sheet.
            if (writes.failed > 0) {
                lines << AppStrings::t(QStringLiteral("storage_export_partial"),
                                       {{QStringLiteral("n"), QString::number(writes.failed)},
                                        {QStringLiteral("error"), writes.lastError}});
            }
            if (!lines.isEmpty()) {
                showFloatingMessage(this, lines.join(QLatin1Char('\n')),
                                    writes.failed == 0  ? FloatingMessageKind::Success
                                    : writes.saved == 0 ? FloatingMessageKind::Error
                                                        : FloatingMessageKind::Partial);
            }
        } catch (...) {
            showFloatingMessage(this, AppStrings::t("export_error"), FloatingMessageKind::Error);
        }
        Q_EMIT exportFinished();
    });
}

void SeedDetailScreen::checkCopies()
{
    if (m_checkDialog != nullptr) {
        return;
    }
    // The chosen folders, and the others this packet was found in: every copy it has is read.
    m_checkDialog = CopyCheckDialog::open(
        this,
        [found = locationDirs(m_packet)] {
            // Holds a copy of the folder list and not the page, so it does not matter to this
            // function whether the page still exists when it is called. The chosen folders are
            // read at that moment, not when the button was clicked.
            QStringList dirs = SeedsStorage::getSelectedDirs();
            for (const QString& dir : found) {
                // Keeps a folder from being read twice: with A and B chosen and the packet found
                // in B and C, the result is A, B, C. The comparison is by exact text, so two
                // spellings of one path count as two folders.
                if (!dirs.contains(dir)) {
                    dirs << dir;
                }
            }
            return dirs;
        },
        m_packet.id());
}

// Must be called with a chooseFile function before the paper check can work; until then
// checkPaperBackup() returns without doing anything.
void SeedDetailScreen::setFileDialogs(FileDialogs dialogs)
{
    m_dialogs = std::move(dialogs);
}

void SeedDetailScreen::checkPaperBackup()
{
    if (m_paperDialog != nullptr || !m_dialogs.chooseFile) {
        return;
    }
    const QString path = m_dialogs.chooseFile(this, AppStrings::t("paper_pick_title"), QString());
    // An empty path means that the user cancelled the choice.
    if (path.isEmpty()) {
        return;
    }
    // Both functions given to the dialog hold copies, the path and the id, and nothing of the
    // page.
    m_paperDialog = PaperCheckDialog::open(
        this, [path] { return PaperCheck::checkFile(path); }, {},
        [id = m_packet.id()](const PaperCheck::Result& result) {
            // Without a readable packet there is nothing to compare, and the empty text makes no
            // statement about the seed.
            if (!result.packet) {
                return QString();
            }
            // Compares the whole ids, not the shortened form on the info card, so a sheet of
            // another seed with a similar beginning is told apart.
            return AppStrings::t(result.packet->id() == id ? "paper_this_seed" : "paper_other_seed");
        });
}

void SeedDetailScreen::confirmDelete()
{
    if (m_deleteDialog != nullptr) {
        return;
    }
    // The text names the seed as the title bar shows it, through the same LabelDisplay::shown(),
    // so the user can recognise what is about to go.
    ConfirmDialog::Content content;
    content.icon = Icons::Icon::Delete;
    content.accent = [] { return AppTheme::error(); };
    content.soft = [] { return AppTheme::errorSoft(); };
    content.title = AppStrings::t("detail_delete_title");
    content.message = AppStrings::t(QStringLiteral("detail_delete_msg"),
                                    {{QStringLiteral("label"), LabelDisplay::shown(m_packet.label())}});
    content.checkText = AppStrings::t("detail_delete_understand");
    content.cancelText = AppStrings::t("detail_cancel");
    content.confirmText = AppStrings::t("detail_delete_btn");
    m_deleteDialog = new ConfirmDialog(std::move(content), this);
    m_deleteDialog->setAttribute(Qt::WA_DeleteOnClose, true);
    // Unlike the export warning, which acts after closing, this dialog stays open when confirmed:
    // runDelete() marks it busy and closes it when the deletion has ended.
    m_deleteDialog->setConfirmHandler([this] { runDelete(); });
    m_deleteDialog->open();
}

void SeedDetailScreen::runDelete()
{
    // The continuation runs in the application's context, so it comes even when the page or the
    // dialog has been destroyed meanwhile; these pointers are then null. The thread itself gets
    // copies of the function and the id and does not touch the page.
    const QPointer<ConfirmDialog> dialog = m_deleteDialog;
    const QPointer<SeedDetailScreen> self(this);
    if (dialog != nullptr) {
        dialog->setBusy(true);
    }
    // Not on Qt's global pool, which the raster painter needs free (see SeedsScreen::reload).
    DedicatedThread::run([deleteSeed = m_deleteSeed, id = m_packet.id()] { return deleteSeed(id); }, {},
                         "quarvel-delete")
        .then(qApp, [self, dialog](QFuture<bool> future) {
            bool removed = false;
            try {
                // Rethrows what the deletion threw on its thread. An exception and a plain false
                // are treated alike: the seed counts as not removed.
                removed = future.result();
            } catch (...) {
                removed = false;
            }
            // The lists learn of the change once the page below is back and painted (the navigator paints it on
            // the next turn of the event loop, and this call is queued behind it): their listings then run on
            // other threads instead of competing with the page change.
            const auto refreshLater = qScopeGuard([] { QTimer::singleShot(0, qApp, [] { raiseSeedsRefresh(); }); });
            // Only while the dialog is still open: a user who has dismissed it meanwhile has moved on.
            if (self == nullptr || dialog == nullptr || !dialog->isVisible()) {
                // The scope guard runs on this way out too. The seed may well have been deleted
                // although nobody waits for the answer, so the lists have to be refreshed.
                return;
            }
            dialog->accept();
            // Looked up before popPage(), because afterwards the page may no longer belong to the
            // navigator.
            QWidget* anchor = Navigator::of(self);
            Navigator::popPage(self);
            // The page has been left in either case, so a failure is reported over the navigator,
            // which is still there; a message on the closed page would go with it.
            if (!removed) {
                showFloatingMessage(anchor != nullptr ? anchor : self->window(), AppStrings::t("seeds_delete_error"),
                                    FloatingMessageKind::Partial);
            }
        });
}
