#include "widgets/shadow_effect.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One axis of a shadow's picture: either the face's own length (a narrow face, drawn one to one) or a fixed length
// whose middle pixel is stretched (edges at `margin` from both ends stay as they are).
struct Axis
{
    int picture = 0; // logical pixels, blur on both sides included
    int margin = 0;  // 0: drawn one to one
};

Axis axisFor(int face, int blur, int corner)
{
    // The corner piece holds the blur outside the face, the rounded corner and the blur reaching in from the edge;
    // past it, every line across the edge looks the same.
    const int margin = 2 * blur + corner;
    if (face + 2 * blur > 2 * margin + 1) {
        return {2 * margin + 1, margin};
    }
    return {face + 2 * blur, 0};
}

// Three passes of a box blur along rows (or columns) of an 8-bit alpha image: close to a Gaussian, reaching about
// 3 * half pixels out.
void boxBlur(QImage& image, int half, bool rows)
{
    const int lines = rows ? image.height() : image.width();
    const int length = rows ? image.width() : image.height();
    const qsizetype stride = image.bytesPerLine();
    uchar* bits = image.bits();
    const qsizetype step = rows ? 1 : stride;
    const int window = 2 * half + 1;
    std::vector<int> source(size_t(length) + 2 * size_t(half), 0);
    for (int line = 0; line < lines; ++line) {
        uchar* first = rows ? bits + line * stride : bits + line;
        for (int pass = 0; pass < 3; ++pass) {
            for (int i = 0; i < length; ++i) {
                source[size_t(i + half)] = first[i * step];
            }
            int sum = 0;
            for (int i = 0; i < window - 1; ++i) {
                sum += source[size_t(i)];
            }
            for (int i = 0; i < length; ++i) {
                sum += source[size_t(i + window - 1)];
                first[i * step] = uchar((sum + half) / window);
                sum -= source[size_t(i)];
            }
        }
    }
}

// The face's coverage, blurred: an 8-bit alpha image of the picture's size in device pixels.
QImage shadowMask(QSize picture, int blur, qreal cornerRadius, qreal dpr)
{
    QImage mask(picture * dpr, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.scale(dpr, dpr);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(blur, blur, picture.width() - 2 * blur, picture.height() - 2 * blur), cornerRadius,
                          cornerRadius);
    }
    // Three boxes of half-width h spread like a Gaussian of deviation about h + 0.5; QGraphicsDropShadowEffect's blur
    // of radius r spreads like one of about r / 4, and cards keep the look they had with it.
    const int half = int(blur * dpr / 4.5 + 0.5);
    if (half > 0) {
        boxBlur(mask, half, true);
        boxBlur(mask, half, false);
    }
    return mask;
}

QString keyOf(const char* kind, QSize picture, int blur, qreal cornerRadius, qreal dpr)
{
    return QStringLiteral("quarvel-shadow-%1:%2x%3:%4:%5:%6")
        .arg(QLatin1String(kind))
        .arg(picture.width())
        .arg(picture.height())
        .arg(blur)
        .arg(cornerRadius)
        .arg(dpr);
}

// The masks are kept apart from their coloured pictures: a colour that changes (a hover fading in) colours the same
// mask again instead of blurring a new one. Both live in Qt's pixmap cache, which bounds their memory.
QPixmap cachedMask(QSize picture, int blur, qreal cornerRadius, qreal dpr)
{
    const QString key = keyOf("mask", picture, blur, cornerRadius, dpr);
    QPixmap mask;
    if (!QPixmapCache::find(key, &mask)) {
        mask = QPixmap::fromImage(shadowMask(picture, blur, cornerRadius, dpr));
        QPixmapCache::insert(key, mask);
    }
    return mask;
}

QPixmap colouredPicture(QSize picture, int blur, qreal cornerRadius, const QColor& color, qreal dpr)
{
    const QString key =
        keyOf("picture", picture, blur, cornerRadius, dpr) + QLatin1Char(':') + QString::number(color.rgba(), 16);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) {
        return pixmap;
    }
    const QPixmap mask = cachedMask(picture, blur, cornerRadius, dpr);
    QImage coloured(mask.size(), QImage::Format_ARGB32_Premultiplied);
    coloured.fill(color);
    {
        QPainter p(&coloured);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawPixmap(0, 0, mask);
    }
    pixmap = QPixmap::fromImage(std::move(coloured));
    pixmap.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// Draws picture over target (logical pixels): the margins (logical) keep their size at the corners and edges, the
// middle is stretched. Source rectangles are in the picture's own pixels.
void drawNinePatch(QPainter& painter, const QRect& target, const QPixmap& picture, int marginX, int marginY)
{
    const qreal dpr = picture.devicePixelRatio();
    const int sourceW = picture.width();
    const int sourceH = picture.height();
    const int sx[] = {0, int(std::lround(marginX * dpr)), sourceW - int(std::lround(marginX * dpr)), sourceW};
    const int sy[] = {0, int(std::lround(marginY * dpr)), sourceH - int(std::lround(marginY * dpr)), sourceH};
    const int tx[] = {target.left(), target.left() + marginX, target.left() + target.width() - marginX,
                      target.left() + target.width()};
    const int ty[] = {target.top(), target.top() + marginY, target.top() + target.height() - marginY,
                      target.top() + target.height()};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QRect source(QPoint(sx[column], sy[row]), QPoint(sx[column + 1] - 1, sy[row + 1] - 1));
            const QRect to(QPoint(tx[column], ty[row]), QPoint(tx[column + 1] - 1, ty[row + 1] - 1));
            if (source.isEmpty() || to.isEmpty()) {
                continue;
            }
            painter.drawPixmap(to, picture, source);
        }
    }
}

} // namespace

ShadowEffect::ShadowEffect(QObject* parent) : QGraphicsEffect(parent) {}

void ShadowEffect::setOffset(qreal dx, qreal dy)
{
    const QPointF offset(dx, dy);
    if (offset == m_offset) {
        return;
    }
    m_offset = offset;
    updateBoundingRect();
}

void ShadowEffect::setBlurRadius(qreal radius)
{
    radius = qMax<qreal>(0, radius);
    if (qFuzzyCompare(radius + 1, m_blurRadius + 1)) {
        return;
    }
    m_blurRadius = radius;
    updateBoundingRect();
}

void ShadowEffect::setColor(const QColor& color)
{
    if (color == m_color) {
        return;
    }
    m_color = color;
    update();
}

void ShadowEffect::setShape(qreal cornerRadius, qreal inset)
{
    m_cornerRadius = qMax<qreal>(0, cornerRadius);
    m_inset = qMax<qreal>(0, inset);
    update();
}

QRectF ShadowEffect::boundingRectFor(const QRectF& rect) const
{
    const qreal blur = std::ceil(m_blurRadius);
    return rect.united(rect.translated(m_offset).adjusted(-blur, -blur, blur, blur));
}

void ShadowEffect::paintShadow(QPainter& painter, const QRectF& face, qreal cornerRadius, qreal blurRadius,
                               const QColor& color)
{
    const QRect faceRect = face.toRect();
    if (color.alpha() == 0 || faceRect.isEmpty()) {
        return;
    }
    const int blur = int(std::ceil(qMax<qreal>(0, blurRadius)));
    const qreal radius = std::min({cornerRadius, faceRect.width() / 2.0, faceRect.height() / 2.0});
    const int corner = int(std::ceil(radius));
    const Axis across = axisFor(faceRect.width(), blur, corner);
    const Axis down = axisFor(faceRect.height(), blur, corner);
    const qreal dpr = painter.device() != nullptr ? painter.device()->devicePixelRatio() : 1.0;
    const QPixmap picture = colouredPicture({across.picture, down.picture}, blur, radius, color, dpr);
    const QRect target = faceRect.adjusted(-blur, -blur, blur, blur);
    drawNinePatch(painter, target, picture, across.margin, down.margin);
}

void ShadowEffect::draw(QPainter* painter)
{
    const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    const QRectF face = bounds.adjusted(m_inset, m_inset, -m_inset, -m_inset).translated(m_offset);
    paintShadow(*painter, face, m_cornerRadius, m_blurRadius, m_color);
    drawSource(painter);
}
