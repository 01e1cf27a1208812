#include "widgets/icons.h"

#include "widgets/icon_outline.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

namespace Icons {
namespace {

// An icon's outline at one size, with the offset that centres its em square on a point. Scaling the outline into a
// path is the dear part of drawing an icon, and a list of cards draws the same few icons at the same sizes on every
// frame, so each outline is made once per size.
struct Glyph
{
    QPainterPath path;
    QPointF centreOffset;
};

Glyph glyphFor(Icon icon, int pixelSize)
{
    // One cache per thread: pixmaps may be drawn off the interface thread.
    thread_local QHash<quint64, Glyph> cache;
    const quint64 key = (quint64(codepoint(icon)) << 32) | quint32(pixelSize);
    auto found = cache.constFind(key);
    if (found != cache.constEnd()) {
        return found.value(); // the path is shared, not copied
    }
    const OutlineTable& table = outlineTable();
    const Outline& outline = outlineOf(icon);
    Glyph made;
    if (outline.count > 0) {
        const qreal scale = pixelSize / qreal(table.pixelSize);
        made.path = QTransform::fromScale(scale, scale).map(pathOf(outline));
        // Centre the glyph's em square (not its ink box) so icons of different shapes line up.
        made.centreOffset = QPointF(-outline.advance / 2.0, (table.ascent - table.descent) / 2.0) * scale;
    }
    cache.insert(key, made);
    return made;
}

} // namespace

QPainterPath pathOf(const Outline& outline)
{
    QPainterPath path;
    path.setFillRule(outlineTable().fillRule);
    path.reserve(outline.count);
    for (int i = 0; i < outline.count; ++i) {
        const OutlinePoint& point = outline.points[i];
        switch (point.kind) {
        case OutlinePoint::Move:
            path.moveTo(point.x, point.y);
            break;
        case OutlinePoint::Line:
            path.lineTo(point.x, point.y);
            break;
        case OutlinePoint::Curve:
            // A curve's three points come together: its two controls, then its end.
            if (i + 2 < outline.count) {
                const OutlinePoint& control = outline.points[i + 1];
                const OutlinePoint& end = outline.points[i + 2];
                path.cubicTo(point.x, point.y, control.x, control.y, end.x, end.y);
            }
            i += 2;
            break;
        }
    }
    return path;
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
