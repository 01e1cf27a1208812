/*
 * Paints and animates the shared action button and, further down, the password strength bar. The
 * button's look comes from a few flags and three progress values from 0 to 1 (enabled, hover,
 * ripple): animations write the progress, and paintEvent() turns it into opacity, wash and circle.
 * The state setters store their flag first and then run the sync functions, which bring the
 * enabled state, shadow and spinner child in line with it. Spinner and caption are both placed
 * from contentRow(), so they stay aligned. The bar keeps one clamped level and draws its track and
 * name from that.
 */
#include "widgets/app_button.h"

#include "app_theme.h"
#include "l10n/app_strings.h"
#include "widgets/appearance.h"
#include "widgets/control_kit.h"
#include "widgets/paint_helpers.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

using PaintHelpers::uiFont;
using PaintHelpers::withOpacity;

namespace {

constexpr int kHeight = 52;
constexpr qreal kRadius = 12.0;
constexpr int kStateMs = 200;
constexpr int kIconSize = 18;
constexpr int kIconGap = 8;
constexpr int kSpinnerSize = 18;
constexpr int kSpinnerGap = 10;
constexpr int kSidePadding = 24;

QFont captionFont()
{
    return uiFont(15, QFont::DemiBold, 0.2);
}

// The parent owns the animation and is also the connection's context, so apply, which captures the
// button, is no longer called once the button is gone.
QVariantAnimation* makeAnimation(QObject* parent, int durationMs, std::function<void(qreal)> apply)
{
    auto* animation = new QVariantAnimation(parent);
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(animation, &QVariantAnimation::valueChanged, parent,
                     [apply = std::move(apply)](const QVariant& value) { apply(value.toReal()); });
    return animation;
}

} // namespace

AppButton::AppButton(const QString& label, std::function<void()> onPressed, QWidget* parent)
    : KitButton(KitButton::Role::Button, parent), m_onPressed(std::move(onPressed))
{
    setText(label);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover, true);

    // The enabled progress drives the face's opacity, the shadow's strength and the spinner's
    // colour, so a step refreshes the three together. Hover and ripple touch the face alone and
    // need just update().
    m_enabledAnim = makeAnimation(this, kStateMs, [this](qreal v) {
        m_enabledT = v;
        syncShadow();
        syncSpinner();
        update();
    });
    m_hoverAnim = makeAnimation(this, kStateMs, [this](qreal v) {
        m_hoverT = v;
        update();
    });
    m_rippleAnim = makeAnimation(this, 450, [this](qreal v) {
        m_rippleT = v;
        update();
    });
    // Replaces the InOutQuad curve set by makeAnimation(): the ripple spreads fast at first and
    // slows towards the edge.
    m_rippleAnim->setEasingCurve(QEasingCurve::OutCubic);
    // A child of its own: as it turns, only its square is painted again, not the whole face (and the page beneath
    // it, which shows through), which at every frame of a key derivation would keep the interface thread busy.
    m_spinner = new KitSpinner(kSpinnerSize - 2, 2.0, this);
    m_spinner->hide();

    // setGraphicsEffect() hands the effect to the widget, which deletes it when another one is
    // set. m_shadow is a QPointer and turns null then, which is why syncShadow() and hasShadow()
    // test it.
    m_shadow = new ShadowEffect(this);
    m_shadow->setOffset(0, 4);
    m_shadow->setBlurRadius(20);
    m_shadow->setShape(kRadius);
    setGraphicsEffect(m_shadow);

    connect(this, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws std::bad_function_call, so the action is tested
        // even though syncEnabled() disables a button without one.
        if (!m_onPressed || m_loading) {
            return;
        }
        // The action may replace the screen that owns this button: call a copy.
        const auto action = m_onPressed;
        action();
    });

    // Must come after the animations are made: setEnabled() can send EnabledChange to
    // changeEvent(), which uses m_enabledAnim and m_hoverAnim. The line after it sets the progress
    // outright, so a new button starts in its final look without a fade.
    syncEnabled();
    m_enabledT = isEnabled() ? 1.0 : 0.0;
    syncShadow();
    bindAppearance(this, [this] {
        syncShadow();
        syncSpinner();
        updateGeometry();
        update();
    });
}

AppButton::~AppButton() = default;

void AppButton::setLabel(const QString& label)
{
    setText(label);
    syncSpinner();
}

void AppButton::setOnPressed(std::function<void()> onPressed)
{
    m_onPressed = std::move(onPressed);
    syncEnabled();
}

void AppButton::setLoading(bool loading)
{
    if (m_loading == loading) {
        return;
    }
    m_loading = loading;
    // Runs before syncSpinner(): on a hidden button it sets m_enabledT to 0 at once, and the
    // spinner then takes its half-opaque white. On a visible button the steps of the fade adjust
    // the colour. The size hint changes too, as the leading part becomes 28 for the spinner
    // instead of 26 for an icon or 0 for none.
    syncEnabled();
    syncSpinner();
    updateGeometry();
    update();
}

void AppButton::setOutlined(bool outlined)
{
    m_outlined = outlined;
    syncShadow();
    update();
}

void AppButton::setLeadingIcon(std::optional<Icons::Icon> icon)
{
    m_icon = icon;
    updateGeometry();
    update();
}

void AppButton::setExpanding(bool expanding)
{
    setSizePolicy(expanding ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
    updateGeometry();
}

bool AppButton::hasShadow() const
{
    return m_shadow && m_shadow->isEnabled() && m_shadow->color().alpha() > 0;
}

// The row's width before any eliding. The spinner takes the icon's place, so one of them counts at
// most. contentRow() adds the same leading widths, and the two must change together. A caption 100
// wide with an icon gives 100 + 18 + 8 = 126, which sizeHint() pads to 174.
qreal AppButton::contentWidth() const
{
    const QFontMetricsF metrics(captionFont());
    qreal width = metrics.horizontalAdvance(text());
    if (m_loading) {
        width += kSpinnerSize + kSpinnerGap;
    } else if (m_icon) {
        width += kIconSize + kIconGap;
    }
    return width;
}

QSize AppButton::sizeHint() const
{
    return QSize(qCeil(contentWidth()) + 2 * kSidePadding, kHeight);
}

// A square as wide as it is high, so a layout may squeeze the button below its content;
// contentRow() then elides the caption.
QSize AppButton::minimumSizeHint() const
{
    return QSize(kHeight, kHeight);
}

// setOnPressed() and setLoading() both end up here, so they can be called in either order: an
// action set during loading leaves the button disabled, and the end of loading enables it if there
// is an action.
void AppButton::syncEnabled()
{
    setEnabled(m_onPressed && !m_loading);
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void AppButton::syncShadow()
{
    if (!m_shadow) {
        return;
    }
    // The shadow follows the enabled fade: halfway, at 0.5, the accent is used at 0.15 opacity.
    // Near zero the effect is switched off, so the face is painted directly instead of through an
    // effect that adds nothing.
    const qreal strength = m_outlined ? 0.0 : m_enabledT;
    m_shadow->setColor(withOpacity(AppTheme::accent(), 0.3 * strength));
    m_shadow->setEnabled(strength > 0.001);
}

void AppButton::syncSpinner()
{
    if (m_spinner == nullptr) {
        return;
    }
    // The spinner follows the caption row, which moves with the width and the text, and fades with the face (drawn at
    // half opacity while disabled, which a loading button is).
    if (m_loading) {
        m_spinner->setGeometry(spinnerArea());
        m_spinner->setColour(withOpacity(Qt::white, 0.5 + 0.5 * m_enabledT));
    }
    m_spinner->setVisible(m_loading);
}

// Serves the enabled and hover animations; a pointer other than m_enabledAnim is taken for hover.
// It starts from the value shown now, so a pointer leaving at m_hoverT 0.4 fades from 0.4 to 0
// without a jump.
void AppButton::animateTo(QVariantAnimation* animation, qreal target)
{
    const qreal current = animation == m_enabledAnim ? m_enabledT : m_hoverT;
    animation->stop();
    // A button that is not visible jumps to the target, so it later appears in its final look
    // rather than in the middle of a fade.
    if (!isVisible()) {
        animation->setStartValue(target);
        animation->setEndValue(target);
        (animation == m_enabledAnim ? m_enabledT : m_hoverT) = target;
        syncShadow();
        update();
        return;
    }
    animation->setStartValue(current);
    animation->setEndValue(target);
    animation->start();
}

void AppButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        animateTo(m_enabledAnim, isEnabled() ? 1.0 : 0.0);
        // enterEvent() raises the wash for enabled buttons alone, but a wash already there would
        // stay on the disabled face until the pointer left.
        if (!isEnabled()) {
            animateTo(m_hoverAnim, 0.0);
        }
    }
    QAbstractButton::changeEvent(event);
}

void AppButton::enterEvent(QEnterEvent* event)
{
    if (isEnabled()) {
        animateTo(m_hoverAnim, 1.0);
    }
    QAbstractButton::enterEvent(event);
}

void AppButton::leaveEvent(QEvent* event)
{
    animateTo(m_hoverAnim, 0.0);
    QAbstractButton::leaveEvent(event);
}

void AppButton::mousePressEvent(QMouseEvent* event)
{
    if (isEnabled() && event->button() == Qt::LeftButton) {
        m_rippleCentre = event->position();
        // start() does nothing on a running animation, so it is stopped first; a quick second
        // press then restarts the ripple from 0 at the new point.
        m_rippleAnim->stop();
        m_rippleAnim->setStartValue(0.0);
        m_rippleAnim->setEndValue(1.0);
        m_rippleAnim->start();
    }
    QAbstractButton::mousePressEvent(event);
}

void AppButton::focusInEvent(QFocusEvent* event)
{
    // The focus ring is for keyboard users: focus that comes from a click, or from the window
    // becoming active again, leaves the flag false.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void AppButton::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

void AppButton::showEvent(QShowEvent* event)
{
    QAbstractButton::showEvent(event);
    syncSpinner();
}

void AppButton::hideEvent(QHideEvent* event)
{
    QAbstractButton::hideEvent(event);
    syncSpinner();
}

void AppButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    syncSpinner();
}

// Centres leading part and caption as one row, keeping 12 free at either side. With width 200
// while loading, leading is 28 and the caption may take 200 - 24 - 28 = 148; a caption 100 wide
// fits, and the row starts at (200 - 128) / 2 = 36. On a very narrow button the available width
// stops at 0 instead of going negative.
AppButton::ContentRow AppButton::contentRow(const QFontMetricsF& metrics) const
{
    const qreal leading = m_loading ? kSpinnerSize + kSpinnerGap : (m_icon ? kIconSize + kIconGap : 0.0);
    const qreal available = qMax<qreal>(0.0, width() - 2 * 12 - leading);
    ContentRow row;
    row.caption = metrics.elidedText(text(), Qt::ElideRight, available);
    row.left = (width() - (leading + metrics.horizontalAdvance(row.caption))) / 2.0;
    return row;
}

QRectF AppButton::spinnerRect(const ContentRow& row) const
{
    // The 16-wide square sits 1 inside its 18-wide slot. For row.left 36 and height 52 it is at
    // (37, 18), and spinnerArea() widens it to 20 by 20 at (35, 16).
    return QRectF(row.left + 1, height() / 2.0 - kSpinnerSize / 2.0 + 1, kSpinnerSize - 2, kSpinnerSize - 2);
}

QRect AppButton::spinnerArea() const
{
    // The arc's pen (2 wide, round caps) and its antialiasing reach a little past the rectangle.
    return spinnerRect(contentRow(QFontMetricsF(captionFont()))).toAlignedRect().adjusted(-2, -2, 2, 2);
}

void AppButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setOpacity(0.5 + 0.5 * m_enabledT);

    // Half a pixel in on each side puts the 1-wide border on pixel centres, so it is sharp and not
    // cut off at the widget's edge.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(face, kRadius, kRadius);

    QColor foreground;
    if (m_outlined) {
        p.fillPath(shape, AppTheme::surface());
        p.setPen(QPen(AppTheme::border(), 1.0));
        p.drawPath(shape);
        foreground = AppTheme::textSecondary();
    } else {
        p.fillPath(shape, AppTheme::accentGradient(face));
        foreground = Qt::white;
    }

    // Hover, press and ripple: a light wash in the caption's colour, clipped to the face.
    p.save();
    p.setClipPath(shape);
    const QColor wash = m_outlined ? AppTheme::textSecondary() : QColor(Qt::white);
    // Hover and press add up: a fully hovered button held down gets 0.06 + 0.08 = 0.14.
    const qreal washOpacity = 0.06 * m_hoverT + (isDown() ? 0.08 : 0.0);
    if (washOpacity > 0) {
        p.fillPath(shape, withOpacity(wash, washOpacity));
    }
    // m_rippleT rests at 1, where no ripple is drawn. maxRadius is the distance to the farthest
    // corner, so the circle covers the whole face at the end: a press at (50, 26) on a 200 by 52
    // button gives hypot(150, 26), about 152. The circle fades out as it grows.
    if (m_rippleT < 1.0) {
        const qreal maxRadius = std::hypot(qMax(m_rippleCentre.x(), width() - m_rippleCentre.x()),
                                           qMax(m_rippleCentre.y(), height() - m_rippleCentre.y()));
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(wash, 0.18 * (1.0 - m_rippleT)));
        p.drawEllipse(m_rippleCentre, maxRadius * m_rippleT, maxRadius * m_rippleT);
    }
    // Drops the clip along with the ripple's pen and brush before the focus ring and the content
    // are drawn.
    p.restore();

    if (m_keyboardFocus && hasFocus()) {
        p.setPen(QPen(withOpacity(m_outlined ? AppTheme::accent() : QColor(Qt::white), 0.8), 2.0));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(face.adjusted(2, 2, -2, -2), kRadius - 2, kRadius - 2);
    }

    // Content, centred in one row; the caption is elided when the button is narrower than its content.
    const QFont font = captionFont();
    const QFontMetricsF metrics(font);
    const ContentRow row = contentRow(metrics);
    const QString& caption = row.caption;
    qreal x = row.left;
    const qreal cy = height() / 2.0;

    if (m_loading) {
        x += kSpinnerSize + kSpinnerGap; // the spinner child turns there
    } else if (m_icon) {
        Icons::paint(p, QRectF(x, cy - kIconSize / 2.0, kIconSize, kIconSize), *m_icon, foreground);
        x += kIconSize + kIconGap;
    }
    p.setFont(font);
    p.setPen(foreground);
    // The extra 1 leaves room for rounding, so the caption's last glyph is not cut.
    p.drawText(QRectF(x, 0, metrics.horizontalAdvance(caption) + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
               caption);
}

// ---------------------------------------------------------------------------------------------------------------

namespace {

constexpr int kBarHeight = 4;
constexpr int kBarGap = 10;

QFont levelFont()
{
    return uiFont(11, QFont::Medium);
}

} // namespace

PasswordStrengthBar::PasswordStrengthBar(int score, QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Comes before setScore(), which announces the bar at once when the first score is above 0. A
    // first score of 0 equals m_score's initial value and changes nothing.
    Kit::markStatus(this);
    setScore(score);
    // Renames the level for the current language without announcing it, since the level itself has
    // not changed.
    bindAppearance(this, [this] {
        setAccessibleName(levelName(m_score));
        updateGeometry();
        update();
    });
}

void PasswordStrengthBar::setScore(int score)
{
    // Out-of-range scores are pulled in (7 becomes 4). The comparison uses the clamped value, so
    // going from 4 to 7 is no change and is not announced again.
    const int clamped = qBound(0, score, 4);
    if (clamped == m_score) {
        return;
    }
    m_score = clamped;
    // A new level is read out as the password is typed ("Weak", then "Strong"), as it shows.
    setAccessibleName(levelName(m_score));
    if (m_score > 0) {
        Kit::announce(this);
    }
    update();
}

QColor PasswordStrengthBar::levelColor(int score)
{
    return AppTheme::passwordStrength(score);
}

QString PasswordStrengthBar::levelName(int score)
{
    switch (score) {
    case 1:
        return AppStrings::t(QStringLiteral("pwd_strength_very_weak"));
    case 2:
        return AppStrings::t(QStringLiteral("pwd_strength_weak"));
    case 3:
        return AppStrings::t(QStringLiteral("pwd_strength_medium"));
    case 4:
        return AppStrings::t(QStringLiteral("pwd_strength_strong"));
    default:
        return QString();
    }
}

QSize PasswordStrengthBar::sizeHint() const
{
    const QFontMetrics metrics(levelFont());
    return QSize(200, qMax(kBarHeight, metrics.height()));
}

void PasswordStrengthBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QString name = levelName(m_score);
    const QFont font = levelFont();
    const QFontMetricsF metrics(font);
    const qreal nameWidth = metrics.horizontalAdvance(name);
    // The track gives up room for the name. At width 200 with a name 40 wide it is 150 long, score
    // 3 fills 112.5 of it, and the name starts at 160. At score 0 the name is empty and the track
    // is 190 long.
    const qreal barWidth = qMax<qreal>(0.0, width() - kBarGap - nameWidth);
    const QRectF track(0, (height() - kBarHeight) / 2.0, barWidth, kBarHeight);

    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::border());
    p.drawRoundedRect(track, kBarHeight / 2.0, kBarHeight / 2.0);
    if (m_score > 0) {
        QRectF filled = track;
        filled.setWidth(barWidth * m_score / 4.0);
        p.setBrush(levelColor(m_score));
        p.drawRoundedRect(filled, kBarHeight / 2.0, kBarHeight / 2.0);
        p.setFont(font);
        p.setPen(levelColor(m_score));
        p.drawText(QRectF(barWidth + kBarGap, 0, nameWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, name);
    }
}
