#include "widgets/navigator.h"

#include "app_theme.h"
#include "widgets/control_kit.h"
#include "widgets/snapshot_image.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <QVariantAnimation>

#include <utility>

namespace {

bool g_transitionsEnabled = true;
constexpr int kTransitionMs = 250;
constexpr qreal kZoomFrom = 0.92;
// Page pictures painted over several turns (the incoming page's, and one made ahead of a change) take this many
// horizontal bands, one per turn of the event loop.
constexpr int kPictureBands = 3;
// How long a picture made ahead of a change stays usable: the page may change its look in the meantime.
constexpr int kPreparedLifetimeMs = 2000;

// Paints the two snapshots of a page change: the page underneath, and the page that zooms and fades in (push) or
// out (pop) above it. It takes no input: the real pages under it are already in their final place.
//
// It starts with the outgoing page alone, which is also the first frame of either animation (a push fades the new
// page in from nothing; a pop starts with the old page covering all); the incoming page's picture follows.
class TransitionCover : public QWidget
{
public:
    TransitionCover(QImage outgoing, bool forward, QWidget* parent) : QWidget(parent), m_forward(forward)
    {
        (forward ? m_under : m_over) = std::move(outgoing);
        setObjectName(QStringLiteral("transitionCover"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // It paints every pixel. Said so, the pages beneath it are left out of every repaint while it is up: a page
        // that animates under it (a banner fading in) would otherwise be painted, unseen, at each of its frames.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::NoFocus);
    }

    void setIncoming(QImage incoming)
    {
        (m_forward ? m_over : m_under) = std::move(incoming);
        update();
    }

    void setProgress(qreal t)
    {
        m_progress = t;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (m_under.isNull()) {
            p.fillRect(rect(), AppTheme::background());
        } else {
            p.drawImage(rect(), m_under);
        }
        const qreal shown = m_forward ? m_progress : 1.0 - m_progress; // 0: gone, 1: in place
        if (m_over.isNull() || shown <= 0.0) {
            return;
        }
        const qreal scale = kZoomFrom + (1.0 - kZoomFrom) * shown;
        p.setOpacity(shown);
        const QSizeF size(width() * scale, height() * scale);
        const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        p.drawImage(target, m_over, QRectF(m_over.rect()));
    }

private:
    QImage m_under;
    QImage m_over;
    bool m_forward;
    qreal m_progress = 0.0;
};

} // namespace

Navigator::Navigator(QWidget* root, QWidget* parent)
    : QWidget(parent), m_layout(new QStackedLayout(this)), m_preparedLifetimeMs(kPreparedLifetimeMs)
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(root);
    m_preparedExpiry.setSingleShot(true);
    connect(&m_preparedExpiry, &QTimer::timeout, this, [this] { dropPreparedPicture(); });
    m_entries.push_back({root, {}});
}

Navigator* Navigator::of(const QWidget* widget)
{
    for (QWidget* w = widget != nullptr ? widget->parentWidget() : nullptr; w != nullptr; w = w->parentWidget()) {
        if (auto* navigator = qobject_cast<Navigator*>(w)) {
            return navigator;
        }
    }
    return nullptr;
}

void Navigator::setTransitionsEnabled(bool enabled)
{
    g_transitionsEnabled = enabled;
}

QWidget* Navigator::root() const
{
    return m_entries.front().page;
}

QWidget* Navigator::top() const
{
    return m_entries.back().page;
}

int Navigator::depth() const
{
    return int(m_entries.size());
}

void Navigator::push(QWidget* page)
{
    if (page == nullptr) {
        return;
    }
    finishTransition();
    const QImage outgoing = snapshot(top());
    QWidget* focused = QApplication::focusWidget();
    m_entries.back().focus =
        (focused != nullptr && top() != nullptr && top()->isAncestorOf(focused)) ? focused : nullptr;
    m_layout->addWidget(page);
    m_entries.push_back({page, {}, true});
    present(page, true, outgoing);
}

bool Navigator::pop()
{
    if (m_entries.size() <= 1) {
        return false;
    }
    finishTransition();
    QWidget* leaving = m_entries.back().page;
    const QImage outgoing = snapshot(leaving);
    m_entries.pop_back();
    if (leaving != nullptr) {
        m_layout->removeWidget(leaving);
        leaving->hide();
        leaving->deleteLater();
    }
    present(top(), false, outgoing);
    return true;
}

bool Navigator::popPage(QWidget* page)
{
    Navigator* navigator = of(page);
    if (navigator == nullptr || navigator->top() != page) {
        return false;
    }
    return navigator->pop();
}

void Navigator::popToRoot()
{
    finishTransition();
    dropPreparedPicture();
    while (m_entries.size() > 1) {
        QWidget* leaving = m_entries.back().page;
        m_entries.pop_back();
        if (leaving != nullptr) {
            m_layout->removeWidget(leaving);
            leaving->hide();
            leaving->deleteLater();
        }
    }
    present(top(), false, QImage());
}

void Navigator::replaceTop(QWidget* page)
{
    if (page == nullptr) {
        return;
    }
    if (m_entries.size() <= 1) {
        push(page);
        return;
    }
    finishTransition();
    QWidget* leaving = m_entries.back().page;
    const QImage outgoing = snapshot(leaving);
    m_entries.back() = {page, {}, true};
    m_layout->addWidget(page);
    if (leaving != nullptr) {
        m_layout->removeWidget(leaving);
        leaving->hide();
        leaving->deleteLater();
    }
    present(page, true, outgoing);
}

void Navigator::present(QWidget* page, bool forward, const QImage& outgoing)
{
    m_layout->setCurrentWidget(page);
    page->setGeometry(contentsRect());
    focusTop();
    Q_EMIT topChanged(page);
    if (!g_transitionsEnabled || !isVisible() || outgoing.isNull()) {
        return;
    }
    auto* cover = new TransitionCover(outgoing, forward, this);
    cover->setGeometry(rect());
    cover->show();
    cover->raise();
    m_cover = cover;
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(kTransitionMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, cover,
            [cover](const QVariant& value) { cover->setProgress(value.toReal()); });
    connect(animation, &QVariantAnimation::finished, this, [this] { finishTransition(); });
    m_transition = animation;
    // The incoming page's picture is its first paint, often the costliest part of a page change. It is painted over
    // the next turns of the event loop, a band at a time, so that building the page and painting it do not hold the
    // interface in one go; meanwhile the cover shows the animation's first frame.
    new BandedSnapshot(
        page, kPictureBands, &m_buffers,
        [this, animation, cover](QImage incoming) {
            if (m_transition != animation || m_cover != cover) {
                return; // the change was ended or replaced meanwhile
            }
            cover->setIncoming(std::move(incoming));
            animation->start();
        },
        animation);
}

void Navigator::prepareLeaving()
{
    dropPreparedPicture();
    QWidget* page = top();
    if (!g_transitionsEnabled || !isVisible() || page == nullptr) {
        return;
    }
    page->setGeometry(contentsRect());
    const QPointer<QWidget> leaving(page);
    const QSize pixels = (QSizeF(page->size()) * page->devicePixelRatioF()).toSize();
    // Two buffers: this page's picture, and the next page's.
    auto* preparing = new QObject(this);
    m_preparing = preparing;
    m_buffers.prepare(pixels, 2, preparing, [this, leaving, preparing] {
        if (m_preparing != preparing) {
            return; // dropped meanwhile
        }
        new BandedSnapshot(
            leaving, kPictureBands, &m_buffers,
            [this, leaving, preparing](QImage picture) {
                if (m_preparing != preparing) {
                    return; // dropped meanwhile
                }
                preparing->deleteLater();
                m_preparing = nullptr;
                if (leaving == nullptr || leaving != top() || picture.isNull()) {
                    return;
                }
                m_prepared = {leaving, std::move(picture)};
                // A picture kept too long would show a page that has changed since: it is dropped after a while.
                m_preparedExpiry.start(m_preparedLifetimeMs);
            },
            preparing);
    });
}

bool Navigator::hasPreparedPicture() const
{
    return !m_prepared.picture.isNull();
}

void Navigator::setPreparedPictureLifetime(int ms)
{
    m_preparedLifetimeMs = ms;
}

void Navigator::dropPreparedPicture()
{
    // Later, not now: this may be called from work that the preparation started.
    if (m_preparing != nullptr) {
        m_preparing->deleteLater();
    }
    m_preparing = nullptr;
    m_preparedExpiry.stop();
    m_prepared = {};
}

QImage Navigator::snapshot(QWidget* page)
{
    // A picture painted ahead of this change (see prepareLeaving) serves while it still fits the page.
    const PreparedPicture prepared = std::exchange(m_prepared, {});
    dropPreparedPicture();
    if (!g_transitionsEnabled || !isVisible() || page == nullptr || width() <= 0 || height() <= 0) {
        return {};
    }
    page->setGeometry(contentsRect());
    const QSize pixels = (QSizeF(page->size()) * page->devicePixelRatioF()).toSize();
    if (prepared.page == page && prepared.picture.size() == pixels) {
        return prepared.picture;
    }
    return snapshotImage(page, &m_buffers);
}

void Navigator::finishTransition()
{
    if (m_transition != nullptr) {
        QVariantAnimation* animation = m_transition;
        m_transition = nullptr;
        animation->stop();
        animation->deleteLater();
    }
    if (m_cover != nullptr) {
        m_cover->hide();
        m_cover->deleteLater();
        m_cover = nullptr;
    }
}

void Navigator::focusTop()
{
    QWidget* page = top();
    if (page == nullptr) {
        return;
    }
    QWidget* remembered = m_entries.back().focus;
    if (remembered != nullptr && page->isAncestorOf(remembered)) {
        remembered->setFocus(Qt::OtherFocusReason);
        return;
    }
    // A page that has just come up gets the focus itself (or its focus proxy): hiding the page below already moved
    // the focus to the new page's first control, which is seldom where the next keystroke belongs.
    QWidget* focused = QApplication::focusWidget();
    if (m_entries.back().fresh || focused == nullptr || !page->isAncestorOf(focused)) {
        Kit::focusPage(page);
    }
    m_entries.back().fresh = false;
}

void Navigator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), AppTheme::background());
}
