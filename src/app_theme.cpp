#include "app_theme.h"

#include "services/theme_notifier.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>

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

// A colour as a style sheet value.
QString css(const QColor& color, qreal opacity = 1.0)
{
    const QColor c = withOpacity(color, opacity);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

constexpr int kScrollBarThickness = 3;
constexpr int kScrollBarHoverThickness = 5;
constexpr int kScrollBarThumbRadius = 3;
constexpr int kScrollBarMinThumb = 24;

// Fusion with thin scrollbars: a transparent track without arrows, and a rounded thumb 3 wide along the far edge
// that grows to 5 while the pointer is over the bar or the thumb is dragged. The bar always reserves the hover
// thickness, so the content does not move when it grows.
class QuarvelStyle : public QProxyStyle
{
public:
    QuarvelStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void polish(QWidget* widget) override
    {
        QProxyStyle::polish(widget);
        if (qobject_cast<QScrollBar*>(widget) != nullptr) {
            widget->setAttribute(Qt::WA_Hover);
        }
    }
    using QProxyStyle::polish;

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

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override
    {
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
        case SC_ScrollBarAddLine:
        case SC_ScrollBarSubLine:
        case SC_ScrollBarFirst:
        case SC_ScrollBarLast:
            return {};
        default:
            return {};
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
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
        bool ok = true;
        for (const char* file : {":/assets/fonts/JetBrainsMono-Regular.ttf", ":/assets/fonts/JetBrainsMono-Bold.ttf"}) {
            ok = QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0 && ok;
        }
        return ok;
    }();
    return loaded;
}

QFont font(int pixelSize, QFont::Weight weight)
{
    loadFonts();
    QFont f(fontFamily());
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    f.setStyleHint(QFont::Monospace);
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

QString styleSheet()
{
    const QString surfaceC = css(surface());
    const QString borderC = css(border());
    const QString accentC = css(accent());
    const QString text = css(textPrimary());
    const QString muted = css(textMuted());
    const QString tint = css(accent(), 0.08);
    const QString tintPressed = css(accent(), 0.16);
    QString s;
    // Text fields: filled surface, radius 12, a 1-wide border, the accent border while focused. Qt draws style
    // sheet borders in whole pixels, so the focused 1.5 line is drawn 2 wide with the padding one pixel smaller, and
    // the text does not move.
    s += QStringLiteral("QLineEdit, QTextEdit, QPlainTextEdit, QAbstractSpinBox, QComboBox {"
                        " background-color: %1; border: 1px solid %2; border-radius: 12px;"
                        " selection-background-color: %3; selection-color: white; }\n")
             .arg(surfaceC, borderC, accentC);
    s += QStringLiteral("QLineEdit { padding: 13px; }\n"
                        "QTextEdit, QPlainTextEdit { padding: 9px; }\n"
                        "QAbstractSpinBox, QComboBox { padding: 6px 13px; }\n");
    s += QStringLiteral("QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QAbstractSpinBox:focus,"
                        " QComboBox:focus { border: 2px solid %1; }\n"
                        "QLineEdit:focus { padding: 12px; }\n"
                        "QTextEdit:focus, QPlainTextEdit:focus { padding: 8px; }\n"
                        "QAbstractSpinBox:focus, QComboBox:focus { padding: 5px 12px; }\n")
             .arg(accentC);
    s += QStringLiteral("QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled { color: %1; }\n").arg(muted);
    s += QStringLiteral("QComboBox::drop-down { border: none; width: 24px; }\n"
                        "QComboBox QAbstractItemView { background-color: %1; border: 1px solid %2;"
                        " selection-background-color: %3; selection-color: %4; outline: none; }\n")
             .arg(surfaceC, borderC, css(accentSoft()), text);
    // Scroll areas show the page behind them.
    s += QStringLiteral("QScrollArea { background: transparent; border: none; }\n"
                        "QScrollArea > QWidget#qt_scrollarea_viewport { background: transparent; }\n");
    // Dialogs and their buttons: the surface, text buttons in the accent colour.
    s += QStringLiteral("QDialog, QMessageBox { background-color: %1; }\n"
                        "QMessageBox QLabel { color: %2; }\n")
             .arg(surfaceC, text);
    s += QStringLiteral("QPushButton { background-color: transparent; color: %1; border: none; border-radius: 10px;"
                        " padding: 9px 18px; font-weight: 600; min-width: 64px; }\n"
                        "QPushButton:hover { background-color: %2; }\n"
                        "QPushButton:pressed { background-color: %3; }\n"
                        "QPushButton:focus { background-color: %2; }\n"
                        "QPushButton:disabled { color: %4; }\n")
             .arg(accentC, tint, tintPressed, muted);
    // Context menus of the text fields.
    s += QStringLiteral("QMenu { background-color: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                        " padding: 6px 0px; }\n"
                        "QMenu::item { padding: 7px 20px; background: transparent; }\n"
                        "QMenu::item:selected { background-color: %4; }\n"
                        "QMenu::item:disabled { color: %5; }\n"
                        "QMenu::separator { height: 1px; background: %3; margin: 4px 10px; }\n")
             .arg(surfaceC, text, borderC, css(accentSoft()), muted);
    s += QStringLiteral("QToolTip { background-color: %1; color: %2; border: none; border-radius: 4px;"
                        " padding: 4px 8px; }\n")
             .arg(css(palette().color(QPalette::ToolTipBase)), css(palette().color(QPalette::ToolTipText)));
    return s;
}

void apply(QApplication& app)
{
    static bool styleInstalled = false;
    if (!styleInstalled) {
        loadFonts();
        QApplication::setStyle(new QuarvelStyle);
        QFont base = font(14);
        QApplication::setFont(base);
        styleInstalled = true;
    }
    QApplication::setPalette(palette());
    app.setStyleSheet(styleSheet());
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
