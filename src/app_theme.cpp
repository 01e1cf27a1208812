#include "app_theme.h"

#include "services/theme_notifier.h"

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

QColor accent() { return proOnly(kBlack, 0xFFA360FF); }
QColor accentLight() { return proOnly(0xFF444444, 0xFFC084FC); }
QColor accentDeep() { return proOnly(0xFF333333, 0xFF7C3AED); }

QColor background() { return proThenDark(kWhite, 0xFF0E0E12, kWhite); }
QColor surface() { return proThenDark(kWhite, 0xFF1E1E24, 0xFFF8F8FC); }
QColor surfaceAlt() { return proThenDark(0xFFF5F5F5, 0xFF18181C, 0xFFF2F2F7); }
QColor border() { return proThenDark(0xFFE0E0E0, 0xFF2C2C33, 0xFFDDDDE4); }
QColor accentSoft() { return proThenDark(0xFFF0F0F0, 0xFF1E1040, 0xFFEDE5FF); }
QColor textPrimary() { return proThenDark(0xFF111111, 0xFFF0F0F6, 0xFF1A1A2E); }
QColor textSecondary() { return proThenDark(0xFF555555, 0xFF9090A8, 0xFF6B6B80); }
QColor textMuted() { return proThenDark(0xFF999999, 0xFF606074, 0xFF9898AC); }

QColor error() { return QColor::fromRgba(0xFFFF5555); }
QColor success() { return QColor::fromRgba(0xFF2ED67B); }
QColor warning() { return QColor::fromRgba(0xFFFF9900); }
QColor amber() { return QColor::fromRgba(0xFFF59E0B); }

QColor errorSoft() { return darkOnly(0xFF331515, 0xFFFEE5E5); }
QColor successSoft() { return darkOnly(0xFF1A3A2A, 0xFFE0F5EA); }
QColor warningSoft() { return darkOnly(0xFF332200, 0xFFFFF3E0); }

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

} // namespace AppTheme
