/*
 * Gives a dialog rounded corners and dims what lies behind it while it is shown. install() makes
 * the frame and picks see-through corners or a window mask; from then on eventFilter() drives the
 * rest from the dialog's own events. A resize cuts the mask again, a show adds the veil and a hide
 * removes it. paintFace() uses the same radius and translucency flag as updateMask(), so the
 * painted outline and the window's cut shape stay in step.
 */
#include "widgets/dialog_frame.h"

#include "app_theme.h"
#include "widgets/lock_overlay.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#ifdef QUARVEL_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#endif

namespace {

// Dims the window behind a dialog. Takes no input and no focus, and tells screen readers nothing.
class DialogVeil : public QWidget
{
public:
    explicit DialogVeil(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("dialogVeil"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(parent->rect());
        // No layout manages the veil, so it learns of its parent's size changes by watching the
        // parent's events.
        parent->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), AppTheme::dialogVeil());
    }
};

// The window part a veil covers: the lock overlay's content when the dialog's parent lies in it, else its window.
QWidget* veilHost(const QDialog* dialog)
{
    QWidget* parent = dialog->parentWidget();
    if (parent == nullptr) {
        return nullptr;
    }
    // The walk starts at the parent itself, so a dialog parented directly to the overlay's content
    // is matched too.
    for (QWidget* w = parent; w != nullptr; w = w->parentWidget()) {
        const auto* overlay = qobject_cast<const LockOverlay*>(w->parentWidget());
        if (overlay != nullptr && overlay->content() == w) {
            return w;
        }
    }
    return parent->window();
}

#ifdef QUARVEL_XCB
bool x11CompositorRunning(xcb_connection_t* connection)
{
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    // Without a name, xcb reads the DISPLAY variable: ":0.1" gives screen 1 and so the selection
    // _NET_WM_CM_S1. A return of 0 means it could not be parsed, and screen 0 is assumed.
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) {
        screen = 0;
    }
    std::free(host);
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    // The 1 asks for the atom only if it already exists, so the question does not create it. xcb
    // replies are allocated with malloc, hence free as the deleter; a failed request gives a null
    // reply, which counts as no compositor.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()),
                              nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE) {
        return false; // nobody ever named the selection: no compositing manager has run on this display
    }
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr),
        &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}
#endif

} // namespace

DialogFrame::DialogFrame(QDialog* dialog, qreal radius) : QObject(dialog), m_dialog(dialog), m_radius(radius)
{
    setObjectName(QStringLiteral("dialogFrame"));
    dialog->installEventFilter(this);
}

DialogFrame::~DialogFrame()
{
    // When the dialog deletes its children, its QDialog part is already gone, so this path must
    // not use m_dialog. hideVeil() touches only m_veil, which reads null if the host has already
    // deleted the veil.
    hideVeil();
}

DialogFrame* DialogFrame::install(QDialog* dialog, qreal radius)
{
    auto* frame = new DialogFrame(dialog, radius);
    if (radius > 0) {
        // Qt hides a visible widget when its flags change, so this has to come before the first
        // show.
        dialog->setWindowFlags(dialog->windowFlags() | Qt::FramelessWindowHint);
        frame->setTranslucent(compositorRunning());
    }
    return frame;
}

DialogFrame* DialogFrame::of(const QDialog* dialog)
{
    return dialog == nullptr
               ? nullptr
               : dialog->findChild<DialogFrame*>(QStringLiteral("dialogFrame"), Qt::FindDirectChildrenOnly);
}

bool DialogFrame::compositorRunning()
{
#ifdef QUARVEL_XCB
    // The interface is null when Qt runs on another platform plugin, such as Wayland, and the
    // answer is then true.
    if (const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        if (xcb_connection_t* connection = x11->connection()) {
            return x11CompositorRunning(connection);
        }
    }
#endif
    return true;
}

void DialogFrame::setTranslucent(bool translucent)
{
    m_translucent = translucent;
    m_dialog->setAttribute(Qt::WA_TranslucentBackground, translucent);
    if (translucent) {
        m_dialog->clearMask();
    } else {
        updateMask();
    }
}

void DialogFrame::updateMask()
{
    if (m_translucent || m_radius <= 0) {
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(QRectF(m_dialog->rect()), m_radius, m_radius);
    // The region is made of whole pixels, so the cut edge is hard; the smooth edge is the one
    // paintFace() draws inside it.
    m_dialog->setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void DialogFrame::paintFace(QPainter& p, const QColor& fill, const QColor& border) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF window(m_dialog->rect());
    if (!m_translucent) {
        // What the mask lets through beyond the face's edge takes the outline's colour: the rounded corners keep
        // their outline, and no pixel there is left unpainted.
        p.fillRect(window, border);
    }
    QPainterPath face;
    // Half a pixel inwards puts the 1 px pen on whole pixels: in a window 400 wide the path runs
    // from 0.5 to 399.5 and the outline covers the first and last columns.
    face.addRoundedRect(window.adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    p.fillPath(face, fill);
    p.setPen(QPen(border, 1.0));
    p.drawPath(face);
    p.restore();
}

bool DialogFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_dialog) {
        switch (event->type()) {
        case QEvent::Resize:
            updateMask();
            break;
        case QEvent::Show:
            updateMask();
            showVeil();
            break;
        case QEvent::Hide:
            hideVeil();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void DialogFrame::showVeil()
{
    QWidget* host = veilHost(m_dialog);
    // A second Show without a Hide between them keeps the existing veil, so veils never pile up
    // and darken.
    if (host == nullptr || m_veil != nullptr) {
        return;
    }
    m_veil = new DialogVeil(host);
    m_veil->show();
    m_veil->raise();
}

void DialogFrame::hideVeil()
{
    if (m_veil != nullptr) {
        m_veil->hide();
        // This can run while an event is being delivered, so the veil is hidden now and deleted
        // later. Clearing the pointer lets the next show make a new one at once.
        m_veil->deleteLater();
        m_veil = nullptr;
    }
}
