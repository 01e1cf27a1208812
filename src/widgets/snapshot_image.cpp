/*
 * Renders widgets into images, whole or band by band, on pixel memory that is reused between
 * pictures. A buffer comes from the idle list or a fresh allocation and is lent to a QImage
 * through a Lease; when the last reference to that image's data goes, endLease clears the buffer
 * and returns it to the list. Shared is owned jointly by PictureBuffers, the leases and the
 * worker's job, so a picture may outlive the PictureBuffers it came from. A timer empties the idle
 * list, and a mutex guards the state because buffers can come back from other threads.
 */
#include "widgets/snapshot_image.h"

#include "platform/dedicated_thread.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace {

// One picture's memory: a mapping of its own where the system allows, else the heap.
struct Buffer
{
    void* base = nullptr;
    // For a mapping this is the rounded-up length, which munmap needs; take compares it with the
    // bytes asked for, so a buffer can serve a larger picture than its first.
    std::size_t length = 0;
    bool mapped = false;
};

#ifdef Q_OS_LINUX
constexpr std::size_t kLargePage = std::size_t(2) << 20;
#endif

Buffer allocate(std::size_t bytes)
{
#ifdef Q_OS_LINUX
    // Rounded up to whole large pages: a 1920 x 1080 picture needs 8,294,400 bytes and gets four
    // pages, 8,388,608 bytes.
    const std::size_t length = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    // Over-allocate by one large page, then trim both ends so that the kept part starts on a large-page boundary.
    const std::size_t reserved = length + kLargePage;
    void* raw = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw != MAP_FAILED) {
        const auto start = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
        const std::size_t head = aligned - start;
        // The spare page is split between head and tail: if raw lies 1 MiB past a boundary, 1 MiB
        // goes at each end; if raw is already aligned, head is 0 and the whole 2 MiB goes at the
        // tail.
        const std::size_t tail = reserved - head - length;
        if (head > 0) {
            munmap(raw, head);
        }
        if (tail > 0) {
            munmap(reinterpret_cast<void*>(aligned + length), tail);
        }
        void* base = reinterpret_cast<void*>(aligned);
        madvise(base, length, MADV_HUGEPAGE); // advice only: without large pages the buffer works all the same
        return {base, length, true};
    }
#endif
    // Also reached on Linux when mmap fails. A null base in the result is how callers learn that
    // there is no memory.
    void* heap = std::malloc(bytes);
    return heap != nullptr ? Buffer{heap, bytes, false} : Buffer{};
}

void release(const Buffer& buffer)
{
#ifdef Q_OS_LINUX
    if (buffer.mapped) {
        munmap(buffer.base, buffer.length);
        return;
    }
#endif
    std::free(buffer.base);
}

std::size_t bytesFor(const QSize& pixels)
{
    // Four bytes a pixel with no padding between rows, matching the row length blank gives to
    // QImage. Each side is widened before multiplying, so the product is not worked out in int.
    return std::size_t(pixels.width()) * 4 * std::size_t(pixels.height());
}

} // namespace

struct PictureBuffers::Shared
{
    mutable std::mutex mutex;
    std::vector<Buffer> idle;
    int leased = 0;      // buffers held by images now
    bool closed = false; // the owner is gone: buffers handed back are released at once

    // A buffer of at least bytes from the idle ones, or a fresh one.
    Buffer take(std::size_t bytes)
    {
        {
            const std::lock_guard lock(mutex);
            // The first buffer long enough is taken, not the closest in size. Erasing it under the
            // lock gives the caller sole use of it.
            const auto fits =
                std::find_if(idle.begin(), idle.end(), [bytes](const Buffer& b) { return b.length >= bytes; });
            if (fits != idle.end()) {
                const Buffer found = *fits;
                idle.erase(fits);
                return found;
            }
        }
        // Outside the lock, so that a slow mapping does not hold up a thread handing a buffer
        // back.
        return allocate(bytes);
    }

    void giveBack(const Buffer& buffer)
    {
        // A page picture may show a phrase or a password as it was on screen: nothing of it stays behind in a kept
        // buffer.
        std::memset(buffer.base, 0, buffer.length);
        {
            const std::lock_guard lock(mutex);
            if (!closed) {
                idle.push_back(buffer);
                return;
            }
        }
        // Reached only once the owner has closed the list, when nothing would come to empty it
        // later.
        release(buffer);
    }

    void releaseIdle()
    {
        std::vector<Buffer> gone;
        {
            const std::lock_guard lock(mutex);
            // Swapping the list out keeps the lock short: the system calls that free the memory
            // run after it is dropped.
            gone.swap(idle);
        }
        for (const Buffer& buffer : gone) {
            release(buffer);
        }
    }
};

namespace {

struct Lease
{
    std::shared_ptr<PictureBuffers::Shared> shared;
    Buffer buffer;
};

// QImage's cleanup function, run by whichever thread drops the last reference to the pixels. The
// count goes down here and not in giveBack, because prepare hands in buffers that were never
// leased. The lock must end before giveBack, which takes the same non-recursive mutex.
void endLease(void* info)
{
    auto* lease = static_cast<Lease*>(info);
    {
        const std::lock_guard lock(lease->shared->mutex);
        --lease->shared->leased;
    }
    lease->shared->giveBack(lease->buffer);
    delete lease;
}

} // namespace

PictureBuffers::PictureBuffers(std::chrono::milliseconds keep) : m_shared(std::make_shared<Shared>())
{
    m_expiry.setSingleShot(true);
    m_expiry.setInterval(keep);
    QObject::connect(&m_expiry, &QTimer::timeout, [this] {
        m_shared->releaseIdle();
        // Pictures still alive hand their buffers back later: those go at the next expiry.
        const std::lock_guard lock(m_shared->mutex);
        if (m_shared->leased > 0) {
            m_expiry.start();
        }
    });
}

PictureBuffers::~PictureBuffers()
{
    {
        // Closing comes before emptying: a buffer handed back before this point is in the list
        // that releaseIdle frees, and one handed back after it is released by giveBack itself.
        const std::lock_guard lock(m_shared->mutex);
        m_shared->closed = true;
    }
    m_shared->releaseIdle();
}

QImage PictureBuffers::blank(const QSize& pixels, qreal ratio)
{
    if (pixels.isEmpty()) {
        return {};
    }
    const std::size_t bytes = bytesFor(pixels);
    const Buffer buffer = m_shared->take(bytes);
    if (buffer.base == nullptr) {
        return {};
    }
    // Starting a running timer begins its interval again, so every new picture puts the expiry
    // off. This also ties blank and prepare to the thread the timer lives in.
    m_expiry.start(); // kept buffers go once no picture has been made for a while
    {
        const std::lock_guard lock(m_shared->mutex);
        ++m_shared->leased;
    }
    auto* lease = new Lease{m_shared, buffer};
    QImage image(static_cast<uchar*>(buffer.base), pixels.width(), pixels.height(), qsizetype(pixels.width()) * 4,
                 QImage::Format_ARGB32_Premultiplied, endLease, lease);
    if (image.isNull()) {
        // An image that could not be built has not taken on the cleanup function, so the lease is
        // ended by hand; otherwise the buffer and the count would leak.
        endLease(lease);
        return {};
    }
    image.setDevicePixelRatio(ratio);
    // Needed for a fresh heap buffer, whose contents are undefined; render paints over what is
    // there.
    image.fill(Qt::transparent);
    return image;
}

void PictureBuffers::prepare(const QSize& pixels, int count, QObject* context, std::function<void()> ready)
{
    const std::size_t bytes = bytesFor(pixels);
    const int missing = [&] {
        const std::lock_guard lock(m_shared->mutex);
        const auto fitting = std::count_if(m_shared->idle.begin(), m_shared->idle.end(),
                                           [bytes](const Buffer& b) { return b.length >= bytes; });
        // Idle buffers that are long enough count towards the request: with count 2 and one
        // fitting, one is allocated.
        return count - int(fitting);
    }();
    m_expiry.start();
    if (pixels.isEmpty() || missing <= 0) {
        // Even with nothing to do, ready runs from the event loop and not inside this call, so
        // callers see the same order either way.
        QTimer::singleShot(0, context, std::move(ready));
        return;
    }
    DedicatedThread::run(
        [shared = m_shared, bytes, missing] {
            for (int i = 0; i < missing; ++i) {
                const Buffer buffer = allocate(bytes);
                if (buffer.base == nullptr) {
                    // Giving up early still finishes the job normally, so ready means that the
                    // attempt is over, not that count buffers exist.
                    return;
                }
                std::memset(buffer.base, 0, bytes); // the page faults are taken here, not on the interface thread
                shared->giveBack(buffer);
            }
        },
        {}, "quarvel-picture", DedicatedThread::Priority::Background)
        .then(context, [ready = std::move(ready)](QFuture<void>) { ready(); });
}

int PictureBuffers::idleCount() const
{
    const std::lock_guard lock(m_shared->mutex);
    return int(m_shared->idle.size());
}

QImage blankSnapshot(const QWidget* widget, PictureBuffers* buffers)
{
    if (widget == nullptr || widget->width() <= 0 || widget->height() <= 0) {
        return {};
    }
    const qreal ratio = widget->devicePixelRatioF();
    const QSize pixels = (QSizeF(widget->size()) * ratio).toSize();
    if (buffers != nullptr) {
        return buffers->blank(pixels, ratio);
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return {};
    }
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

void paintSnapshotBand(QImage& image, QWidget* widget, const QRect& band)
{
    const QRect part = band & widget->rect();
    if (image.isNull() || part.isEmpty()) {
        return;
    }
    // The target offset equals the band's own corner, so each band lands where it would in a full
    // picture. Both are in logical pixels; the image's pixel ratio does the scaling.
    widget->render(&image, part.topLeft(), QRegion(part),
                   QWidget::DrawWindowBackground | QWidget::DrawChildren | QWidget::IgnoreMask);
}

QImage snapshotImage(QWidget* widget, PictureBuffers* buffers)
{
    QImage image = blankSnapshot(widget, buffers);
    if (!image.isNull()) {
        paintSnapshotBand(image, widget, widget->rect());
    }
    return image;
}

// The first band waits for the event loop, so done is never called from inside the constructor.
// buffers is kept as a plain pointer and must outlive this object.
BandedSnapshot::BandedSnapshot(QWidget* widget, int bands, PictureBuffers* buffers, std::function<void(QImage)> done,
                               QObject* parent)
    : QObject(parent), m_widget(widget), m_bands(qMax(1, bands)), m_buffers(buffers), m_done(std::move(done))
{
    QTimer::singleShot(0, this, [this] { paintNext(); });
}

void BandedSnapshot::paintNext()
{
    if (m_widget == nullptr) {
        m_image = QImage();
        m_next = m_bands;
    } else {
        // Must round exactly as blankSnapshot does: a one-pixel difference would pass for a resize
        // and start the picture over at every turn.
        const QSize pixels = (QSizeF(m_widget->size()) * m_widget->devicePixelRatioF()).toSize();
        if (m_next == 0 || m_image.size() != pixels) {
            m_image = blankSnapshot(m_widget, m_buffers);
            m_next = 0;
        }
        // Band edges fall on multiples of 4 logical pixels: whole device pixels at any density in quarter steps, so
        // no seam shows between two bands.
        const int height = m_widget->height();
        // With a height of 603 and 4 bands the edges are 0, 148, 300, 452 and 603; the last is the
        // height itself, so the remainder is not lost. In a very low widget two edges can
        // coincide, and paintSnapshotBand skips the empty band.
        const auto edge = [this, height](int i) { return i >= m_bands ? height : height * i / m_bands / 4 * 4; };
        paintSnapshotBand(m_image, m_widget,
                          QRect(0, edge(m_next), m_widget->width(), edge(m_next + 1) - edge(m_next)));
        ++m_next;
    }
    if (m_next < m_bands) {
        QTimer::singleShot(0, this, [this] { paintNext(); });
        return;
    }
    // The callback and the picture move to locals first, since done may itself delete this object,
    // for instance by deleting its parent. Nothing after the call touches a member.
    const std::function<void(QImage)> done = std::move(m_done);
    QImage picture = std::move(m_image);
    deleteLater();
    if (done) {
        done(std::move(picture));
    }
}
