#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>

class QPainter;

// The interface's icons, drawn from the outlines of the packaged Material Design Icons font (compiled into the
// program, see icon_outline.h). Every icon has a filled form and an outlined form (the glyph's outline stroked), so
// selected and unselected states can differ in shape, not only in colour.
namespace Icons {

enum class Icon {
    Home,
    Folder,
    Storage,
    Settings,
    Lock,
    LockOpen,
    Shield,
    Check,
    CheckCircle,
    Alert,
    AlertCircle,
    Information,
    Eye,
    EyeOff,
    Backspace,
    Fingerprint,
    Upload,
    Download,
    ArrowDown,
    ArrowLeft,
    Close,
    Copy,
    QrCode,
    FilePdf,
    FileDocument,
    Html,
    Delete,
    Search,
    Plus,
    Refresh,
    Usb,
    SdCard,
    FolderPlus,
    ChevronRight,
    ChevronLeft,
    Wifi,
    WifiOff,
    Key,
    Timer,
    Earth,
    Clock,
    Palette,
    Translate,
    Moon,
    Sun,
    HardDisk,
    Dialpad,
    SwapHorizontal,
    ClockAlert,
    Restore,
    Verified,
    Block,
    ArrowRight,
    Monitor,
    FolderMove,
    CodeBraces,
    Repeat,
    Lightbulb,
    FolderRemove,
    QrCodeScan,
    ContentPaste,
};

// How many icons there are: the last one above, plus one. An icon added after it must move this along.
inline constexpr int kIconCount = int(Icon::ContentPaste) + 1;

enum class Style { Filled, Outlined };

// Paints the icon centred in rect, as large as rect's smaller side.
void paint(QPainter& painter, const QRectF& rect, Icon icon, const QColor& color, Style style = Style::Filled);

// The icon as a square pixmap of size logical pixels at the given device pixel ratio.
QPixmap pixmap(Icon icon, int size, const QColor& color, Style style = Style::Filled, qreal devicePixelRatio = 1.0);

} // namespace Icons
