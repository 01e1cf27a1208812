/*
 * Builds the settings page as one scrolling column of cards and carries the choices made there to
 * the services that keep them. Small painted controls report clicks without changing their own
 * state; the handlers call the service, update the page's copy once the call has succeeded, and
 * refresh() shows those copies in the rows. Texts and colours are passed as functions and read
 * again through bindAppearance(), so a language or theme change needs no rebuilding. The lock
 * settings are asked for when the page is first shown, and calls that may wait for the keyring run
 * elsewhere and return through a future's continuation.
 */
#include "screens/settings_screen.h"

#include "app_theme.h"
#include "crypto/future_errors.h"
#include "l10n/app_strings.h"
#include "l10n/store_messages.h"
#include "platform/desktop_secure_store.h"
#include "platform/product.h"
#include "platform/secure_store.h"
#include "screens/pin_setup_dialog.h"
#include "services/auto_lock_service.h"
#include "services/brute_force_guard.h"
#include "services/locale_notifier.h"
#include "services/pin_service.h"
#include "services/theme_notifier.h"
#include "widgets/appearance.h"
#include "widgets/control_kit.h"
#include "widgets/dialog_frame.h"
#include "widgets/flat_buttons.h"
#include "widgets/floating_messages.h"
#include "widgets/gradient_background.h"
#include "widgets/icons.h"
#include "widgets/paint_helpers.h"
#include "widgets/wrapped_label.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QFuture>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtConcurrent>

#include <exception>
#include <functional>
#include <optional>

using PaintHelpers::mix;
using PaintHelpers::setLabelStyle;
using PaintHelpers::uiFont;
using PaintHelpers::withOpacity;

namespace {

// Limits the column in a wide window; the layout around it then leaves the spare width as equal
// margins at both sides.
constexpr int kColumnMaxWidth = 900;

// Paints a keyboard focus ring around rect.
void paintFocusRing(QPainter& p, const QRectF& rect, qreal radius)
{
    // The painter's state comes back at the end, so a control can draw the ring at any step of its
    // paint event without upsetting the pen and brush of later steps.
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withOpacity(AppTheme::accent(), 0.8), 2.0));
    // The pen is 2 wide and centred on the outline, so the outline moves in by 1 to keep the whole
    // stroke inside rect. For a rect from 0 to 52 the outline runs from 1 to 51 and the stroke
    // just reaches the edges instead of being cut off there.
    p.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    p.restore();
}

// A clickable control that does not flip its own checked state: the page sets it once the service has answered.
class ServiceButton : public KitButton
{
public:
    explicit ServiceButton(QWidget* parent, Role role = Role::Button) : KitButton(role, parent)
    {
        // With this set, a click reports the wish and nothing more. The checked state changes
        // through SlideSwitch::display() and Chip::select(), so after a failed service call the
        // control still shows the value that is really in force.
        setStateOwnedByPage(true);
    }
};

// A section heading: 11, bold, letter spacing 1.5, muted.
class SectionLabel : public QLabel
{
public:
    SectionLabel(const char* key, QWidget* parent) : QLabel(parent)
    {
        setObjectName(QString::fromLatin1(key));
        // The key is captured as a bare pointer and read again at each appearance change, so it
        // has to outlive the label. The string literals handed over by the constructor's section()
        // do.
        bindAppearance(this, [this, key] {
            setLabelStyle(this, uiFont(11, QFont::Bold, 1.5), AppTheme::textMuted());
            setText(AppStrings::t(key));
        });
    }
};

// The card that holds a section's rows: surface, 1-wide border, corner radius 16, dividers between rows.
class SettingsCard : public QWidget
{
public:
    explicit SettingsCard(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
    {
        // The margin of 1 keeps the rows off the border that paintEvent() draws; without it a
        // row's highlight would cover the line.
        m_layout->setContentsMargins(1, 1, 1, 1);
        m_layout->setSpacing(0);
    }

    void addRow(QWidget* row)
    {
        // A divider goes in before a row, not after it, so the card neither starts nor ends with
        // one. Three rows give five items: row, divider, row, divider, row.
        if (m_layout->count() > 0) {
            m_layout->addWidget(new KitDivider(this));
        }
        m_layout->addWidget(row);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath path;
        // The half-pixel inset puts the centre of the 1-wide border on pixel centres, so the line
        // stays sharp and lies wholly inside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        p.fillPath(path, AppTheme::surface());
        p.setPen(QPen(AppTheme::border(), 1.0));
        p.drawPath(path);
    }

private:
    QVBoxLayout* m_layout;
};

// An icon, optionally in a tinted box with rounded corners.
class IconBox : public QWidget
{
public:
    struct Look
    {
        Icons::Icon icon;
        QColor colour;
        std::optional<QColor> tint; // no box when absent
        qreal radius = 8;
    };

    IconBox(std::function<Look()> look, int iconSize, int boxSize, QWidget* parent)
        : QWidget(parent), m_look(std::move(look)), m_iconSize(iconSize)
    {
        setFixedSize(boxSize, boxSize);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The look is asked for at every paint, so the colours and the icon are those of the theme
        // in force at that moment; the dark mode row relies on this to change between moon and
        // sun.
        const Look look = m_look();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        if (look.tint) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), look.radius, look.radius);
            p.fillPath(path, *look.tint);
        }
        // Centres the icon in the box: an 18 icon in a 36 box starts at (36 - 18) / 2 = 9 from the
        // left and from the top.
        const QRectF iconRect((width() - m_iconSize) / 2.0, (height() - m_iconSize) / 2.0, m_iconSize, m_iconSize);
        Icons::paint(p, iconRect, look.icon, look.colour);
    }

private:
    std::function<Look()> m_look;
    int m_iconSize;
};

IconBox* accentIconBox(Icons::Icon icon, QWidget* parent)
{
    // The parent may be null here: RowContent, which receives the box, makes itself the parent.
    return new IconBox(
        [icon] {
            return IconBox::Look{icon, AppTheme::accent(), AppTheme::accentSoft(), 8};
        },
        18, 36, parent);
}

// A small pill: corner radius 6, the colour at 12% (or the given background), a border of the colour at 30%, the
// text in JetBrains Mono 10 bold in the colour.
class StatusBadge : public QWidget
{
public:
    StatusBadge(std::function<QString()> text, std::function<QColor()> colour, std::function<QColor()> background,
                QWidget* parent)
        : QWidget(parent), m_text(std::move(text)), m_colour(std::move(colour)), m_background(std::move(background))
    {
        // The text function is read again here because the pill's width follows the translated
        // text: updateGeometry() makes the layout ask sizeHint() anew, and update() covers the
        // case where just the colours changed.
        bindAppearance(this, [this] {
            setAccessibleName(m_text());
            updateGeometry();
            update();
        });
    }

    QString text() const { return m_text(); }

    QSize sizeHint() const override
    {
        // Has to be the font that paintEvent() draws with, or the text would no longer fit its
        // pill. The additions leave 8 at each side and 4 above and below.
        const QFontMetrics fm(uiFont(10, QFont::Bold));
        return {fm.horizontalAdvance(m_text()) + 16, fm.height() + 8};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QColor colour = m_colour();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(withOpacity(colour, 0.3), 1.0));
        // An empty background function is allowed and selects the tint made from the badge's own
        // colour; the text and colour functions are called without a test and must be set.
        p.setBrush(m_background ? m_background() : withOpacity(colour, 0.12));
        p.drawRoundedRect(face, 6, 6);
        p.setFont(uiFont(10, QFont::Bold));
        p.setPen(colour);
        p.drawText(rect(), Qt::AlignCenter, m_text());
    }

private:
    std::function<QString()> m_text;
    std::function<QColor()> m_colour;
    std::function<QColor()> m_background;
};

// Text in a given font and colour, read again at every appearance change.
QLabel* styledLabel(std::function<QString()> text, std::function<QFont()> font, std::function<QColor()> colour,
                    QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setForegroundRole(QPalette::WindowText); // also inside a button, whose children default to ButtonText
    // The functions are copied into the binding, so whatever they capture must live as long as the
    // label. This binding is also what gives the label its first text and style.
    bindAppearance(label, [label, text, font, colour] {
        setLabelStyle(label, font(), colour());
        label->setText(text());
    });
    return label;
}

// The content of a list row: the icon box, the title (14, weight 500) over the subtitle (12, secondary), and the
// trailing element at the right.
class RowContent : public QWidget
{
public:
    RowContent(QWidget* icon, std::function<QString()> title, std::function<QString()> subtitle, QWidget* parent)
        : QWidget(parent), m_title(std::move(title)), m_subtitle(std::move(subtitle)), m_row(new QHBoxLayout(this))
    {
        m_row->setContentsMargins(16, 14, 16, 14);
        m_row->setSpacing(14);
        // The row takes over the icon widget, which is why callers may create it with a null
        // parent.
        icon->setParent(this);
        m_row->addWidget(icon, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_titleLabel = new QLabel(this);
        m_titleLabel->setForegroundRole(QPalette::WindowText); // rows that are buttons would give ButtonText
        m_titleLabel->setObjectName(QStringLiteral("rowTitle"));
        texts->addWidget(m_titleLabel);
        // An empty subtitle function means a row of one line: no label is made, subtitleLabel()
        // gives null, and apply() skips that part.
        if (m_subtitle) {
            m_subtitleLabel = new QLabel(this);
            m_subtitleLabel->setForegroundRole(QPalette::WindowText);
            m_subtitleLabel->setObjectName(QStringLiteral("rowSubtitle"));
            m_subtitleLabel->setWordWrap(true);
            texts->addWidget(m_subtitleLabel);
        }
        m_row->addLayout(texts, 1);
        bindAppearance(this, [this] { apply(); });
    }

    void addTrailing(QWidget* widget, int gapBefore = 0)
    {
        widget->setParent(this);
        // The gap is meant to replace the layout's own spacing of 14, so just the difference is
        // inserted: a gap of 8 adds 8 - 14 = -6. With the default of 0 the ordinary spacing stays.
        if (gapBefore > 0) {
            m_row->addSpacing(gapBefore - m_row->spacing());
        }
        m_row->addWidget(widget, 0, Qt::AlignVCenter);
    }

    // Reads the title and subtitle functions again and puts the result in the labels. Appearance
    // changes trigger it, but a subtitle may also depend on state, such as whether a PIN is set or
    // where the store lives, so code that changes such state has to call it as well.
    void apply()
    {
        setLabelStyle(m_titleLabel, uiFont(14, QFont::Medium), AppTheme::textPrimary());
        m_titleLabel->setText(m_title());
        if (m_subtitleLabel != nullptr) {
            setLabelStyle(m_subtitleLabel, uiFont(12), AppTheme::textSecondary());
            m_subtitleLabel->setText(m_subtitle());
        }
    }

    QString title() const { return m_title(); }
    QLabel* subtitleLabel() const { return m_subtitleLabel; }

private:
    std::function<QString()> m_title;
    std::function<QString()> m_subtitle;
    QHBoxLayout* m_row;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_subtitleLabel = nullptr;
};

// A row that reacts to a click (and to Space or Enter while focused): a faint highlight under the pointer.
class TapRow : public ServiceButton
{
public:
    TapRow(RowContent* content, QWidget* parent) : ServiceButton(parent), m_content(content)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The labels and icons inside do not handle mouse presses, so a click on them reaches the
        // row itself. A real button placed inside, such as the delete button of the PIN row, keeps
        // its clicks to itself.
        content->setParent(this);
        layout->addWidget(content);
        // The visible title is drawn by the label in the content, and paintEvent() does not draw
        // this text. It gives the button its own wording, which accessibility tools use as its
        // name.
        bindAppearance(this, [this] { setText(m_content->title()); });
    }

    RowContent* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        if (underMouse() || isDown()) {
            // Pressed is twice as strong as hovered, 0.06 against 0.03, so a press shows even
            // though the pointer is already over the row.
            p.fillRect(rect(), withOpacity(AppTheme::textPrimary(), isDown() ? 0.06 : 0.03));
        }
        if (hasFocus()) {
            paintFocusRing(p, QRectF(rect()).adjusted(2, 2, -2, -2), 10);
        }
    }

private:
    RowContent* m_content;
};

// How a switch looks in one of its two states.
struct SwitchLook
{
    QColor track;
    QColor knob;
    // The side belongs to the look and not to the checked state, because the dark mode switch has
    // its knob at the right while off and at the left while on.
    bool knobRight = false;
    std::optional<Icons::Icon> icon;
    QColor iconColour;
};

// A switch 52 x 28 (corner radius 14) with a round knob 22 across inside a margin of 3; position and colours slide
// between the two looks over the given time, ease in and out.
class SlideSwitch : public ServiceButton
{
public:
    SlideSwitch(std::function<SwitchLook(bool on)> look, int durationMs, QWidget* parent)
        : ServiceButton(parent, Role::Switch), m_look(std::move(look)),
          m_t(new KitTween(this, durationMs, QEasingCurve::InOutCubic, [this] { update(); }))
    {
        setFixedSize(52, 28);
    }

    // Shows the state; animated once the switch is on screen.
    void display(bool on, bool animate)
    {
        // The checked state takes its new value at once, also during an animation; the tween moves
        // just the picture, from 0 for off to 1 for on.
        setChecked(on);
        m_t->moveTo(on ? 1.0 : 0.0, animate);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const qreal t = m_t->value();
        // Both looks are fetched at each paint, since position and colours are mixed between them
        // and the theme may change in the middle of a slide.
        const SwitchLook off = m_look(false);
        const SwitchLook on = m_look(true);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QRectF track(0, 0, 52, 28);
        p.setPen(Qt::NoPen);
        p.setBrush(mix(off.track, on.track, t));
        p.drawRoundedRect(track, 14, 14);
        const qreal left = 3;
        // The knob's two resting places are 3 from either end: 3 at the left and 52 - 3 - 22 = 27
        // at the right. Halfway through a slide its left edge is at 3 + 24 * 0.5 = 15. For a look
        // pair that starts at the right, x1 - x0 is -24 and the same formula moves it leftwards.
        const qreal right = 52 - 3 - 22;
        const qreal x0 = off.knobRight ? right : left;
        const qreal x1 = on.knobRight ? right : left;
        const QRectF knob(x0 + (x1 - x0) * t, 3, 22, 22);
        p.setBrush(mix(off.knob, on.knob, t));
        p.drawEllipse(knob);
        // Icons cannot be mixed as colours can, so the picture changes over at the midpoint: t =
        // 0.49 still shows the icon of the off look, t = 0.5 that of the on look.
        const SwitchLook& nearer = t < 0.5 ? off : on;
        if (nearer.icon) {
            const QRectF iconRect(knob.center().x() - 7, knob.center().y() - 7, 14, 14);
            Icons::paint(p, iconRect, *nearer.icon, nearer.iconColour);
        }
        if (hasFocus()) {
            paintFocusRing(p, QRectF(rect()), 14);
        }
    }

private:
    std::function<SwitchLook(bool)> m_look;
    KitTween* m_t;
};

// A selectable chip: tinted with an accent border and accent text when selected, plain with a border otherwise.
// JetBrains Mono 11 bold, corner radius 8; changes slide over the given time.
class Chip : public ServiceButton
{
public:
    Chip(const QString& text, int durationMs, QWidget* parent)
        : ServiceButton(parent, Role::Chip),
          m_t(new KitTween(this, durationMs, QEasingCurve::InOutCubic, [this] { update(); }))
    {
        setText(text);
    }

    void select(bool selected, bool animate)
    {
        // As with the switch, the state is set at once and just the drawing slides. Selecting one
        // chip does not clear the others: the owner calls select() on all chips of its group.
        setChecked(selected);
        m_t->moveTo(selected ? 1.0 : 0.0, animate);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics fm(uiFont(11, QFont::Bold));
        // Leaves 12 at each side of the text. The measure has to use the font that paintEvent()
        // draws with.
        return {fm.horizontalAdvance(text()) + 24, 30};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const qreal t = m_t->value();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(mix(AppTheme::border(), withOpacity(AppTheme::accent(), 0.6), t), 1.0));
        // At t = 0 the fill is fully transparent, so an unselected chip shows the card behind it.
        p.setBrush(withOpacity(AppTheme::accentSoft(), t));
        p.drawRoundedRect(face, 8, 8);
        p.setFont(uiFont(11, QFont::Bold));
        p.setPen(mix(AppTheme::textMuted(), AppTheme::accent(), t));
        p.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus()) {
            paintFocusRing(p, QRectF(rect()), 8);
        }
    }

private:
    KitTween* m_t;
};

// A text-only dialog action.
class TextButton : public ServiceButton
{
public:
    TextButton(std::function<QColor()> colour, int weight, QWidget* parent)
        : ServiceButton(parent), m_colour(std::move(colour)), m_weight(weight)
    {
    }

    QSize sizeHint() const override
    {
        const QFontMetrics fm(uiFont(14, m_weight));
        // The hint follows the current text, 16 at each side, so it must be asked for again after
        // the text has been translated; see the binding in showResetDialog().
        return {fm.horizontalAdvance(text()) + 32, 40};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QColor colour = m_colour();
        if (underMouse() || isDown()) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(colour, isDown() ? 0.16 : 0.08));
            p.drawRoundedRect(QRectF(rect()), 10, 10);
        }
        p.setFont(uiFont(14, m_weight));
        p.setPen(colour);
        p.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus()) {
            paintFocusRing(p, QRectF(rect()), 10);
        }
    }

private:
    std::function<QColor()> m_colour;
    int m_weight;
};

// The reset dialog's face: surface with corner radius 20.
class ResetDialog : public QDialog
{
public:
    explicit ResetDialog(QWidget* parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("resetDialog"));
        // paintEvent() uses the frame without testing it, so it has to be installed here, before
        // the dialog can be painted.
        m_frame = DialogFrame::install(this, 20);
        setModal(true);
        setFixedWidth(420);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        m_frame->paintFace(p, AppTheme::surface(), AppTheme::border());
    }

private:
    DialogFrame* m_frame = nullptr;
};

// What a failed service call shows: the secure store's own words when it was the store, else what went wrong.
QString failureText(std::exception_ptr error)
{
    // An empty answer means the error did not come from the secure store. It then goes into the
    // translated general message, with the error's own words in place of the "error" parameter.
    const QString why = StoreMessages::describeIfStore(error);
    return why.isEmpty() ? AppStrings::t(QStringLiteral("settings_err_failed"),
                                         {{QStringLiteral("error"), FutureErrors::messageOf(error)}})
                         : why;
}

// Runs a service call; a failure shows the error notice and gives false, so the page's copy stays as it was.
bool runService(QWidget* anchor, const std::function<void()>& call)
{
    // Callers change the page's copy of a setting after a true result and not before, which keeps
    // the page in step with what was stored. The call runs on the calling thread, so it suits
    // short work; anything that may wait for the keyring goes through a future instead. Exceptions
    // of other types than the two caught here pass on to the caller.
    try {
        call();
        return true;
    } catch (const SecureStoreError&) {
        // The PIN and the counters: say what happened to the store and what to do.
        showFloatingMessage(anchor, StoreMessages::describe(std::current_exception()), FloatingMessageKind::Error);
        return false;
    } catch (const std::exception&) {
        showFloatingMessage(anchor, failureText(std::current_exception()), FloatingMessageKind::Error);
        return false;
    }
}

// Where the secure store lives and why, as this process last found it (asking nothing).
QString storeWhereabouts()
{
    // The answer is built from the last known status, then the marker file, then the reason. The
    // order matters: the marker is consulted just when the status names neither the keyring nor an
    // unavailable store, and the reason just when there is no marker either.
    const DesktopSecureStore::Status status = DesktopSecureStore::application().lastStatus();
    switch (status.backend) {
    case DesktopSecureStore::Backend::Keyring:
        return AppStrings::t(QStringLiteral("settings_store_keyring"));
    case DesktopSecureStore::Backend::Unavailable:
        return AppStrings::t(QStringLiteral("settings_store_unavailable"));
    case DesktopSecureStore::Backend::Undecided:
    case DesktopSecureStore::Backend::File:
        break;
    }
    // The marker file outweighs a status of Undecided or File: while it exists the row names the
    // keyring, also in a process that has not reached the store yet.
    if (QFileInfo::exists(DesktopSecureStore::application().markerPath())) {
        return AppStrings::t(QStringLiteral("settings_store_keyring"));
    }
    // Example: backend File, no marker and reason TimedOut give the "missing" text, the same as
    // NoKeyring. Reasons not listed, including those that go with an undecided backend, get the
    // neutral file text.
    switch (status.reason) {
    case DesktopSecureStore::Reason::Dismissed:
        return AppStrings::t(QStringLiteral("settings_store_file_dismissed"));
    case DesktopSecureStore::Reason::NoKeyring:
    case DesktopSecureStore::Reason::TimedOut:
        return AppStrings::t(QStringLiteral("settings_store_file_missing"));
    default:
        return AppStrings::t(QStringLiteral("settings_store_file"));
    }
}

} // namespace

// --- The auto-lock row -----------------------------------------------------------------------------------------------

class SettingsScreen::AutoLockRow : public QWidget
{
public:
    AutoLockRow(SettingsScreen* screen, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("autoLockRow"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* content = new RowContent(
            accentIconBox(Icons::Icon::Timer, this), [] { return AppStrings::t("settings_autolock_title"); },
            [] { return AppStrings::t("settings_autolock_sub"); }, this);
        m_switch = new SlideSwitch(
            [](bool on) {
                return on ? SwitchLook{AppTheme::accentSoft(), AppTheme::accent(), true, std::nullopt, {}}
                          : SwitchLook{AppTheme::border(), AppTheme::textMuted(), false, std::nullopt, {}};
            },
            200, this);
        m_switch->setObjectName(QStringLiteral("autoLockSwitch"));
        content->addTrailing(m_switch);
        column->addWidget(content);

        m_timeoutLine = new QWidget(this);
        m_timeoutLine->setObjectName(QStringLiteral("timeoutLine"));
        auto* line = new QHBoxLayout(m_timeoutLine);
        // The left margin lines this line up with the title above it: 16 of row margin, 36 of icon
        // box and 14 of spacing make 66. It has to change with RowContent's measures; the triggers
        // line below uses the same sum.
        line->setContentsMargins(66, 0, 16, 14);
        line->setSpacing(6);
        line->addWidget(styledLabel([] { return AppStrings::t("settings_autolock_timeout"); },
                                    [] { return uiFont(12); }, [] { return AppTheme::textSecondary(); },
                                    m_timeoutLine));
        line->addStretch(1);
        for (const int seconds : SettingsScreen::kTimeoutChoices) {
            auto* chip = new Chip(SettingsScreen::timeoutLabel(seconds), 150, m_timeoutLine);
            chip->setObjectName(QStringLiteral("timeout_%1").arg(seconds));
            // display() compares this property with the stored timeout, so the chip's visible
            // label can change its wording without affecting which chip is selected.
            chip->setProperty("seconds", seconds);
            line->addWidget(chip);
            m_chips << chip;
            // The chip does not select itself: onTimeoutChosen() stores the value and then comes
            // back through refresh() and display(). Naming the screen as context ends the
            // connection when the screen goes.
            connect(chip, &QAbstractButton::clicked, screen, [screen, seconds] { screen->onTimeoutChosen(seconds); });
        }
        column->addWidget(m_timeoutLine);

        // The other lock triggers in force, in a small line of the secondary colour; its accessible name is its text.
        m_triggersLine = new QWidget(this);
        m_triggersLine->setObjectName(QStringLiteral("autoLockTriggersLine"));
        auto* triggers = new QHBoxLayout(m_triggersLine);
        triggers->setContentsMargins(66, 0, 16, 14);
        QLabel* text = styledLabel([] { return AppStrings::t("settings_autolock_triggers"); },
                                   [] { return uiFont(11); }, [] { return AppTheme::textSecondary(); }, m_triggersLine);
        text->setObjectName(QStringLiteral("autoLockTriggers"));
        text->setWordWrap(true);
        triggers->addWidget(text, 1);
        column->addWidget(m_triggersLine);
        // The new value is the opposite of the page's copy, not of the button's checked state,
        // because the button does not flip on a click.
        connect(m_switch, &QAbstractButton::clicked, screen,
                [screen] { screen->onAutoLockToggled(!screen->m_autoLockEnabled); });
        // The switch has no text of its own, so it borrows the row's title, again after each
        // language change.
        bindAppearance(this, [this, content] { m_switch->setAccessibleName(content->title()); });
    }

    // sessionTriggers: the session lock and the sleep lock too (they need auto-lock on and a PIN set).
    void display(bool enabled, int timeout, bool sessionTriggers, bool animate)
    {
        m_switch->display(enabled, animate);
        // The timeout means nothing while auto-lock is off, so its line is hidden then. The chips
        // are still updated below, so the right one is marked as soon as the line appears again.
        m_timeoutLine->setVisible(enabled);
        m_triggersLine->setVisible(enabled && sessionTriggers);
        // Exactly the chip whose seconds equal the timeout is selected; a stored timeout that is
        // not among the choices leaves them all unselected.
        for (Chip* chip : m_chips) {
            chip->select(chip->property("seconds").toInt() == timeout, animate);
        }
    }

private:
    SlideSwitch* m_switch = nullptr;
    QWidget* m_timeoutLine = nullptr;
    QWidget* m_triggersLine = nullptr;
    QList<Chip*> m_chips;
};

// --- The PIN row -----------------------------------------------------------------------------------------------------

class SettingsScreen::PinRow : public TapRow
{
public:
    PinRow(SettingsScreen* screen, QWidget* parent)
        : TapRow(new RowContent(
                     accentIconBox(Icons::Icon::Dialpad, nullptr), [] { return AppStrings::t("settings_pin_title"); },
                     [screen] { return AppStrings::t(screen->m_hasPin ? "settings_pin_set" : "settings_pin_unset"); },
                     nullptr),
                 parent)
    {
        setObjectName(QStringLiteral("pinRow"));
        m_badge = new StatusBadge([] { return AppStrings::t("settings_active"); }, [] { return AppTheme::success(); },
                                  {}, nullptr);
        m_badge->setObjectName(QStringLiteral("pinActiveBadge"));
        // Badge and button are added after the base class has built the row, because content()
        // exists from then on. They are made without a parent and addTrailing() gives them one.
        content()->addTrailing(m_badge);
        m_delete = new IconButton(
            Icons::Icon::Delete, [] { return AppTheme::error(); }, nullptr, 28);
        m_delete->setTip([] { return AppStrings::t("delete"); });
        m_delete->setObjectName(QStringLiteral("removePinButton"));
        content()->addTrailing(m_delete, 8);
        connect(this, &QAbstractButton::clicked, screen, [screen] { screen->showPinSetupDialog(); });
        // The delete button lies inside a row that is clickable itself. It takes its own clicks,
        // so removing the PIN does not also open the setup dialog.
        connect(m_delete, &QAbstractButton::clicked, screen, [screen] { screen->removePin(); });
    }

    void display(bool hasPin)
    {
        m_badge->setVisible(hasPin);
        m_delete->setVisible(hasPin);
        // The subtitle reads the screen's m_hasPin, so that member has to be changed before
        // display() is called; apply() then fetches "set" or "unset" anew.
        content()->apply();
    }

private:
    StatusBadge* m_badge = nullptr;
    IconButton* m_delete = nullptr;
};

// --- The language chips ----------------------------------------------------------------------------------------------

class SettingsScreen::LangToggle : public QWidget
{
public:
    LangToggle(SettingsScreen* screen, QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("langToggle"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        // The code is at once the chip's label, the end of its object name and the value that
        // display() compares, so m_lang has to be in upper case like these. The constructor and
        // onLanguageChosen() both keep it that way.
        for (const QString& code : {QStringLiteral("FR"), QStringLiteral("EN"), QStringLiteral("ES")}) {
            auto* chip = new Chip(code, 200, this);
            chip->setObjectName(QStringLiteral("lang_") + code);
            row->addWidget(chip);
            m_chips << chip;
            connect(chip, &QAbstractButton::clicked, screen, [screen, code] { screen->onLanguageChosen(code); });
        }
    }

    void display(const QString& current, bool animate)
    {
        for (Chip* chip : m_chips) {
            chip->select(chip->text() == current, animate);
        }
    }

private:
    QList<Chip*> m_chips;
};

// --- The page --------------------------------------------------------------------------------------------------------

SettingsScreen::SettingsScreen(QWidget* parent) : QWidget(parent), m_lang(AppStrings::currentLocale().toUpper())
{
    // The cards are built from top to bottom, then the theme switches are connected, and the
    // binding that calls refresh() is made last. refresh() uses widgets from several cards, so
    // that binding has to stay after the last of them is created.
    setObjectName(QStringLiteral("settingsScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* pageRoot = new QWidget;
    auto* pageColumn = new QVBoxLayout(pageRoot);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);
    auto* background = new GradientBackground(pageRoot, false, 1.0, this);
    outer->addWidget(background);

    // The title bar.
    auto* titleBar = new QWidget(pageRoot);
    auto* titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(28, 20, 28, 12);
    auto* title =
        styledLabel([] { return AppStrings::t("settings_title"); }, [] { return uiFont(18, QFont::Bold, -0.5); },
                    [] { return AppTheme::textPrimary(); }, titleBar);
    title->setObjectName(QStringLiteral("title"));
    titleRow->addWidget(title);
    pageColumn->addWidget(titleBar);

    auto* scroll = new QScrollArea(pageRoot);
    scroll->setObjectName(QStringLiteral("scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the width of the view, so long subtitles wrap. This matters because the
    // horizontal scroll bar is switched off, and anything wider could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAutoFillBackground(false);
    // The scroll area and its viewport each fill their own background unless told not to; either
    // one would hide the gradient behind the page.
    scroll->viewport()->setAutoFillBackground(false);
    pageColumn->addWidget(scroll, 1);

    auto* page = new QWidget;
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(28, 8, 28, 32);
    auto* host = new QWidget(page);
    host->setMaximumWidth(kColumnMaxWidth);
    centre->addWidget(host);
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Puts 24 before a heading, except for the first one in the column, and 10 after it. It
    // captures the local variables by reference, so it must not be kept beyond the constructor.
    const auto section = [&](const char* key) {
        if (column->count() > 0) {
            column->addSpacing(24);
        }
        column->addWidget(new SectionLabel(key, host));
        column->addSpacing(10);
    };

    // Security.
    section("settings_sec_security");
    auto* security = new SettingsCard(host);
    {
        auto* bf = new RowContent(
            accentIconBox(Icons::Icon::ClockAlert, nullptr), [] { return AppStrings::t("settings_bf_title"); },
            [] { return AppStrings::t("settings_bf_sub"); }, security);
        bf->addTrailing(new StatusBadge([] { return AppStrings::t("settings_active"); },
                                        [] { return AppTheme::success(); }, {}, nullptr));
        security->addRow(bf);

        auto* enc = new RowContent(
            accentIconBox(Icons::Icon::Fingerprint, nullptr), [] { return AppStrings::t("settings_encrypt_title"); },
            [] { return AppStrings::t("settings_encrypt_sub"); }, security);
        // A fixed text that is not translated or read from any setting; it has to be edited by
        // hand if the figure it names changes.
        enc->addTrailing(styledLabel([] { return QStringLiteral("600k iter"); }, [] { return uiFont(11); },
                                     [] { return AppTheme::accentLight(); }, nullptr));
        security->addRow(enc);

        auto* resetContent = new RowContent(
            new IconBox(
                [] {
                    return IconBox::Look{Icons::Icon::Restore, AppTheme::error(), AppTheme::errorSoft(), 8};
                },
                18, 36, nullptr),
            [] { return AppStrings::t("settings_bf_reset"); }, {}, nullptr);
        // Without a tint no box is drawn, so the radius of 0 has no effect here.
        resetContent->addTrailing(new IconBox(
            [] {
                return IconBox::Look{Icons::Icon::ChevronRight, AppTheme::textMuted(), std::nullopt, 0};
            },
            18, 18, nullptr));
        auto* reset = new TapRow(resetContent, security);
        reset->setObjectName(QStringLiteral("resetLocksRow"));
        connect(reset, &QAbstractButton::clicked, this, [this] { showResetDialog(); });
        security->addRow(reset);

        auto* storeRow = new RowContent(
            accentIconBox(Icons::Icon::Shield, nullptr), [] { return AppStrings::t("settings_store_title"); },
            [] { return storeWhereabouts(); }, security);
        storeRow->setObjectName(QStringLiteral("secureStoreRow"));
        security->addRow(storeRow);
        // showEvent() and refresh() cast this member back to RowContent with static_cast, so
        // nothing but a RowContent may be stored in it.
        m_storeRow = storeRow;

        m_autoLockRow = new AutoLockRow(this, security);
        security->addRow(m_autoLockRow);
        m_pinRow = new PinRow(this, security);
        security->addRow(m_pinRow);
        // Until the stored lock settings are known, the rows show defaults that may be wrong: they take no action, so
        // nothing is changed from a state that was never true (see lockSettingsAnswered).
        m_autoLockRow->setEnabled(false);
        // Disabling a row reaches its children too: the switch, the timeout chips and the delete
        // button are all held back until lockSettingsAnswered() runs.
        m_pinRow->setEnabled(false);
    }
    column->addWidget(security);

    // About.
    section("settings_sec_about");
    auto* about = new SettingsCard(host);
    {
        auto* version = new RowContent(
            accentIconBox(Icons::Icon::Information, nullptr), [] { return AppStrings::t("settings_version"); },
            [] { return AppStrings::t("settings_version_sub"); }, about);
        // The version is still empty here, so the dots stand in until loadVersion() runs at the
        // end of the constructor. refresh() writes the same text with the same rule; the two have
        // to agree, or an appearance change would alter what is shown.
        m_versionLabel = styledLabel([this] { return m_version.isEmpty() ? QStringLiteral("...") : m_version; },
                                     [] { return uiFont(12); }, [] { return AppTheme::textSecondary(); }, nullptr);
        m_versionLabel->setObjectName(QStringLiteral("versionText"));
        version->addTrailing(m_versionLabel);
        about->addRow(version);

        auto* compat = new RowContent(
            accentIconBox(Icons::Icon::Shield, nullptr), [] { return AppStrings::t("settings_compat"); },
            [] { return AppStrings::t("settings_compat_sub"); }, about);
        compat->addTrailing(new StatusBadge([] { return QStringLiteral("QVv1"); },
                                            [] { return AppTheme::accentLight(); },
                                            [] { return AppTheme::accentSoft(); }, nullptr));
        about->addRow(compat);

        auto* offline = new RowContent(
            accentIconBox(Icons::Icon::WifiOff, nullptr), [] { return AppStrings::t("settings_offline"); },
            [] { return AppStrings::t("settings_offline_sub"); }, about);
        offline->addTrailing(new IconBox(
            [] {
                return IconBox::Look{Icons::Icon::CheckCircle, AppTheme::success(), std::nullopt, 0};
            },
            18, 18, nullptr));
        about->addRow(offline);
    }
    column->addWidget(about);

    // Language.
    section("settings_sec_language");
    auto* language = new SettingsCard(host);
    {
        auto* row = new RowContent(
            new IconBox(
                [] {
                    return IconBox::Look{Icons::Icon::Earth, AppTheme::accent(), std::nullopt, 0};
                },
                20, 24, nullptr),
            [] { return AppStrings::t("settings_lang_label"); }, {}, language);
        m_langToggle = new LangToggle(this, nullptr);
        row->addTrailing(m_langToggle);
        language->addRow(row);
    }
    column->addWidget(language);

    // Theme: dark mode, then the pro theme, each in a card of its own.
    section("settings_sec_theme");
    auto* darkCard = new SettingsCard(host);
    auto* darkSwitch = new SlideSwitch(
        [](bool on) {
            // This pair runs against the usual direction: on, meaning dark, puts the knob at the
            // left with the moon, and off puts it at the right with the sun.
            return on ? SwitchLook{AppTheme::accentSoft(), AppTheme::accent(), false, Icons::Icon::Moon, Qt::white}
                      : SwitchLook{AppTheme::accent(), Qt::white, true, Icons::Icon::Sun, AppTheme::accent()};
        },
        300, nullptr);
    darkSwitch->setObjectName(QStringLiteral("darkSwitch"));
    {
        auto* row = new RowContent(
            new IconBox(
                [] {
                    return IconBox::Look{ThemeFlags::darkMode() ? Icons::Icon::Moon : Icons::Icon::Sun,
                                         AppTheme::accent(), std::nullopt, 0};
                },
                20, 24, nullptr),
            [] { return AppStrings::t("settings_theme_label"); }, {}, darkCard);
        row->addTrailing(darkSwitch);
        darkCard->addRow(row);
        bindAppearance(darkSwitch, [darkSwitch, row] { darkSwitch->setAccessibleName(row->title()); });
    }
    column->addWidget(darkCard);
    column->addSpacing(12);
    auto* proCard = new SettingsCard(host);
    auto* proSwitch = new SlideSwitch(
        [](bool on) {
            return on ? SwitchLook{AppTheme::proInk(), Qt::white, true, Icons::Icon::Verified, AppTheme::proInk()}
                      : SwitchLook{AppTheme::border(), AppTheme::textMuted(), false, Icons::Icon::Verified, Qt::white};
        },
        300, nullptr);
    proSwitch->setObjectName(QStringLiteral("proSwitch"));
    {
        auto* row = new RowContent(
            new IconBox(
                [] {
                    return IconBox::Look{Icons::Icon::Verified,
                                         ThemeFlags::proTheme() ? AppTheme::proInk() : AppTheme::brandViolet(),
                                         std::nullopt, 0};
                },
                20, 24, nullptr),
            [] { return AppStrings::t("settings_pro_label"); }, [] { return AppStrings::t("settings_pro_desc"); },
            proCard);
        row->addTrailing(proSwitch);
        proCard->addRow(row);
        // RowContent::apply() sets the subtitle to size 12 in the secondary colour at each
        // appearance change, so the smaller, muted style has to be put on again after it. The
        // row's own binding was made earlier, when the row was built.
        bindAppearance(proSwitch, [proSwitch, row] {
            proSwitch->setAccessibleName(row->title());
            if (QLabel* sub = row->subtitleLabel()) {
                setLabelStyle(sub, uiFont(11), AppTheme::textMuted());
            }
        });
    }
    column->addWidget(proCard);

    // The link and the footer.
    column->addSpacing(28);
    auto* link = new LinkButton(
        std::nullopt, [] { return withOpacity(AppTheme::accent(), 0.7); }, false, host);
    link->setObjectName(QStringLiteral("webLink"));
    link->setText(QString::fromLatin1(Product::kWebAddress));
    link->setTextFont(uiFont(12));
    link->setUnderlined(true);
    connect(link, &QAbstractButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(Product::kWebAddress))); });
    column->addWidget(link, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    auto* footer = styledLabel([] { return AppStrings::t("settings_footer"); }, [] { return uiFont(11); },
                               [] { return AppTheme::textMuted(); }, host);
    footer->setObjectName(QStringLiteral("footer"));
    footer->setAlignment(Qt::AlignCenter);
    column->addWidget(footer);
    // Takes up the height left over in a tall window, so the cards stay together at the top
    // instead of being spread out.
    column->addStretch(1);
    scroll->setWidget(page);
    page->setAutoFillBackground(false); // setWidget() turned it on; the background shows through

    connect(darkSwitch, &QAbstractButton::clicked, this, [this] { toggleDark(); });
    connect(proSwitch, &QAbstractButton::clicked, this, [this] { togglePro(); });
    // The switches show the stored choices, whoever changes them.
    bindAppearance(this, [this, darkSwitch, proSwitch] {
        // The switches are set from ThemeFlags and not from a copy in the page, which is why
        // toggleDark() and togglePro() have nothing to update after a click.
        darkSwitch->display(ThemeFlags::darkMode(), true);
        proSwitch->display(ThemeFlags::proTheme(), true);
        refresh();
    });

    loadVersion();
}

void SettingsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_storeRow != nullptr) {
        static_cast<RowContent*>(m_storeRow)
            ->apply(); // the store may have moved, or settled on its file, since the page was last shown
    }
    // The question is put once, at the first showing, so building the page does not touch the
    // secure store. The flag is set before the call and not cleared after a failure, so hiding and
    // showing the page again does not ask a second time; later changes of the PIN arrive through
    // the setup dialog and removePin().
    if (!m_lockSettingsAsked) {
        m_lockSettingsAsked = true;
        loadLockSettings();
    }
}

QString SettingsScreen::timeoutLabel(int seconds)
{
    // The division drops the remainder: 30 gives "30s", 60 gives "1min", but 90 would also give
    // "1min". Choices of a minute or more therefore have to be whole minutes to be told apart.
    if (seconds >= 60) {
        return QString::number(seconds / 60) + QStringLiteral("min");
    }
    return QString::number(seconds) + QStringLiteral("s");
}

void SettingsScreen::loadVersion()
{
    // The version the build gave the application (the project's version).
    m_version = QCoreApplication::applicationVersion();
    // If the application has no version, the label keeps showing the dots.
    refresh();
}

void SettingsScreen::loadLockSettings()
{
    // The two preferences are read at once, while the PIN question is answered later. They wait in
    // local variables until then, so the three members change together or not at all.
    bool enabled = false;
    int timeout = AutoLockService::kDefaultTimeoutSec;
    try {
        enabled = AutoLockService::loadEnabled();
        timeout = AutoLockService::loadTimeout();
    } catch (const std::exception&) {
        // Unreadable preferences: the rows keep their defaults.
        lockSettingsAnswered();
        return;
    }
    // The page is the context, so the continuation runs on the page's thread and is dropped if the
    // page is destroyed first. It takes the future itself and not a plain bool, because a
    // continuation taking the value would be skipped when the question failed and the rows would
    // stay disabled.
    PinService::hasPinAsync().then(this, [this, enabled, timeout](QFuture<bool> answer) {
        bool hasPin = false;
        try {
            // result() throws again whatever the worker threw, which is how a store error reaches
            // the handler below.
            hasPin = answer.result();
        } catch (...) {
            // The secure store did not answer: the row keeps showing no PIN, and the notice says why.
            showFloatingMessage(this, StoreMessages::describe(std::current_exception()), FloatingMessageKind::Error);
            lockSettingsAnswered();
            return;
        }
        m_autoLockEnabled = enabled;
        m_autoLockTimeout = timeout;
        m_hasPin = hasPin;
        // Set just on this path, where the preferences and the PIN question were both answered;
        // the failure paths leave it as it was while still enabling the rows.
        m_lockSettingsLoaded = true;
        lockSettingsAnswered();
        refresh();
        // Sent last, so a listener that reads the page finds the new values and rows already up to
        // date.
        Q_EMIT lockSettingsChanged();
    });
}

// Every way out of loadLockSettings() has to pass through here exactly because the constructor
// disabled the two rows; a path that returned without this call would leave them dead for the life
// of the page.
void SettingsScreen::lockSettingsAnswered()
{
    // Whatever the answer, the rows act again: after a failure they offer what they did before (setting a PIN
    // reports the store's error itself).
    m_autoLockRow->setEnabled(true);
    m_pinRow->setEnabled(true);
}

void SettingsScreen::onAutoLockToggled(bool on)
{
    // Storing comes first. If it fails, the switch has not moved and the page's copy is unchanged,
    // so there is nothing to undo and no refresh is needed.
    if (!runService(this, [on] { AutoLockService::setEnabled(on); })) {
        return;
    }
    m_autoLockEnabled = on;
    refresh();
}

void SettingsScreen::onTimeoutChosen(int seconds)
{
    if (!runService(this, [seconds] { AutoLockService::setTimeout(seconds); })) {
        return;
    }
    // Changed after the service has accepted the value; refresh() then moves the mark from the old
    // chip to the new one, since the click itself did not.
    m_autoLockTimeout = seconds;
    refresh();
}

void SettingsScreen::showPinSetupDialog()
{
    // The callback given to the dialog holds this guarded pointer, which turns null when the page
    // is destroyed, and tests it before doing anything.
    const QPointer<SettingsScreen> self(this);
    auto* dialog = new PinSetupDialog(
        [self] {
            if (self == nullptr) {
                return;
            }
            // The page asks the service whether there is a PIN now and does not assume that the
            // dialog succeeded. Inside the continuation self needs no further test, because the
            // page is its context and it does not run once the page is gone.
            PinService::hasPinAsync().then(self, [self](QFuture<bool> answer) {
                try {
                    self->m_hasPin = answer.result();
                } catch (...) {
                    // With no answer, the last known state stays on the page and nobody is told of
                    // a change.
                    return;
                }
                self->refresh();
                Q_EMIT self->lockSettingsChanged();
            });
        },
        this);
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    // open() returns at once, so the dialog has to live on the heap; it deletes itself when it
    // closes.
    dialog->open();
}

void SettingsScreen::removePin()
{
    // Off the interface thread: the keyring may ask for its password first (see KeyringWaitBanner).
    PinService::removePinAsync().then(this, [this](QFuture<void> cleared) {
        try {
            // The future carries no value, but its result must still be taken: this is what brings
            // a failure from the worker into this try block, and without it a failed removal would
            // look like a success.
            FutureErrors::takeResult(cleared);
        } catch (...) {
            showFloatingMessage(this, failureText(std::current_exception()), FloatingMessageKind::Error);
            // m_hasPin is still true here, so the badge and the delete button stay and the removal
            // can be tried again.
            refresh();
            return;
        }
        // Cleared after the store has confirmed the removal. With the PIN gone, refresh() also
        // hides the auto-lock triggers line, since that line needs a PIN as well.
        m_hasPin = false;
        refresh();
        Q_EMIT lockSettingsChanged();
    });
}

void SettingsScreen::showResetDialog()
{
    auto* dialog = new ResetDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new IconBox(
        [] {
            return IconBox::Look{Icons::Icon::Restore, AppTheme::error(), AppTheme::errorSoft(), 10};
        },
        18, 36, dialog));
    auto* title = styledLabel([] { return AppStrings::t("settings_bf_reset_title"); },
                              [] { return uiFont(16, QFont::Bold); }, [] { return AppTheme::textPrimary(); }, dialog);
    header->addWidget(title, 1);
    column->addLayout(header);
    column->addSpacing(16);
    auto* message = new WrappedLabel(dialog);
    message->setObjectName(QStringLiteral("resetMessage"));
    message->setLineHeight(21);
    bindAppearance(message, [message] {
        setLabelStyle(message, uiFont(14), AppTheme::textSecondary());
        message->setText(AppStrings::t("settings_bf_reset_msg"));
    });
    column->addWidget(message);
    column->addSpacing(20);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    auto* cancel = new TextButton([] { return AppTheme::textSecondary(); }, QFont::Normal, dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* confirm = new TextButton([] { return AppTheme::error(); }, QFont::DemiBold, dialog);
    confirm->setObjectName(QStringLiteral("resetButton"));
    // One binding serves both buttons and the dialog. The button widths follow the translated
    // words, so the layout is told to measure again after the texts are set.
    bindAppearance(dialog, [cancel, confirm, dialog] {
        cancel->setText(AppStrings::t("settings_cancel"));
        confirm->setText(AppStrings::t("settings_bf_reset_btn"));
        dialog->setAccessibleName(AppStrings::t("settings_bf_reset_title"));
        cancel->updateGeometry();
        confirm->updateGeometry();
        dialog->update();
    });
    actions->addWidget(cancel);
    actions->addWidget(confirm);
    column->addLayout(actions);

    connect(cancel, &QAbstractButton::clicked, dialog, &QDialog::reject);
    // The button does not accept the dialog itself; resetLocks() closes it and starts the work.
    connect(confirm, &QAbstractButton::clicked, this, [this, dialog] { resetLocks(dialog); });
    dialog->open();
    // The focus goes to Cancel so that pressing Space or Enter right after the dialog opens does
    // not carry out the reset.
    cancel->setFocus(Qt::OtherFocusReason);
}

void SettingsScreen::resetLocks(QWidget* dialog)
{
    // Closing comes first, because the work may take a while and its outcome is reported on the
    // page. The dialog deletes itself on closing, so it must not be used after this line, least of
    // all in the continuation.
    dialog->close();
    // Off the interface thread: the keyring may ask for its password first (see KeyringWaitBanner).
    QtConcurrent::run([] { BruteForceGuard::resetAll(); }).then(this, [this](QFuture<void> reset) {
        try {
            // Throws here if resetAll() failed on the worker thread, so the success notice below
            // is reached just when the reset went through.
            FutureErrors::takeResult(reset);
        } catch (...) {
            showFloatingMessage(this, failureText(std::current_exception()), FloatingMessageKind::Error);
            return;
        }
        // The count of removed entries does not matter: nothing locked is a success too.
        showFloatingMessage(this, AppStrings::t("settings_bf_reset_ok"), FloatingMessageKind::Success);
    });
}

void SettingsScreen::onLanguageChosen(const QString& code)
{
    // The locale is given in lower case while the chips and m_lang use upper case: a click on "FR"
    // passes "fr" and then stores "FR". A refresh() set off during the change still marks the old
    // chip, so another one follows once m_lang is new.
    if (!runService(this, [code] { changeLocale(code.toLower()); })) {
        return;
    }
    m_lang = code;
    refresh();
}

void SettingsScreen::toggleDark()
{
    // The result can be ignored: runService() has already shown the error, and the switch follows
    // ThemeFlags through the constructor's binding. After a failed call it simply stays where it
    // was.
    runService(this, [] { toggleTheme(); });
}

void SettingsScreen::togglePro()
{
    runService(this, [] { toggleProTheme(); });
}

void SettingsScreen::refresh()
{
    // One pointer is tested on behalf of all the rows used below. That holds because the
    // constructor makes its first call to refresh() after the last of those rows exists.
    if (m_autoLockRow == nullptr) {
        return; // still building
    }
    // m_hasPin is passed as sessionTriggers, and display() joins it with the enabled flag. With
    // auto-lock on and no PIN the timeout chips are shown but the triggers line is not; with
    // auto-lock off both are hidden.
    m_autoLockRow->display(m_autoLockEnabled, m_autoLockTimeout, m_hasPin, true);
    m_pinRow->display(m_hasPin);
    m_langToggle->display(m_lang, true);
    m_versionLabel->setText(m_version.isEmpty() ? QStringLiteral("...") : m_version);
    // Where the store lives can change through a call made since the last refresh, so its subtitle
    // is read again along with the rest.
    static_cast<RowContent*>(m_storeRow)->apply();
}
