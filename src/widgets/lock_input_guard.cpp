#include "widgets/lock_input_guard.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace {

// One per application: lock screens of several windows share it.
class Guard : public QObject
{
public:
    static Guard& instance()
    {
        static auto* guard = new Guard(qApp);
        return *guard;
    }

    void add(QWidget* lockScreen)
    {
        m_screens.append(lockScreen);
        if (m_screens.size() == 1) {
            qApp->installEventFilter(this);
            m_previousUpdateHandler = QAccessible::installUpdateHandler(&Guard::filterAccessibilityUpdate);
        }
        concealForeignWindows();
    }

    void remove(QWidget* lockScreen)
    {
        m_screens.removeAll(lockScreen);
        m_screens.removeAll(nullptr);
        if (!m_screens.isEmpty()) {
            return;
        }
        qApp->removeEventFilter(this);
        restoreUpdateHandler();
        restoreWindows();
    }

    bool isInsideLock(const QObject* object) const
    {
        for (const QObject* o = object; o; o = o->parent()) {
            for (const QPointer<QWidget>& screen : m_screens) {
                if (screen == o) {
                    return true;
                }
            }
        }
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Accepting the override tells the shortcut map that the focus widget takes the key itself, so no
            // shortcut or action of the covered application fires, whatever window has the focus.
            event->accept();
            return true;
        case QEvent::Shortcut:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
            // Window-level objects pass: they hand the event on to their widgets, which are checked here.
            if (watched->isWindowType()) {
                return false;
            }
            if (event->type() != QEvent::Shortcut && !watched->isWidgetType()) {
                return false;
            }
            if (isInsideLock(watched)) {
                return false;
            }
            event->accept();
            return true;
        case QEvent::Show:
            if (watched->isWidgetType()) {
                auto* widget = static_cast<QWidget*>(watched);
                if (widget->isWindow() && !hostsLock(widget)) {
                    // A window that opens while locked is hidden as soon as its show has completed.
                    QTimer::singleShot(0, this, [this, w = QPointer<QWidget>(widget)] {
                        if (w && !m_screens.isEmpty()) {
                            conceal(w);
                        }
                    });
                }
            }
            return false;
        case QEvent::Close:
            // A concealed window that is closed while locked stays closed.
            forget(watched);
            return false;
        default:
            return false;
        }
    }

private:
    explicit Guard(QObject* parent) : QObject(parent) {}

    // Qt calls an installed handler instead of telling the platform's accessibility bridge; what passes here is
    // handed on to the handler that was there before, or else to Qt's own delivery.
    static void filterAccessibilityUpdate(QAccessibleEvent* event)
    {
        Guard& guard = instance();
        if (guard.withholds(*event)) {
            return;
        }
        if (guard.m_previousUpdateHandler != nullptr) {
            guard.m_previousUpdateHandler(event);
            return;
        }
        const QAccessible::UpdateHandler self = QAccessible::installUpdateHandler(nullptr);
        QAccessible::updateAccessibility(event);
        QAccessible::installUpdateHandler(self);
    }

    bool withholds(const QAccessibleEvent& event) const
    {
        if (m_screens.isEmpty()) {
            return false;
        }
        switch (event.type()) {
        case QAccessible::ObjectHide:
        case QAccessible::ObjectDestroyed:
        case QAccessible::StateChanged:
            // Going away, or becoming disabled: nothing to read in that.
            return false;
        default:
            break;
        }
        QObject* object = event.object();
        if (object == nullptr || !object->isWidgetType() || isInsideLock(object)) {
            return false;
        }
        // The window that holds a lock screen keeps its own notices (its title, its activation).
        return !hostsLock(static_cast<QWidget*>(object)) || !static_cast<QWidget*>(object)->isWindow();
    }

    void restoreUpdateHandler()
    {
        const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(m_previousUpdateHandler);
        if (current != &Guard::filterAccessibilityUpdate) {
            // Someone installed a handler over this one meanwhile: leave theirs in place. It hands on to this filter,
            // which lets everything through now and still hands on to the one before.
            QAccessible::installUpdateHandler(current);
            return;
        }
        m_previousUpdateHandler = nullptr;
    }

    struct Concealed
    {
        QPointer<QWidget> widget;
        bool restore = true;
        QMetaObject::Connection finished;
    };

    bool hostsLock(const QWidget* window) const
    {
        for (const QPointer<QWidget>& screen : m_screens) {
            if (screen && screen->window() == window) {
                return true;
            }
        }
        return false;
    }

    void concealForeignWindows()
    {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows) {
            if (w->isVisible() && !hostsLock(w) && w->windowType() != Qt::Desktop) {
                conceal(w);
            }
        }
    }

    void conceal(QWidget* w)
    {
        if (!w->isVisible() || hostsLock(w)) {
            return;
        }
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip) {
            // Menus, completers and tool tips are passing things: closed, not brought back.
            w->close();
            return;
        }
        for (const Concealed& c : std::as_const(m_concealed)) {
            if (c.widget == w) {
                return;
            }
        }
        // QWidget's own setVisible hides the window without the dialog's hide steps, so a dialog's exec() keeps
        // running and its result stays unset: the dialog is still open, only out of sight and not blocking.
        w->QWidget::setVisible(false);
        Concealed entry{w, true, {}};
        if (auto* dialog = qobject_cast<QDialog*>(w)) {
            entry.finished =
                connect(dialog, &QDialog::finished, this, [this, dialog] { finishConcealedDialog(dialog); });
        }
        m_concealed.append(entry);
    }

    // The program closed a concealed dialog (accept, reject, done): its hide found the dialog already hidden and
    // skipped ending exec(). Show it off-screen and hide it the dialog's way, so exec() returns.
    void finishConcealedDialog(QDialog* dialog)
    {
        forget(dialog);
        QTimer::singleShot(0, dialog, [dialog] {
            if (dialog->isVisible()) {
                return;
            }
            const bool offscreen = dialog->testAttribute(Qt::WA_DontShowOnScreen);
            dialog->setAttribute(Qt::WA_DontShowOnScreen, true);
            dialog->QWidget::setVisible(true);
            dialog->hide();
            dialog->setAttribute(Qt::WA_DontShowOnScreen, offscreen);
        });
    }

    void forget(const QObject* object)
    {
        for (Concealed& c : m_concealed) {
            if (c.widget == object) {
                c.restore = false;
            }
        }
    }

    void restoreWindows()
    {
        const QList<Concealed> concealed = std::exchange(m_concealed, {});
        for (const Concealed& c : concealed) {
            disconnect(c.finished);
        }
        for (const Concealed& c : concealed) {
            if (c.widget && c.restore && !c.widget->isVisible()) {
                c.widget->show();
            }
        }
        for (auto it = concealed.crbegin(); it != concealed.crend(); ++it) {
            if (it->widget && it->restore && it->widget->isVisible()) {
                it->widget->raise();
                it->widget->activateWindow();
                break;
            }
        }
    }

    QList<QPointer<QWidget>> m_screens;
    QList<Concealed> m_concealed;
    QAccessible::UpdateHandler m_previousUpdateHandler = nullptr;
};

} // namespace

namespace LockInputGuard {

void add(QWidget* lockScreen)
{
    Guard::instance().add(lockScreen);
}

void remove(QWidget* lockScreen)
{
    Guard::instance().remove(lockScreen);
}

} // namespace LockInputGuard
