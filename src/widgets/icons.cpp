#include "widgets/icons.h"

#include <QByteArray>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QResource>
#include <QTransform>

namespace Icons {
namespace {

char32_t codepoint(Icon icon)
{
    switch (icon) {
    case Icon::Home:
        return 0xF2DC;
    case Icon::Folder:
        return 0xF24B;
    case Icon::Storage:
        return 0xF1B8;
    case Icon::Settings:
        return 0xF493;
    case Icon::Lock:
        return 0xF33E;
    case Icon::LockOpen:
        return 0xF33F;
    case Icon::Shield:
        return 0xF498;
    case Icon::Check:
        return 0xF12C;
    case Icon::CheckCircle:
        return 0xF5E0;
    case Icon::Alert:
        return 0xF026;
    case Icon::AlertCircle:
        return 0xF028;
    case Icon::Information:
        return 0xF2FC;
    case Icon::Eye:
        return 0xF208;
    case Icon::EyeOff:
        return 0xF209;
    case Icon::Backspace:
        return 0xF06E;
    case Icon::Fingerprint:
        return 0xF237;
    case Icon::Upload:
        return 0xF552;
    case Icon::Download:
        return 0xF1DA;
    case Icon::ArrowDown:
        return 0xF045;
    case Icon::ArrowLeft:
        return 0xF04D;
    case Icon::Close:
        return 0xF156;
    case Icon::Copy:
        return 0xF18F;
    case Icon::QrCode:
        return 0xF432;
    case Icon::FilePdf:
        return 0xF225;
    case Icon::FileDocument:
        return 0xF219;
    case Icon::Html:
        return 0xF31D;
    case Icon::Delete:
        return 0xF1C0;
    case Icon::Search:
        return 0xF349;
    case Icon::Plus:
        return 0xF415;
    case Icon::Refresh:
        return 0xF450;
    case Icon::Usb:
        return 0xF553;
    case Icon::SdCard:
        return 0xF479;
    case Icon::FolderPlus:
        return 0xF257;
    case Icon::ChevronRight:
        return 0xF142;
    case Icon::ChevronLeft:
        return 0xF141;
    case Icon::Wifi:
        return 0xF5A9;
    case Icon::WifiOff:
        return 0xF5AA;
    case Icon::Key:
        return 0xF306;
    case Icon::Timer:
        return 0xF51B;
    case Icon::Earth:
        return 0xF1E7;
    case Icon::Clock:
        return 0xF150;
    case Icon::Palette:
        return 0xF3D8;
    case Icon::Translate:
        return 0xF5CA;
    case Icon::Moon:
        return 0xF594;
    case Icon::Sun:
        return 0xF5A8;
    case Icon::HardDisk:
        return 0xF2CA;
    case Icon::Dialpad:
        return 0xF61C;
    case Icon::SwapHorizontal:
        return 0xF4E1;
    case Icon::ClockAlert:
        return 0xF5CE;
    case Icon::Restore:
        return 0xF06F;
    case Icon::Verified:
        return 0xF565;
    case Icon::Block:
        return 0xF0AD;
    case Icon::ArrowRight:
        return 0xF054;
    case Icon::Monitor:
        return 0xF379;
    case Icon::FolderMove:
        return 0xF252;
    case Icon::CodeBraces:
        return 0xF169;
    case Icon::Repeat:
        return 0xF456;
    case Icon::Lightbulb:
        return 0xF335;
    case Icon::FolderRemove:
        return 0xF258;
    case Icon::QrCodeScan:
        return 0xF433;
    case Icon::ContentPaste:
        return 0xF192;
    }
    return 0xF2FC;
}

// An icon's outline at one size, with the offset that centres its em square on a point. Shaping the glyph into a
// path is the dear part of drawing an icon, and a list of cards draws the same few icons at the same sizes on every
// frame, so each outline is made once per size.
struct Glyph
{
    QPainterPath path;
    QPointF centreOffset;
};

// The icon font at one size, for every size. An outline is read from the font's design, unhinted, so the outline at
// one size is the outline at another, scaled; and a font engine for each size an icon is drawn at would cost a
// font-configuration lookup apiece.
constexpr qreal kReferencePixelSize = 256;

// The font is read straight from the program's data rather than registered with the font database: icons are drawn
// from outlines and never as text, and registering a font of several thousand glyphs has the font library read all
// of them at start-up, while the font database's lookup of the family costs as much again.
const QRawFont& referenceFont()
{
    // One per thread: a raw font, like a font engine, belongs to the thread that made it.
    thread_local const QRawFont raw = [] {
        const QResource resource(QStringLiteral(":/assets/icons/materialdesignicons-webfont.ttf"));
        if (!resource.isValid()) {
            return QRawFont();
        }
        // Uncompressed resources stay in place for the program's whole life, so the font may read them there.
        const QByteArray data =
            resource.compressionAlgorithm() == QResource::NoCompression
                ? QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), qsizetype(resource.size()))
                : resource.uncompressedData();
        return QRawFont(data, kReferencePixelSize);
    }();
    return raw;
}

Glyph glyphFor(Icon icon, int pixelSize)
{
    // One cache per thread: pixmaps may be drawn off the interface thread.
    thread_local QHash<quint64, Glyph> cache;
    const quint64 key = (quint64(codepoint(icon)) << 32) | quint32(pixelSize);
    auto found = cache.constFind(key);
    if (found != cache.constEnd()) {
        return found.value(); // the path is shared, not copied
    }
    const QRawFont& raw = referenceFont();
    const char32_t cp = codepoint(icon);
    const QList<quint32> indexes = raw.glyphIndexesForString(QString::fromUcs4(&cp, 1));
    Glyph made;
    if (raw.isValid() && !indexes.isEmpty() && indexes.first() != 0) {
        const qreal scale = pixelSize / kReferencePixelSize;
        made.path = QTransform::fromScale(scale, scale).map(raw.pathForGlyph(indexes.first()));
        // Centre the glyph's em square (not its ink box) so icons of different shapes line up.
        const QList<QPointF> advances = raw.advancesForGlyphIndexes(indexes);
        const qreal advance = advances.isEmpty() ? 0.0 : advances.first().x();
        made.centreOffset = QPointF(-advance / 2.0, (raw.ascent() - raw.descent()) / 2.0) * scale;
    }
    cache.insert(key, made);
    return made;
}

} // namespace

bool available()
{
    return referenceFont().isValid();
}

void paint(QPainter& painter, const QRectF& rect, Icon icon, const QColor& color, Style style)
{
    const qreal side = qMin(rect.width(), rect.height());
    if (side <= 0) {
        return;
    }
    const Glyph glyph = glyphFor(icon, qMax(1, qRound(side)));
    const QPainterPath& path = glyph.path;
    const QPointF origin = rect.center() + glyph.centreOffset;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(origin);
    if (style == Style::Filled) {
        painter.fillPath(path, color);
    } else {
        QPen pen(color, qMax<qreal>(1.0, side / 14.0));
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(path, pen);
    }
    painter.restore();
}

QPixmap pixmap(Icon icon, int size, const QColor& color, Style style, qreal devicePixelRatio)
{
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    paint(painter, QRectF(0, 0, size, size), icon, color, style);
    return pm;
}

} // namespace Icons
