/*
 * Grabs a widget, shrinks the picture to about an eighth of its size and smooths it with repeated
 * box blurs. Blurring the small image gives the look of a wide blur for little work, since both
 * sigma and the pixel count fall with the scale.
 */
#include "widgets/backdrop_blur.h"

#include <QList>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace BackdropBlur {

namespace {

constexpr qreal kBlurSigma = 24.0;
constexpr int kBlurDownscale = 8;

// One horizontal and one vertical box blur of the given radius on a premultiplied ARGB image.
void boxBlur(QImage& image, int radius)
{
    // A radius of 0 would average each pixel with itself alone.
    if (radius < 1) {
        return;
    }
    const int w = image.width();
    const int h = image.height();
    QList<QRgb> line;
    const auto blurLine = [radius](QList<QRgb>& px) {
        const int n = static_cast<int>(px.size());
        const QList<QRgb> src = px;
        const int window = 2 * radius + 1;
        int sums[4] = {0, 0, 0, 0};
        const auto add = [&sums](QRgb c, int sign) {
            sums[0] += sign * qAlpha(c);
            sums[1] += sign * qRed(c);
            sums[2] += sign * qGreen(c);
            sums[3] += sign * qBlue(c);
        };
        // Fills the window centred on pixel 0. Positions outside the line repeat the edge pixel,
        // so the divisor stays the same and the borders don't darken.
        for (int i = -radius; i <= radius; ++i) {
            add(src[qBound(0, i, n - 1)], 1);
        }
        // Slides the window by one subtraction and one addition, so the cost per pixel doesn't
        // grow with the radius. It reads from src because px is already partly overwritten.
        for (int i = 0; i < n; ++i) {
            px[i] = qRgba(sums[1] / window, sums[2] / window, sums[3] / window, sums[0] / window);
            add(src[qBound(0, i - radius, n - 1)], -1);
            add(src[qBound(0, i + radius + 1, n - 1)], 1);
        }
    };
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        line = QList<QRgb>(row, row + w);
        blurLine(line);
        std::copy(line.cbegin(), line.cend(), row);
    }
    line.resize(h);
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) {
            line[y] = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
        }
        blurLine(line);
        for (int y = 0; y < h; ++y) {
            reinterpret_cast<QRgb*>(image.scanLine(y))[x] = line[y];
        }
    }
}

} // namespace

QImage blurredSnapshot(QWidget* content)
{
    if (!content || content->width() < 2 || content->height() < 2) {
        return QImage();
    }
    QImage small;
    {
        const QImage sharp = content->grab().toImage();
        small = sharp
                    .scaled(qMax(1, content->width() / kBlurDownscale), qMax(1, content->height() / kBlurDownscale),
                            Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // Three passes of box width w approximate a Gaussian of sigma when w^2 = 12 sigma^2 / 3 + 1.
    const qreal sigma = kBlurSigma / kBlurDownscale;
    // Here sigma is 24 / 8 = 3, so w is sqrt(37), about 6.08, and the radius (6.08 - 1) / 2 = 2.54
    // rounds to 3: a window of 7 pixels.
    const int radius = qMax(1, qRound((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(small, radius);
    }
    return small;
}

} // namespace BackdropBlur
