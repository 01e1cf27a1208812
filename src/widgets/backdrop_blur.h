#pragma once

#include <QImage>

class QWidget;

// The picture behind the lock screen: the covered content, shrunk and strongly blurred so nothing on it is legible.
namespace BackdropBlur {

// The content as a small image blurred like a Gaussian of sigma 24 (logical pixels), approximated by shrinking and
// three box blurs. Only this image is kept: the sharp grab is dropped at once. Null for a missing or tiny widget.
QImage blurredSnapshot(QWidget* content);

} // namespace BackdropBlur
