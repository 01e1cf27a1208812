#include "widgets/lock_overlay.h"

#include "services/auto_lock_service.h"
#include "widgets/lock_screen.h"
#include "widgets/navigator.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

// The overlay as accessibility sees it: its child widgets, except that while a lock screen is up only the lock screen
// is there, so a client walking the window's tree finds nothing of the covered pages.
class OverlayAccessible : public QAccessibleWidget
{
public:
    explicit OverlayAccessible(LockOverlay* overlay) : QAccessibleWidget(overlay, QAccessible::Grouping) {}

    int childCount() const override { return int(exposed().size()); }

    QAccessibleInterface* child(int index) const override
    {
        // One list serves both the range check and the lookup, as each call to exposed() builds a
        // new one.
        const QList<QWidget*> widgets = exposed();
        if (index < 0 || index >= widgets.size()) {
            return nullptr;
        }
        return QAccessible::queryAccessibleInterface(widgets.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child == nullptr || !child->object() || !child->object()->isWidgetType()) {
            return -1;
        }
        // While locked, a covered widget is not in the list and gets -1, in agreement with
        // child().
        return int(exposed().indexOf(static_cast<QWidget*>(child->object())));
    }

private:
    QList<QWidget*> exposed() const
    {
        auto* overlay = static_cast<LockOverlay*>(widget());
        if (QWidget* lock = overlay->lockScreen()) {
            return {lock};
        }
        QList<QWidget*> widgets;
        for (QObject* child : overlay->children()) {
            // Dialogs and other windows parented to the overlay are top-level, so they do not
            // count as its children here.
            if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow()) {
                widgets << static_cast<QWidget*>(child);
            }
        }
        return widgets;
    }
};

QAccessibleInterface* overlayAccessible(const QString& className, QObject* object)
{
    // Qt offers the class names up the inheritance chain, so a subclass is matched too. Returning
    // null lets Qt try its other factories.
    if (className == QLatin1String("LockOverlay")) {
        if (auto* overlay = qobject_cast<LockOverlay*>(object)) {
            return new OverlayAccessible(overlay);
        }
    }
    return nullptr;
}

void installOverlayAccessible()
{
    // Once per process: Qt keeps the factories for as long as it runs.
    static const bool installed = [] {
        QAccessible::installFactory(&overlayAccessible);
        return true;
    }();
    Q_UNUSED(installed)
}

void notifyAccessibility(QWidget* widget, QAccessible::Event type)
{
    QAccessibleEvent event(widget, type);
    QAccessible::updateAccessibility(&event);
}

} // namespace

LockOverlay::LockOverlay(QWidget* content, QWidget* parent) : QWidget(parent), m_content(content)
{
    installOverlayAccessible();
    setObjectName(QStringLiteral("lockOverlay"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_content) {
        layout->addWidget(m_content);
    }
    connect(&isLockedNotifier(), &NotifierBase::changed, this, [this] { syncLocked(); });
    // The signal reports changes only, so an overlay created while already locked must read the
    // state once itself.
    syncLocked();
}

LockOverlay::~LockOverlay()
{
    // Goes first because the lock screen was handed the content, which QWidget's own destructor
    // would otherwise delete before it.
    delete m_lockScreen.data();
}

void LockOverlay::syncLocked()
{
    if (isLockedNotifier().value()) {
        showLock();
    } else {
        removeLock();
    }
}

void LockOverlay::showLock()
{
    if (m_lockScreen) {
        return;
    }
    // Read before the lock screen takes the focus. A focus widget outside the overlay is not
    // remembered, so unlocking leaves it alone.
    QWidget* focus = window() ? window()->focusWidget() : nullptr;
    m_focusBeforeLock = (focus && isAncestorOf(focus)) ? focus : nullptr;

    auto* screen = new LockScreen(m_content, this);
    m_lockScreen = screen;
    // The lock screen is not in the layout, so its geometry is set by hand here and again in
    // resizeEvent().
    screen->setGeometry(rect());
    if (isVisible() && width() > 1 && height() > 1) {
        screen->takeSnapshot();
    }
    screen->show();
    screen->layout()->activate();
    screen->raise();
    screen->setFocus(Qt::OtherFocusReason);
    // Content that was already disabled is left alone and the flag stays false, so unlocking does
    // not enable it by mistake.
    if (m_content && m_content->isEnabled()) {
        // After the focus has left it, so that disabling moves no focus about.
        m_content->setEnabled(false);
        m_contentDisabledByLock = true;
        // The content is only disabled, not hidden, so Qt would send no hide notice of its own.
        notifyAccessibility(m_content, QAccessible::ObjectHide);
    }
}

void LockOverlay::removeLock()
{
    if (!m_lockScreen) {
        return;
    }
    LockScreen* screen = m_lockScreen;
    m_lockScreen = nullptr;
    screen->release();
    screen->hide();
    // Deleted later: the unlock may come from inside the lock screen's own continuation.
    screen->deleteLater();
    if (m_content && m_contentDisabledByLock) {
        m_contentDisabledByLock = false;
        m_content->setEnabled(true);
        notifyAccessibility(m_content, QAccessible::ObjectShow);
    }
    if (m_focusBeforeLock && m_focusBeforeLock->isVisible()) {
        m_focusBeforeLock->setFocus(Qt::OtherFocusReason);
    } else if (auto* navigator = qobject_cast<Navigator*>(m_content)) {
        // Nothing had the focus when the lock came (a start behind the lock): the page gets it, so the keyboard and
        // the shortcuts work at once.
        navigator->focusTop();
    } else if (m_content) {
        m_content->setFocus(Qt::OtherFocusReason);
    }
    m_focusBeforeLock = nullptr;
}

void LockOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_lockScreen) {
        m_lockScreen->setGeometry(rect());
    }
}

QWidget* LockOverlay::lockScreen() const
{
    return m_lockScreen;
}
