#include "app_theme.h"

#include "services/theme_notifier.h"
#include "widgets/embedded_font.h"
#include "widgets/icons.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QIconEngine>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTextEdit>
#include <QToolTip>

#include <utility>

namespace AppTheme {
namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;

QColor proThenDark(QRgb pro, QRgb dark, QRgb light)
{
    if (ThemeFlags::proTheme()) {
        return QColor::fromRgba(pro);
    }
    return QColor::fromRgba(ThemeFlags::darkMode() ? dark : light);
}

QColor proOnly(QRgb pro, QRgb other)
{
    return QColor::fromRgba(ThemeFlags::proTheme() ? pro : other);
}

QColor darkOnly(QRgb dark, QRgb light)
{
    return QColor::fromRgba(ThemeFlags::darkMode() ? dark : light);
}

} // namespace

bool darkMode()
{
    return ThemeFlags::darkMode();
}

bool proTheme()
{
    return ThemeFlags::proTheme();
}

Look currentLook()
{
    if (ThemeFlags::proTheme()) {
        return Look::Pro;
    }
    return ThemeFlags::darkMode() ? Look::Dark : Look::Light;
}

bool isDarkBrightness()
{
    return currentLook() == Look::Dark;
}

QColor accent()
{
    return proOnly(kBlack, 0xFFA360FF);
}
QColor accentLight()
{
    return proOnly(0xFF444444, 0xFFC084FC);
}
QColor accentDeep()
{
    return proOnly(0xFF333333, 0xFF7C3AED);
}

QColor background()
{
    return proThenDark(kWhite, 0xFF0E0E12, kWhite);
}
QColor surface()
{
    return proThenDark(kWhite, 0xFF1E1E24, 0xFFF8F8FC);
}
QColor surfaceAlt()
{
    return proThenDark(0xFFF5F5F5, 0xFF18181C, 0xFFF2F2F7);
}
QColor border()
{
    return proThenDark(0xFFE0E0E0, 0xFF2C2C33, 0xFFDDDDE4);
}
QColor accentSoft()
{
    return proThenDark(0xFFF0F0F0, 0xFF1E1040, 0xFFEDE5FF);
}
QColor textPrimary()
{
    return proThenDark(0xFF111111, 0xFFF0F0F6, 0xFF1A1A2E);
}
QColor textSecondary()
{
    return proThenDark(0xFF555555, 0xFF9090A8, 0xFF6B6B80);
}
QColor textMuted()
{
    return proThenDark(0xFF999999, 0xFF606074, 0xFF9898AC);
}

QColor error()
{
    return QColor::fromRgba(0xFFFF5555);
}
QColor success()
{
    return QColor::fromRgba(0xFF2ED67B);
}
QColor warning()
{
    return QColor::fromRgba(0xFFFF9900);
}
QColor amber()
{
    return QColor::fromRgba(0xFFF59E0B);
}

QColor errorSoft()
{
    return darkOnly(0xFF331515, 0xFFFEE5E5);
}
QColor successSoft()
{
    return darkOnly(0xFF1A3A2A, 0xFFE0F5EA);
}
QColor warningSoft()
{
    return darkOnly(0xFF332200, 0xFFFFF3E0);
}

QColor dialogVeil()
{
    return proThenDark(0x54000000, 0x80000000, 0x54000000);
}

QColor brandViolet()
{
    return QColor::fromRgba(0xFFA360FF);
}
QColor brandVioletLight()
{
    return QColor::fromRgba(0xFFC084FC);
}
QColor brandVioletDeep()
{
    return QColor::fromRgba(0xFF7C3AED);
}
QColor proInk()
{
    return QColor::fromRgba(0xFF111111);
}
QColor removableDrive()
{
    return QColor::fromRgba(0xFF00BFFF);
}

QColor passwordStrength(int level)
{
    switch (level) {
    case 1:
        return error();
    case 2:
        return QColor::fromRgba(0xFFFF7700);
    case 3:
        return QColor::fromRgba(0xFFFFCC00);
    case 4:
        return success();
    default:
        return QColor();
    }
}

std::array<QColor, 3> homeCardGradient(HomeCard card)
{
    const bool dark = ThemeFlags::darkMode();
    const auto stops = [](QRgb from, QRgb middle, QRgb to) {
        return std::array<QColor, 3>{QColor::fromRgba(from), QColor::fromRgba(middle), QColor::fromRgba(to)};
    };
    if (card == HomeCard::Encrypt) {
        return dark ? stops(0xFF4A1A8A, 0xFF6534FF, 0xFF8B4FFF) : stops(0xFF5B28B0, 0xFF7040FF, 0xFF9B6FFF);
    }
    return dark ? stops(0xFF0F2A1A, 0xFF1A3A2A, 0xFF1E4030) : stops(0xFF143D24, 0xFF1E5535, 0xFF256B42);
}

QLinearGradient accentGradient(const QRectF& rect)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0.0, accentLight());
    gradient.setColorAt(0.5, accent());
    gradient.setColorAt(1.0, accentDeep());
    return gradient;
}

QString fontFamily()
{
    return QStringLiteral("JetBrains Mono");
}

namespace {

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

constexpr int kScrollBarThickness = 3;
constexpr int kScrollBarHoverThickness = 5;
constexpr int kScrollBarThumbRadius = 3;
constexpr int kScrollBarMinThumb = 24;

// Text fields: filled surface, radius 12, a 1-wide border, a 1.5-wide accent border while focused, and the text
// 14 from every edge of the frame (multi-line fields: 10).
constexpr qreal kFieldRadius = 12;
constexpr int kFieldInset = 14;
constexpr int kMultiLineFieldInset = 10;
// Combo boxes: 14 on the sides, 7 above and below, and a 24-wide arrow area.
constexpr int kComboInsetX = 14;
constexpr int kComboInsetY = 7;
constexpr int kComboArrowWidth = 24;
// Plain push buttons: text in the accent colour on no face, a tint while hovered, focused or pressed.
constexpr qreal kButtonRadius = 10;
constexpr int kButtonPadX = 18;
constexpr int kButtonPadY = 9;
constexpr int kButtonMinTextWidth = 64;
// Menus (and the popups of combo boxes).
constexpr qreal kMenuRadius = 8;
constexpr int kMenuVMargin = 6;
constexpr int kMenuItemPadX = 20;
constexpr int kMenuItemPadY = 7;
constexpr int kMenuShortcutGap = 12;
constexpr int kMenuSeparatorHeight = 9;

bool isMultiLineField(const QWidget* widget)
{
    return qobject_cast<const QTextEdit*>(widget) != nullptr || qobject_cast<const QPlainTextEdit*>(widget) != nullptr;
}

// The rounded field frame of text fields and combo boxes.
void paintField(QPainter* painter, const QRect& rect, bool focused)
{
    const qreal pen = focused ? 1.5 : 1.0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(focused ? accent() : border(), pen));
    painter->setBrush(surface());
    const QRectF box = QRectF(rect).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    painter->drawRoundedRect(box, kFieldRadius, kFieldRadius);
    painter->restore();
}

// The clear button of text fields: the interface's close icon in the muted text colour of the moment. Fusion's own is
// a picture file whose format Qt finds by loading every image plugin on the system (and the libraries they need).
class ClearIconEngine : public QIconEngine
{
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor color = AppTheme::textMuted();
        if (mode == QIcon::Disabled) {
            color.setAlphaF(color.alphaF() * 0.5f);
        }
        Icons::paint(*painter, QRectF(rect), Icons::Icon::Close, color);
    }
    // QIconEngine's own leaves the pixmap's pixels as they were allocated.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap picture(size);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return picture;
    }
    QIconEngine* clone() const override { return new ClearIconEngine(); }
};

// Fusion, with Quarvel's look for the standard controls, painted from the palette and AppTheme at paint time, so a
// theme change needs no re-polish:
// - scrollbars: a transparent track without arrows, and a rounded thumb 3 wide along the far edge that grows to 5
//   while the pointer is over the bar or the thumb is dragged. The bar always reserves the hover thickness, so the
//   content does not move when it grows;
// - text fields and combo boxes: the rounded field frame;
// - plain push buttons (dialogs): accent text, weight 600 unless the button has a font weight of its own;
// - menus and combo box popups: surface, border, accent-tinted selection; tooltips on the tooltip colours;
// - scroll areas show the page behind them (dialogs stand on the surface colour: see apply());
// - the clear button of text fields: the close icon in the muted text colour (ClearIconEngine).
class QuarvelStyle : public QProxyStyle
{
public:
    QuarvelStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void polish(QWidget* widget) override
    {
        QProxyStyle::polish(widget);
        if (qobject_cast<QScrollBar*>(widget) != nullptr || qobject_cast<QPushButton*>(widget) != nullptr ||
            qobject_cast<QComboBox*>(widget) != nullptr) {
            widget->setAttribute(Qt::WA_Hover);
        }
        if (auto* area = qobject_cast<QScrollArea*>(widget)) {
            area->setFrameShape(QFrame::NoFrame);
            area->setAutoFillBackground(false);
            area->viewport()->setAutoFillBackground(false);
        }
        if (isMultiLineField(widget)) {
            // The rounded frame behind the viewport is the field's face.
            static_cast<QAbstractScrollArea*>(widget)->viewport()->setAutoFillBackground(false);
        }
        if (widget->inherits("QTipLabel")) {
            widget->setContentsMargins(4, 0, 4, 0);
        }
    }
    using QProxyStyle::polish;

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
    {
        if (icon == SP_LineEditClearButton) {
            return QIcon(new ClearIconEngine());
        }
        return QProxyStyle::standardIcon(icon, option, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        switch (metric) {
        case PM_ScrollBarExtent:
            return kScrollBarHoverThickness;
        case PM_ScrollBarSliderMin:
            return kScrollBarMinThumb;
        case PM_ScrollView_ScrollBarSpacing:
        case PM_ScrollView_ScrollBarOverlap:
            return 0;
        case PM_DefaultFrameWidth:
            return isMultiLineField(widget) ? kMultiLineFieldInset : QProxyStyle::pixelMetric(metric, option, widget);
        case PM_ToolTipLabelFrameWidth:
            return 8;
        case PM_MenuPanelWidth:
            return 1;
        case PM_MenuVMargin:
            return kMenuVMargin;
        case PM_MenuHMargin:
            return 0;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        switch (hint) {
        case SH_ScrollBar_Transient:
        case SH_ScrollBar_ContextMenu:
            return 0;
        case SH_ScrollView_FrameOnlyAroundContents:
            return 0;
        default:
            return QProxyStyle::styleHint(hint, option, widget, returnData);
        }
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        switch (type) {
        case CT_LineEdit: {
            const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
            if (frame == nullptr || frame->lineWidth <= 0) {
                break;
            }
            return size + QSize(2 * kFieldInset, 2 * kFieldInset);
        }
        case CT_ComboBox:
            return QSize(size.width() + 2 * kComboInsetX + kComboArrowWidth, size.height() + 2 * kComboInsetY);
        case CT_PushButton:
            return QSize(qMax(size.width(), kButtonMinTextWidth) + 2 * kButtonPadX, size.height() + 2 * kButtonPadY);
        case CT_MenuItem: {
            const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            if (item == nullptr) {
                break;
            }
            if (item->menuItemType == QStyleOptionMenuItem::Separator) {
                return {size.width() + 2 * kMenuItemPadX, kMenuSeparatorHeight};
            }
            // QMenu adds the shortcut column (reservedShortcutWidth) itself.
            const int shortcut = item->reservedShortcutWidth > 0 ? kMenuShortcutGap : 0;
            return {size.width() + shortcut + 2 * kMenuItemPadX,
                    qMax(size.height(), item->fontMetrics.height()) + 2 * kMenuItemPadY};
        }
        default:
            break;
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override
    {
        if (element == SE_LineEditContents) {
            const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
            if (frame != nullptr && frame->lineWidth > 0) {
                return option->rect.adjusted(kFieldInset, kFieldInset, -kFieldInset, -kFieldInset);
            }
        }
        return QProxyStyle::subElementRect(element, option, widget);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override
    {
        if (control == CC_ComboBox) {
            const QRect r = option->rect;
            switch (sub) {
            case SC_ComboBoxFrame:
            case SC_ComboBoxListBoxPopup:
                return r;
            case SC_ComboBoxArrow:
                return visualRect(
                    option->direction, r,
                    QRect(r.right() + 1 - kComboInsetX / 2 - kComboArrowWidth, r.top(), kComboArrowWidth, r.height()));
            case SC_ComboBoxEditField:
                return visualRect(
                    option->direction, r,
                    r.adjusted(kComboInsetX - 1, kComboInsetY, -(kComboInsetX / 2 + kComboArrowWidth), -kComboInsetY));
            default:
                break;
            }
        }
        if (control != CC_ScrollBar) {
            return QProxyStyle::subControlRect(control, option, sub, widget);
        }
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (bar == nullptr) {
            return QProxyStyle::subControlRect(control, option, sub, widget);
        }
        const QRect r = bar->rect;
        const bool horizontal = bar->orientation == Qt::Horizontal;
        const int length = horizontal ? r.width() : r.height();
        const int range = bar->maximum - bar->minimum;
        int thumb = length;
        if (range > 0) {
            const qint64 page = qMax(1, bar->pageStep);
            thumb = int(qint64(length) * page / (range + page));
            thumb = qBound(qMin(kScrollBarMinThumb, length), thumb, length);
        }
        const int start =
            sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - thumb, bar->upsideDown);
        const auto span = [&](int from, int size) {
            return horizontal ? QRect(r.x() + from, r.y(), size, r.height())
                              : QRect(r.x(), r.y() + from, r.width(), size);
        };
        switch (sub) {
        case SC_ScrollBarSlider:
            return span(start, thumb);
        case SC_ScrollBarSubPage:
            return span(0, start);
        case SC_ScrollBarAddPage:
            return span(start + thumb, length - start - thumb);
        case SC_ScrollBarGroove:
            return r;
        default:
            return {};
        }
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        switch (element) {
        case PE_PanelLineEdit: {
            const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
            if (frame != nullptr && frame->lineWidth > 0) {
                paintField(painter, option->rect, (option->state & State_HasFocus) != 0);
            } else {
                painter->fillRect(option->rect, option->palette.brush(QPalette::Base));
            }
            return;
        }
        case PE_FrameLineEdit:
            return; // part of the panel
        case PE_Frame:
            if (isMultiLineField(widget)) {
                paintField(painter, option->rect, widget->hasFocus());
                return;
            }
            break;
        case PE_FrameFocusRect:
            if (qobject_cast<const QPushButton*>(widget) != nullptr || qobject_cast<const QComboBox*>(widget)) {
                return; // the tint or the accent border shows the focus
            }
            break;
        case PE_IndicatorCheckBox:
        case PE_IndicatorRadioButton: {
            // Fusion outlines the box in a darker page colour, also inside dialogs.
            QStyleOption box = *option;
            box.palette.setColor(QPalette::Window, background());
            QProxyStyle::drawPrimitive(element, &box, painter, widget);
            return;
        }
        case PE_PanelButtonCommand: {
            QColor tint = Qt::transparent;
            if (option->state & State_Enabled) {
                if (option->state & State_Sunken) {
                    tint = withOpacity(accent(), 0.16);
                } else if (option->state & (State_MouseOver | State_HasFocus)) {
                    tint = withOpacity(accent(), 0.08);
                }
            }
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(tint);
            painter->drawRoundedRect(QRectF(option->rect), kButtonRadius, kButtonRadius);
            painter->restore();
            return;
        }
        case PE_PanelMenu:
        case PE_FrameMenu: {
            if (element == PE_FrameMenu) {
                return; // part of the panel
            }
            painter->save();
            painter->fillRect(option->rect, surface());
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(border(), 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), kMenuRadius, kMenuRadius);
            painter->restore();
            return;
        }
        case PE_PanelTipLabel: {
            // A tooltip is a window of its own, opaque: its colour is drawn without the translucency it is given.
            QColor face = option->palette.color(QPalette::ToolTipBase);
            face.setAlpha(255);
            painter->fillRect(option->rect, face);
            return;
        }
        default:
            break;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        switch (element) {
        case CE_PushButtonBevel:
            proxy()->drawPrimitive(PE_PanelButtonCommand, option, painter, widget);
            return;
        case CE_PushButtonLabel: {
            QStyleOptionButton label;
            if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
                label = *button;
            }
            const QColor text = (option->state & State_Enabled) ? accent() : textMuted();
            label.palette.setColor(QPalette::ButtonText, text);
            painter->save();
            if (widget == nullptr || !(widget->font().resolveMask() & QFont::WeightResolved)) {
                QFont f = painter->font();
                f.setWeight(faceWeight(QFont::DemiBold));
                painter->setFont(f);
            }
            QProxyStyle::drawControl(element, &label, painter, widget);
            painter->restore();
            return;
        }
        case CE_MenuItem: {
            const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            if (item == nullptr) {
                break;
            }
            const QRect r = option->rect;
            if (item->menuItemType == QStyleOptionMenuItem::Separator) {
                painter->fillRect(QRect(r.left() + 10, r.center().y(), r.width() - 20, 1), border());
                return;
            }
            const bool enabled = (option->state & State_Enabled) != 0;
            if (enabled && (option->state & State_Selected)) {
                painter->fillRect(r, accentSoft());
            }
            QString text = item->text;
            QString shortcut;
            if (const qsizetype tab = text.indexOf(QLatin1Char('\t')); tab >= 0) {
                shortcut = text.mid(tab + 1);
                text.truncate(tab);
            }
            QPalette colours = option->palette;
            colours.setColor(QPalette::WindowText, enabled ? textPrimary() : textMuted());
            const int mnemonic =
                proxy()->styleHint(SH_UnderlineShortcut, option, widget) ? Qt::TextShowMnemonic : Qt::TextHideMnemonic;
            const QRect inner = r.adjusted(kMenuItemPadX, 0, -kMenuItemPadX, 0);
            painter->save();
            painter->setFont(item->font);
            proxy()->drawItemText(painter, inner, Qt::AlignVCenter | Qt::AlignLeft | mnemonic, colours, enabled, text,
                                  QPalette::WindowText);
            if (!shortcut.isEmpty()) {
                const QRect right(inner.right() + 1 - item->reservedShortcutWidth, r.top(), item->reservedShortcutWidth,
                                  r.height());
                proxy()->drawItemText(painter, right, Qt::AlignVCenter | Qt::AlignLeft, colours, enabled, shortcut,
                                      QPalette::WindowText);
            }
            painter->restore();
            return;
        }
        case CE_MenuEmptyArea:
            return; // the panel is already the surface
        case CE_ComboBoxLabel: {
            const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
            if (combo == nullptr) {
                break;
            }
            QStyleOptionComboBox label = *combo;
            label.palette.setColor(QPalette::ButtonText, (option->state & State_Enabled) ? textPrimary() : textMuted());
            QProxyStyle::drawControl(element, &label, painter, widget);
            return;
        }
        default:
            break;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        if (control == CC_ComboBox) {
            // The field alone: the arrow area stays empty.
            paintField(painter, option->rect, (option->state & State_HasFocus) != 0);
            return;
        }
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || bar == nullptr) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        if (bar->maximum <= bar->minimum) {
            return; // nothing to scroll: the track stays empty
        }
        const bool dragged = (bar->state & State_Sunken) && (bar->activeSubControls & SC_ScrollBarSlider);
        const bool hovered = (bar->state & State_MouseOver) != 0;
        const int thickness = (dragged || hovered) ? kScrollBarHoverThickness : kScrollBarThickness;
        QRect thumb = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
        if (bar->orientation == Qt::Horizontal) {
            thumb.setTop(thumb.bottom() + 1 - thickness);
        } else if (bar->direction == Qt::RightToLeft) {
            thumb.setWidth(thickness);
        } else {
            thumb.setLeft(thumb.right() + 1 - thickness);
        }
        QColor color = withOpacity(textMuted(), 0.15);
        if (dragged) {
            color = withOpacity(accent(), 0.5);
        } else if (hovered) {
            color = withOpacity(accent(), 0.35);
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(color);
        const qreal radius = qMin<qreal>(kScrollBarThumbRadius, thickness / 2.0);
        painter->drawRoundedRect(QRectF(thumb), radius, radius);
        painter->restore();
    }
};

} // namespace

bool loadFonts()
{
    static const bool loaded = [] {
        // A face the system already has (Debian's fonts-jetbrains-mono, which the install script puts in place, holds
        // these very files) is in the font cache with everything known about it. Registering the packaged copy all
        // the same has every glyph of it read again: for both faces, about a sixteenth of the interface thread's work
        // up to the first frame. The packaged face is registered only where the system lacks it.
        const QStringList installed = QFontDatabase::styles(fontFamily());
        bool ok = true;
        for (const auto& [style, file] : {std::pair{"Regular", ":/assets/fonts/JetBrainsMono-Regular.ttf"},
                                          std::pair{"Bold", ":/assets/fonts/JetBrainsMono-Bold.ttf"}}) {
            if (installed.contains(QLatin1String(style))) {
                continue;
            }
            ok = addEmbeddedFont(QString::fromLatin1(file)) >= 0 && ok;
        }
        return ok;
    }();
    return loaded;
}

QFont::StyleStrategy uiStyleStrategy()
{
    // Scripts that cannot be read without shaping (Arabic, the Indic scripts) are still shaped: the font engine
    // ignores this preference for them.
    return QFont::StyleStrategy(QFont::PreferAntialias | QFont::PreferNoShaping);
}

QFont::Weight faceWeight(int weight)
{
    return weight <= QFont::Medium ? QFont::Normal : QFont::Bold;
}

QFont font(int pixelSize, QFont::Weight weight)
{
    loadFonts();
    QFont f(fontFamily());
    f.setPixelSize(pixelSize);
    f.setWeight(faceWeight(weight));
    f.setStyleHint(QFont::Monospace);
    f.setStyleStrategy(uiStyleStrategy());
    return f;
}

QPalette palette()
{
    const QColor white(Qt::white);
    QPalette p;
    const auto both = [&p](QPalette::ColorRole role, const QColor& color) {
        p.setColor(QPalette::Active, role, color);
        p.setColor(QPalette::Inactive, role, color);
        p.setColor(QPalette::Disabled, role, color);
    };
    both(QPalette::Window, background());
    both(QPalette::WindowText, textPrimary());
    both(QPalette::Base, surface());
    both(QPalette::AlternateBase, surfaceAlt());
    both(QPalette::Text, textPrimary());
    both(QPalette::Button, surface());
    both(QPalette::ButtonText, textPrimary());
    both(QPalette::BrightText, white);
    both(QPalette::Highlight, accent());
    both(QPalette::HighlightedText, white);
    both(QPalette::PlaceholderText, textMuted());
    both(QPalette::Link, accent());
    both(QPalette::LinkVisited, accentDeep());
    both(QPalette::ToolTipBase, isDarkBrightness() ? textPrimary() : QColor::fromRgba(0xE6333340));
    both(QPalette::ToolTipText, isDarkBrightness() ? background() : white);
    both(QPalette::Light, surface().lighter(120));
    both(QPalette::Midlight, surface());
    both(QPalette::Mid, border());
    both(QPalette::Dark, border().darker(130));
    both(QPalette::Shadow, QColor(0, 0, 0, 120));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, textMuted());
    }
    p.setColor(QPalette::Disabled, QPalette::Highlight, border());
    return p;
}

// How Quarvel is styled: the palette plus QuarvelStyle, and no application style sheet. A style sheet re-polishes
// every widget on each theme change and puts back the fonts it first saw, so widgets would lose the fonts they set
// themselves. Instead:
// - pages and Quarvel's own widgets set their fonts with setFont(AppTheme::font(...)), take colours from their
//   palette or paint them from AppTheme, and follow a change in place through bindAppearance();
// - the standard controls (text fields, combo boxes, plain push buttons, menus, tooltips, scroll areas, dialogs)
//   are painted by QuarvelStyle from the palette and AppTheme, so a theme change is a palette change and nothing
//   is re-polished;
// - nobody calls setStyleSheet().
void apply(QApplication& app)
{
    Q_UNUSED(app);
    static bool styleInstalled = false;
    if (!styleInstalled) {
        // The packaged faces are registered before the first font engine is made: registering a font empties the
        // font cache, and each engine made until then would be made again.
        loadFonts();
        QApplication::setStyle(new QuarvelStyle);
        QApplication::setFont(font(14));
        styleInstalled = true;
    }
    const QPalette themed = palette();
    QApplication::setPalette(themed);
    // Dialogs and message boxes stand on the surface colour; their children inherit it.
    QPalette dialog = themed;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        dialog.setColor(group, QPalette::Window, surface());
    }
    QApplication::setPalette(dialog, "QDialog");
    // Tooltips keep a palette of their own, taken once from the platform.
    QToolTip::setPalette(themed);
}

void applyAndFollow(QApplication& app)
{
    apply(app);
    static bool following = false;
    if (following) {
        return;
    }
    following = true;
    const auto reapply = [&app] { apply(app); };
    QObject::connect(&themeNotifier(), &NotifierBase::changed, &app, reapply);
    QObject::connect(&proThemeNotifier(), &NotifierBase::changed, &app, reapply);
}

} // namespace AppTheme
