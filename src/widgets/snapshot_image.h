#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

// The memory of page pictures (window-sized, made when a person changes page), kept for reuse for a while after use.
//
// A fresh window-sized picture costs over a thousand page faults on first touch, which on a virtual machine takes
// longer than painting the picture. So the memory is asked of the system in large pages where it offers them, kept
// for a few seconds after the picture is gone (page changes come in runs), and can be made ready on a worker thread
// ahead of a change that is known to come. A buffer handed back is cleared at once: a picture may show a secret.
class PictureBuffers
{
public:
    explicit PictureBuffers(std::chrono::milliseconds keep = std::chrono::seconds(5));
    ~PictureBuffers();
    PictureBuffers(const PictureBuffers&) = delete;
    PictureBuffers& operator=(const PictureBuffers&) = delete;

    // A transparent 32-bit image of pixels, on a kept buffer when one fits.
    QImage blank(const QSize& pixels, qreal ratio);
    // Maps and touches count buffers of pixels on a worker thread, then calls ready on the calling thread (unless
    // context is gone by then).
    void prepare(const QSize& pixels, int count, QObject* context, std::function<void()> ready);
    // Buffers kept for reuse, not in use (tests).
    int idleCount() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    QTimer m_expiry;
};

class QWidget;

// A picture of widget and its children as they would paint now, at the screen's pixel density; a null image for an
// empty widget. buffers, when given, provides the memory.
QImage snapshotImage(QWidget* widget, PictureBuffers* buffers = nullptr);

// The same picture made in parts: a transparent image of widget's size, then any number of bands (rectangles of
// widget) painted into it, each on its own turn of the event loop if need be. Once the bands cover the widget, the
// image equals snapshotImage(widget).
QImage blankSnapshot(const QWidget* widget, PictureBuffers* buffers = nullptr);
void paintSnapshotBand(QImage& image, QWidget* widget, const QRect& band);

// Paints a picture of a widget over several turns of the event loop, one horizontal band per turn, so that a costly
// first paint does not hold the interface in one go; then calls done with the picture (a null image when the widget
// went meanwhile). A widget resized meanwhile is painted again from the top. Deleting it stops it; it deletes itself
// once done has run.
class BandedSnapshot : public QObject
{
public:
    BandedSnapshot(QWidget* widget, int bands, PictureBuffers* buffers, std::function<void(QImage)> done,
                   QObject* parent);

private:
    void paintNext();

    QPointer<QWidget> m_widget;
    const int m_bands;
    PictureBuffers* const m_buffers;
    int m_next = 0;
    QImage m_image;
    std::function<void(QImage)> m_done;
};
