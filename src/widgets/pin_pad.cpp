/*
 * Draws and runs the parts of a PIN entry screen: two digit pads, a row of dots, a status pill, a
 * fading message, a brand disc and a scrolling column that stacks widgets. The pads store no
 * digits: a click, or a typed key turned into a click, leaves as digitPressed or deletePressed,
 * and PinDots is told just a count. Both pads build their keys from one label table and find them
 * again by object name. Animations write their current value into a member and ask for a repaint,
 * so a change made halfway continues from what is on screen.
 */
#include "widgets/pin_pad.h"

#include "app_theme.h"
#include "l10n/app_strings.h"
#include "services/pin_entry_model.h"
#include "widgets/appearance.h"
#include "widgets/control_kit.h"
#include "widgets/icons.h"
#include "widgets/paint_helpers.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

using PaintHelpers::mix;
using PaintHelpers::setLabelStyle;
using PaintHelpers::uiFont;
using PaintHelpers::withOpacity;

namespace PinPad {

namespace {

// One dot per digit of the PIN.
constexpr int kDots = PinEntryModel::kPinLength;

// Twelve cells read row by row, three to a row: index i lies at row i / 3, column i % 3. Index 9
// is the blank cell at the bottom left, so "0" (index 10) lands in row 3, column 1. "del" is an
// internal mark that is not painted as text.
const QStringList kKeyLabels = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                                QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
                                QStringLiteral("9"), QString(),           QStringLiteral("0"), QStringLiteral("del")};

// The object name of a key, "key_5" or "key_delete". Key constructors, key() and pressTypedKey()
// all go through it, so a change here must keep the names distinct within a pad.
QString keyName(const QString& label)
{
    return label == QLatin1String("del") ? QStringLiteral("key_delete") : QStringLiteral("key_") + label;
}

// What a typed key does on a keypad that takes the keyboard: a digit, a deletion, or nothing (empty).
QString typedKey(const QKeyEvent* event)
{
    // The keypad modifier is masked out so that digits from the numeric block count too; with
    // Shift, Ctrl or Alt held the event is left to others, such as shortcuts.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return {};
    }
    if (event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9) {
        // The digit key codes are consecutive, so Key_7 - Key_0 = 7 and u'0' + 7 gives "7".
        return QString(QChar(u'0' + (event->key() - Qt::Key_0)));
    }
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        return QStringLiteral("del");
    }
    return {};
}

// Presses the key of keys that stands for the typed key, as a click would (a disabled key takes nothing); false when
// the event is not one for the keypad.
bool pressTypedKey(const QList<QAbstractButton*>& keys, QKeyEvent* event)
{
    const QString label = typedKey(event);
    if (label.isEmpty()) {
        return false;
    }
    for (QAbstractButton* key : keys) {
        if (key->objectName() == keyName(label)) {
            // A held digit key enters its digit once, while a held delete key goes on deleting.
            if (!event->isAutoRepeat() || label == QLatin1String("del")) {
                key->click();
            }
            // Also true for a repeat that was skipped or a key that is disabled: the event belongs
            // to the pad and must not travel on to the parent.
            return true;
        }
    }
    return false;
}

// Names the delete key for screen readers (its face is an icon).
void nameDeleteKey(QAbstractButton* key)
{
    // The text is looked up inside the callback, so each run of it takes the current string
    // instead of one stored at construction.
    bindAppearance(key, [key] { key->setAccessibleName(AppStrings::t(QStringLiteral("pin_key_delete"))); });
}

// The Flutter-style ease-in-out: cubic Bezier (0.42, 0) (0.58, 1).
QEasingCurve easeInOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The third point is the segment's end; a custom easing curve has to end at (1, 1) for the
    // animation to reach its last value.
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------

NumKey::NumKey(const QString& label, bool isDelete, QWidget* parent)
    : KitButton(KitButton::Role::Button, parent), m_isDelete(isDelete)
{
    // The delete key arrives with an empty label, so isDelete, not the text, decides its object
    // name and its look.
    setText(label);
    setObjectName(keyName(isDelete ? QStringLiteral("del") : label));
    // Keys refuse the focus at first, so a click on one does not take it from another widget;
    // Numpad::setKeyboardEntry() changes this.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    m_pressAnim = new QVariantAnimation(this);
    m_pressAnim->setDuration(80);
    connect(m_pressAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_pressT = v.toReal();
        update();
    });
    connect(this, &QAbstractButton::pressed, this, [this] { animatePressed(true); });
    connect(this, &QAbstractButton::released, this, [this] { animatePressed(false); });
    // Gives the key its first fixed size; the pad's relayout() sets it again later.
    setCompact(false);
    bindAppearance(this, [this] { update(); });
}

// The sizes repeat those in Numpad::relayout(), which reserves the grid cells; the two places have
// to agree.
void NumKey::setCompact(bool compact)
{
    m_compact = compact;
    setFixedSize(compact ? QSize(56, 48) : QSize(72, 64));
    update();
}

// Starts from the present m_pressT rather than from 0 or 1, so a quick tap does not jump: a
// release at 0.4 runs from 0.4 back to 0.
void NumKey::animatePressed(bool pressed)
{
    m_pressAnim->stop();
    m_pressAnim->setStartValue(m_pressT);
    m_pressAnim->setEndValue(pressed ? 1.0 : 0.0);
    m_pressAnim->start();
}

void NumKey::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled()) {
            // The animation is stopped before m_pressT is cleared, since a running one would write
            // its next value over the 0 and tint the disabled key again.
            m_pressAnim->stop();
            m_pressT = 0.0;
        }
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    QAbstractButton::changeEvent(event);
}

void NumKey::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (!isEnabled()) {
        p.setOpacity(0.35);
    }
    const qreal radius = m_compact ? 12.0 : 16.0;
    // Insetting by half a pixel puts the middle of the 1 px border on pixel centres, which keeps
    // the line sharp under antialiasing.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(face, radius, radius);

    // At rest the delete key has neither fill nor border. It uses the theme colours at zero alpha
    // instead of Qt::transparent, which is black: mix() blends the channels separately, and a
    // start from black would darken the middle of the fade.
    const QColor idleFill = m_isDelete ? withOpacity(AppTheme::surface(), 0.0) : AppTheme::surface();
    const QColor idleBorder = m_isDelete ? withOpacity(AppTheme::border(), 0.0) : AppTheme::border();
    p.fillPath(shape, mix(idleFill, AppTheme::accentSoft(), m_pressT));
    p.setPen(QPen(mix(idleBorder, withOpacity(AppTheme::accent(), 0.6), m_pressT), 1.0));
    p.drawPath(shape);

    const QColor ink =
        mix(m_isDelete ? AppTheme::textSecondary() : AppTheme::textPrimary(), AppTheme::accent(), m_pressT);
    if (m_isDelete) {
        // Centres the icon: on the 72 x 64 key a 24 px icon starts at x = 24, y = 20.
        const qreal s = m_compact ? 20 : 24;
        Icons::paint(p, QRectF((width() - s) / 2.0, (height() - s) / 2.0, s, s), Icons::Icon::Backspace, ink,
                     Icons::Style::Outlined);
    } else {
        p.setFont(uiFont(m_compact ? 20 : 26, QFont::Medium));
        p.setPen(ink);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
    if (hasFocus()) {
        Kit::paintFocusRing(p, QRectF(rect()), radius);
    }
}

// ---------------------------------------------------------------------------------------------------------------

Numpad::Numpad(QWidget* parent) : QWidget(parent)
{
    // relayout() later casts layout() back to QGridLayout, so the grid has to be this widget's
    // layout before the constructor ends with that call.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < kKeyLabels.size(); ++i) {
        const QString& label = kKeyLabels[i];
        const int row = i / 3;
        const int column = i % 3;
        if (label.isEmpty()) {
            continue; // the blank cell: a key's width of space, kept by the grid's column widths
        }
        const bool isDelete = label == QLatin1String("del");
        auto* key = new NumKey(isDelete ? QString() : label, isDelete, this);
        m_keys << key;
        grid->addWidget(key, row, column, Qt::AlignCenter);
        if (isDelete) {
            nameDeleteKey(key);
            connect(key, &QAbstractButton::clicked, this, [this] { Q_EMIT deletePressed(); });
        } else {
            // The label is captured by value, so the signal carries the key's own digit long after
            // the loop has moved on.
            connect(key, &QAbstractButton::clicked, this, [this, label] { Q_EMIT digitPressed(label); });
        }
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    relayout();
}

// Disabled keys ignore clicks, and typed keys as well, because typing goes through click(). The
// pad still accepts such key events.
void Numpad::setKeysEnabled(bool enabled)
{
    m_enabled = enabled;
    for (NumKey* key : std::as_const(m_keys)) {
        key->setEnabled(enabled);
    }
}

// Turning this on makes the keys focusable and passes the pad's focus on to "1". Key events that
// the focused key ignores then travel up to the pad's keyPressEvent(). Turning it off removes the
// proxy, and typed keys are no longer handled here.
void Numpad::setKeyboardEntry(bool on)
{
    m_keyboardEntry = on;
    for (NumKey* key : std::as_const(m_keys)) {
        key->setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
    }
    setFocusProxy(on ? key(QStringLiteral("1")) : nullptr);
}

void Numpad::keyPressEvent(QKeyEvent* event)
{
    // The keys are copied into a list of base pointers because a list of NumKey pointers does not
    // convert to the type that pressTypedKey() shares with the dialog pad.
    if (m_keyboardEntry && pressTypedKey(QList<QAbstractButton*>(m_keys.cbegin(), m_keys.cend()), event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// compactRowGap is stored in either mode but takes effect in the compact one; the regular layout
// uses a fixed row gap of 12.
void Numpad::setCompact(bool compact, int compactRowGap)
{
    m_compact = compact;
    m_compactRowGap = compactRowGap;
    relayout();
}

// Takes "0" to "9", and "del" or "delete" for the delete key. The result is null for any other
// label, the empty one included, as the blank cell has no widget.
NumKey* Numpad::key(const QString& label) const
{
    return findChild<NumKey*>(keyName(label == QLatin1String("delete") ? QStringLiteral("del") : label));
}

// Applies m_compact to keys and grid together. The regular pad is 3 * 72 + 2 * 16 + 2 * 8 = 264
// wide and 4 * 64 + 3 * 12 = 292 high; the compact one is 3 * 56 + 2 * 8 + 2 * 4 = 192 wide.
void Numpad::relayout()
{
    auto* grid = static_cast<QGridLayout*>(layout());
    const int side = m_compact ? 4 : 8;
    const QSize keySize = m_compact ? QSize(56, 48) : QSize(72, 64);
    for (NumKey* key : std::as_const(m_keys)) {
        key->setCompact(m_compact);
    }
    grid->setContentsMargins(side, 0, side, 0);
    grid->setHorizontalSpacing(2 * side);
    grid->setVerticalSpacing(m_compact ? m_compactRowGap : 12);
    for (int c = 0; c < 3; ++c) {
        grid->setColumnMinimumWidth(c, keySize.width());
    }
    for (int r = 0; r < 4; ++r) {
        grid->setRowMinimumHeight(r, keySize.height());
    }
    // The pad has a fixed size policy, so the parent layout must be told that the size hint has
    // changed.
    updateGeometry();
}

// ---------------------------------------------------------------------------------------------------------------

namespace {

// The key of the dialog pad: a 46 px disc centred in a 60 x 52 cell. The whole cell takes clicks,
// and the grid needs no spacing because the cells themselves leave 14 px between discs in a row
// and 6 px between rows.
class DialogKey : public KitButton
{
public:
    DialogKey(const QString& label, bool isDelete, QWidget* parent)
        : KitButton(KitButton::Role::Button, parent), m_isDelete(isDelete)
    {
        setText(label);
        setObjectName(keyName(isDelete ? QStringLiteral("del") : label));
        setFixedSize(60, 52);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const qreal d = 46;
        const QRectF circle((width() - d) / 2.0, (height() - d) / 2.0, d, d);
        if (m_isDelete) {
            // Insetting the 46 px circle by 12 on each side leaves a 22 px icon.
            Icons::paint(p, circle.adjusted(12, 12, -12, -12), Icons::Icon::Backspace, AppTheme::textSecondary(),
                         Icons::Style::Outlined);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(AppTheme::textPrimary(), 0.06));
            p.drawEllipse(circle);
            p.setFont(uiFont(20, QFont::Medium));
            p.setPen(AppTheme::textPrimary());
            p.drawText(rect(), Qt::AlignCenter, text());
        }
        if (hasFocus()) {
            // The ring's box grows by 2 px on each side to 50 px, and the radius 23 + 2 = 25 is
            // half of that, so the ring stays a circle.
            Kit::paintFocusRing(p, circle.adjusted(-2, -2, 2, 2), d / 2.0 + 2);
        }
    }

private:
    bool m_isDelete = false;
};

} // namespace

// Unlike Numpad, this pad takes typed keys from the start: its focus goes to "1", and there is no
// switch or compact form.
DialogNumpad::DialogNumpad(QWidget* parent) : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    for (int i = 0; i < kKeyLabels.size(); ++i) {
        const QString& label = kKeyLabels[i];
        if (label.isEmpty()) {
            // The blank cell gets a spacer of a key's exact size, so "0" stays in the middle
            // column.
            grid->addItem(new QSpacerItem(60, 52, QSizePolicy::Fixed, QSizePolicy::Fixed), i / 3, i % 3);
            continue;
        }
        const bool isDelete = label == QLatin1String("del");
        auto* key = new DialogKey(isDelete ? QString() : label, isDelete, this);
        m_keys << key;
        grid->addWidget(key, i / 3, i % 3);
        if (isDelete) {
            nameDeleteKey(key);
            connect(key, &QAbstractButton::clicked, this, [this] { Q_EMIT deletePressed(); });
        } else {
            connect(key, &QAbstractButton::clicked, this, [this, label] { Q_EMIT digitPressed(label); });
        }
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusProxy(key(QStringLiteral("1")));
    bindAppearance(this, [this] { update(); });
}

// Accepts the same labels as Numpad::key() and is null for an unknown one. The search is for the
// base class, as DialogKey has no meta-object of its own to search by.
QAbstractButton* DialogNumpad::key(const QString& label) const
{
    return findChild<QAbstractButton*>(keyName(label == QLatin1String("delete") ? QStringLiteral("del") : label));
}

void DialogNumpad::keyPressEvent(QKeyEvent* event)
{
    if (pressTypedKey(m_keys, event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------------------------

namespace {
// In pixels to either side; sizeHint() reserves the same distance, so the swinging row is not cut
// off.
constexpr qreal kShakeAmplitude = 8.0;
}

// Each dot has a fill level from 0 to 1 in m_fill and its own animation at the same index in
// m_dotAnims, so several dots can fill or empty independently.
PinDots::PinDots(Metrics metrics, QWidget* parent) : QWidget(parent), m_metrics(metrics)
{
    setObjectName(QStringLiteral("pinDots"));
    for (int i = 0; i < kDots; ++i) {
        m_fill << 0.0;
        auto* anim = new QVariantAnimation(this);
        anim->setDuration(m_metrics.durationMs);
        anim->setEasingCurve(QEasingCurve::InOutQuad);
        connect(anim, &QVariantAnimation::valueChanged, this, [this, i](const QVariant& v) {
            m_fill[i] = v.toReal();
            update();
        });
        m_dotAnims << anim;
    }
    m_shakeAnim = new QVariantAnimation(this);
    m_shakeAnim->setDuration(400);
    // The easing bends the progress of the whole run, not of each swing, so the key positions
    // below are eased progress. The curve is symmetric, which puts the position 3/6 at exactly 200
    // of the 400 ms.
    m_shakeAnim->setEasingCurve(easeInOut());
    m_shakeAnim->setKeyValueAt(0.0, 0.0);
    m_shakeAnim->setKeyValueAt(1.0 / 6.0, -kShakeAmplitude);
    m_shakeAnim->setKeyValueAt(3.0 / 6.0, kShakeAmplitude);
    m_shakeAnim->setKeyValueAt(5.0 / 6.0, -kShakeAmplitude);
    m_shakeAnim->setKeyValueAt(1.0, 0.0);
    connect(m_shakeAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_shakeOffset = v.toReal();
        update();
    });
    connect(m_shakeAnim, &QVariantAnimation::finished, this, [this] {
        m_shakeOffset = 0.0;
        update();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    bindAppearance(this, [this] {
        nameCount();
        update();
    });
}

void PinDots::nameCount()
{
    setAccessibleName(
        AppStrings::t(QStringLiteral("pin_dots_count"), {{QStringLiteral("n"), QString::number(m_count)},
                                                         {QStringLiteral("total"), QString::number(kDots)}}));
}

// Clamps count to the number of dots and animates just the dots whose target changes: going from 2
// to 3 starts the dot at index 2 and leaves the others alone.
void PinDots::setCount(int count)
{
    count = qBound(0, count, kDots);
    if (count == m_count) {
        return;
    }
    m_count = count;
    nameCount();
    for (int i = 0; i < kDots; ++i) {
        const qreal target = i < count ? 1.0 : 0.0;
        QVariantAnimation* anim = m_dotAnims[i];
        const bool running = anim->state() == QAbstractAnimation::Running;
        // A running dot is judged by where it is heading, a resting one by where it stands. The
        // exact comparison works because a finished animation has delivered its end value, 0 or 1.
        if ((running && anim->endValue().toReal() == target) || (!running && m_fill[i] == target)) {
            continue;
        }
        anim->stop();
        anim->setStartValue(m_fill[i]);
        anim->setEndValue(target);
        anim->start();
    }
}

// Changes the ring colour alone. Since paintEvent() blends the ring into the accent as a dot
// fills, a full dot looks the same with or without the error.
void PinDots::setError(bool error)
{
    m_error = error;
    update();
}

// Stopping first makes a second call restart the shake from the middle position; start() on a
// running animation would do nothing.
void PinDots::shake()
{
    m_shakeAnim->stop();
    m_shakeAnim->start();
}

bool PinDots::isShaking() const
{
    return m_shakeAnim->state() == QAbstractAnimation::Running;
}

QSize PinDots::sizeHint() const
{
    // The glow's radius equals the dot's diameter, so at full size it reaches half a diameter past
    // the edge; 0.6 covers that with a little to spare. For a 20 px dot that is 10 px of glow in a
    // margin of 12.
    const qreal margin = m_metrics.glow ? m_metrics.filled * 0.6 : 2.0;
    const qreal width = kDots * m_metrics.filled + (kDots - 1) * m_metrics.gap + 2 * (margin + kShakeAmplitude);
    return QSize(qCeil(width), qCeil(m_metrics.filled + 2 * margin));
}

QSize PinDots::minimumSizeHint() const
{
    return sizeHint();
}

void PinDots::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const qreal rowWidth = kDots * m_metrics.filled + (kDots - 1) * m_metrics.gap;
    const qreal left = (width() - rowWidth) / 2.0 + m_shakeOffset;
    const qreal cy = height() / 2.0;
    const QColor accent = AppTheme::accent();
    const QColor ring = m_error ? AppTheme::error() : AppTheme::textMuted();
    for (int i = 0; i < kDots; ++i) {
        const qreal t = m_fill[i];
        // Centres are spaced by the filled diameter whatever the present size, so a growing dot
        // does not push its neighbours.
        const qreal cx = left + m_metrics.filled / 2.0 + i * (m_metrics.filled + m_metrics.gap);
        const qreal d = m_metrics.empty + (m_metrics.filled - m_metrics.empty) * t;
        if (m_metrics.glow && t > 0) {
            QRadialGradient glow(QPointF(cx, cy), d);
            glow.setColorAt(0.0, withOpacity(accent, 0.45 * t));
            glow.setColorAt(1.0, withOpacity(accent, 0.0));
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawEllipse(QPointF(cx, cy), d, d);
        }
        const QRectF dot(cx - d / 2.0, cy - d / 2.0, d, d);
        p.setBrush(withOpacity(accent, t));
        p.setPen(QPen(mix(ring, accent, t), 2.0));
        // The 2 px outline is centred on the ellipse's edge; the inset by 1 keeps it within
        // diameter d.
        p.drawEllipse(dot.adjusted(1, 1, -1, -1));
    }
}

// ---------------------------------------------------------------------------------------------------------------

namespace {
constexpr int kBadgePadH = 12;
constexpr int kBadgePadV = 6;
} // namespace

StatusBadge::StatusBadge(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("statusBadge"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Kit::markStatus(this);
}

// The text sets the width as well, so the layout is told along with the repaint; the accessible
// name follows the text.
void StatusBadge::setContent(const QString& text, const QColor& colour)
{
    m_text = text;
    setAccessibleName(text);
    m_colour = colour;
    updateGeometry();
    update();
}

void StatusBadge::setFontSize(qreal size)
{
    m_fontSize = size;
    updateGeometry();
    update();
}

QSize StatusBadge::sizeHint() const
{
    const QFontMetricsF metrics(uiFont(m_fontSize, QFont::DemiBold));
    // Besides the padding, 2 px allow for the 1 px border at either side: a text 50.3 px wide
    // gives 51 + 24 + 2 = 77.
    return QSize(qCeil(metrics.horizontalAdvance(m_text)) + 2 * kBadgePadH + 2,
                 qCeil(metrics.height()) + 2 * kBadgePadV);
}

QSize StatusBadge::minimumSizeHint() const
{
    return sizeHint();
}

void StatusBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(withOpacity(m_colour, 0.45), 1.0));
    p.setBrush(withOpacity(m_colour, 0.12));
    // A corner radius of half the height turns the box into a pill at any font size.
    p.drawRoundedRect(box, box.height() / 2.0, box.height() / 2.0);
    p.setFont(uiFont(m_fontSize, QFont::DemiBold));
    p.setPen(m_colour);
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

// ---------------------------------------------------------------------------------------------------------------

FadeText::FadeText(int fadeMs, QWidget* parent) : QWidget(parent)
{
    Kit::markStatus(this);
    m_font = uiFont(13);
    m_anim = new QVariantAnimation(this);
    m_anim->setDuration(fadeMs);
    m_anim->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_opacity = v.toReal();
        update();
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// While the text is hidden, a new one is stored without being announced; setShown(true) announces
// it. Setting the text before showing it therefore gives one announcement, not two.
void FadeText::setText(const QString& text)
{
    const bool changed = text != m_text;
    m_text = text;
    updateGeometry();
    update();
    if (m_shown && changed) {
        // The name is updated before the announcement, so that the two agree.
        setAccessibleName(m_text);
        Kit::announce(this);
    }
}

void FadeText::setColour(const QColor& colour)
{
    m_colour = colour;
    update();
}

void FadeText::setTextFont(const QFont& font)
{
    m_font = font;
    updateGeometry();
    update();
}

// Fades from the present opacity and keeps m_text, so the old words stay visible while they fade
// out; clearing the text first would make them vanish at once. The accessible name is emptied
// right away, without waiting for the fade.
void FadeText::setShown(bool shown)
{
    if (shown == m_shown) {
        return;
    }
    m_shown = shown;
    m_anim->stop();
    m_anim->setStartValue(m_opacity);
    m_anim->setEndValue(shown ? 1.0 : 0.0);
    m_anim->start();
    setAccessibleName(shown ? m_text : QString());
    if (shown) {
        Kit::announce(this);
    }
}

// Does not depend on the opacity, so a hidden message keeps its room and the widgets around it
// stay put when it appears.
QSize FadeText::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    return QSize(qCeil(metrics.horizontalAdvance(m_text)) + 4, qCeil(metrics.height()) + 2);
}

// Zero width lets a narrow parent squeeze a long message instead of being widened by it;
// paintEvent() then shortens the text with an ellipsis.
QSize FadeText::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

void FadeText::paintEvent(QPaintEvent*)
{
    if (m_opacity <= 0.0 || m_text.isEmpty()) {
        return;
    }
    QPainter p(this);
    p.setOpacity(m_opacity);
    p.setFont(m_font);
    p.setPen(m_colour);
    const QFontMetricsF metrics(m_font);
    p.drawText(rect(), Qt::AlignCenter, metrics.elidedText(m_text, Qt::ElideRight, width()));
}

// ---------------------------------------------------------------------------------------------------------------

BrandCircle::BrandCircle(bool shield, QWidget* parent) : QWidget(parent), m_shield(shield)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setDiameter(72);
    bindAppearance(this, [this] { update(); });
}

// The widget is larger than the disc by a quarter of the diameter on each side, which is the
// glow's room: 72 gives 18 and a 108 px square, 48 gives 12 and 72 px.
void BrandCircle::setDiameter(int diameter)
{
    m_diameter = diameter;
    const int margin = diameter / 4;
    setFixedSize(diameter + 2 * margin, diameter + 2 * margin);
    update();
}

void BrandCircle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const qreal r = m_diameter / 2.0;
    QRadialGradient glow(centre, width() / 2.0);
    // The fade starts beneath the disc: for a diameter of 72 the glow's radius is 54, so 0.6 lies
    // at 32.4 px while the rim is at 36. No gap can show between disc and glow.
    glow.setColorAt(0.6, withOpacity(AppTheme::accent(), 0.25));
    glow.setColorAt(1.0, withOpacity(AppTheme::accent(), 0.0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, width() / 2.0, height() / 2.0);
    const QRectF circle(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    p.setBrush(AppTheme::accentGradient(circle));
    p.drawEllipse(circle);
    const qreal icon = m_diameter * 0.45;
    Icons::paint(p, QRectF(centre.x() - icon / 2, centre.y() - icon / 2, icon, icon),
                 m_shield ? Icons::Icon::Shield : Icons::Icon::Lock, Qt::white);
}

// ---------------------------------------------------------------------------------------------------------------

ScreenColumn::ScreenColumn(QWidget* host, bool shield)
{
    // Builds the column in order: brand and name here, the caller's widgets through add() and
    // addGap(), then finish() once for the pad. Stretches at both ends centre the content when
    // there is height to spare; otherwise the area scrolls.
    auto* outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(host);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);

    // Has no parent until finish() hands it to the scroll area, which then owns it.
    m_page = new QWidget;
    m_page->setAutoFillBackground(false);
    m_column = new QVBoxLayout(m_page);
    m_column->setContentsMargins(16, 24, 16, 24);
    m_column->setSpacing(0);
    m_column->addStretch(1);

    m_brand = new BrandCircle(shield, m_page);
    m_column->addWidget(m_brand, 0, Qt::AlignHCenter);
    m_name = new QLabel(QStringLiteral("Quarvel"), m_page);
    m_name->setObjectName(QStringLiteral("brandName"));
    add(8, 4, m_name);
}

// The layout owns the spacer; m_gaps keeps a plain pointer with both heights so that setCompact()
// can resize it. The item must therefore stay in the layout as long as this object is used.
void ScreenColumn::addGap(int height, int compactHeight)
{
    auto* item = new QSpacerItem(0, height, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_column->addItem(item);
    m_gaps.append(Gap{item, height, compactHeight});
}

void ScreenColumn::add(int height, int compactHeight, QWidget* widget)
{
    addGap(height, compactHeight);
    m_column->addWidget(widget, 0, Qt::AlignHCenter);
}

// Ends the column: anything added later would come below the closing stretch. The row gap is
// stored here and reaches the pad through setCompact().
Numpad* ScreenColumn::finish(int height, int compactHeight, int compactRowGap)
{
    m_numpad = new Numpad(m_page);
    m_numpad->setObjectName(QStringLiteral("numpad"));
    m_compactRowGap = compactRowGap;
    add(height, compactHeight, m_numpad);
    m_column->addStretch(1);
    m_scroll->setWidget(m_page);
    m_page->setAutoFillBackground(false); // setWidget() turns it on: the screen's own background must show through
    return m_numpad;
}

// Returns whether sizes were applied. Call it after finish(): an earlier call leaves the pad out,
// and a repeat with the same value returns early. The name's font is not changed here, so
// refreshBrandName() has to follow.
bool ScreenColumn::setCompact(bool compact)
{
    // m_compactApplied lets the first call through even when compact equals the initial value, so
    // the sizes are set at least once.
    if (compact == m_compact && m_compactApplied) {
        return false;
    }
    m_compact = compact;
    m_compactApplied = true;
    m_brand->setDiameter(compact ? 48 : 72);
    for (const Gap& gap : std::as_const(m_gaps)) {
        gap.item->changeSize(0, compact ? gap.compactHeight : gap.height, QSizePolicy::Minimum, QSizePolicy::Fixed);
    }
    if (m_numpad) {
        m_numpad->setCompact(compact, m_compactRowGap);
    }
    m_column->setContentsMargins(16, compact ? 8 : 24, 16, compact ? 8 : 24);
    // Changing a spacer's size does not notify its layout; without this the old gaps could remain
    // until something else triggers a new layout.
    m_column->invalidate();
    return true;
}

// Reads m_compact, so it belongs after setCompact(). The colour is copied into the label's
// palette, which means a theme change needs another call.
void ScreenColumn::refreshBrandName()
{
    setLabelStyle(m_name, uiFont(m_compact ? 22 : 28, QFont::Bold, -0.5), AppTheme::textPrimary());
}

} // namespace PinPad
