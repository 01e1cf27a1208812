#include "widgets/appearance.h"

#include "services/locale_notifier.h"
#include "services/theme_notifier.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace {

// Moving a widget, or one of its ancestors, under another parent re-polishes it under the application style sheet,
// and the style sheet puts back the fonts its children had when they were first polished, dropping those set since.
// The widget is told by a parent change or a style change; apply() then runs again once the event loop is back, after
// every child has been re-polished. Style changes that apply() itself causes are not followed, so it never loops.
class ReapplyAfterRepolish : public QObject {
public:
    ReapplyAfterRepolish(QObject* owner, std::shared_ptr<std::function<void()>> apply)
        : QObject(owner), m_apply(std::move(apply))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool repolished = event->type() == QEvent::ParentChange || event->type() == QEvent::StyleChange;
        if (watched == parent() && repolished && !m_applying && !m_pending) {
            m_pending = true;
            QMetaObject::invokeMethod(this, [this] { reapply(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void reapply()
    {
        m_pending = false;
        m_applying = true;
        (*m_apply)();
        m_applying = false;
    }

    std::shared_ptr<std::function<void()>> m_apply;
    bool m_pending = false;
    bool m_applying = false;
};

} // namespace

void bindAppearance(QObject* owner, std::function<void()> apply)
{
    apply();
    auto shared = std::make_shared<std::function<void()>>(std::move(apply));
    const auto rerun = [shared] { (*shared)(); };
    QObject::connect(&localeNotifier(), &NotifierBase::changed, owner, rerun);
    QObject::connect(&themeNotifier(), &NotifierBase::changed, owner, rerun);
    QObject::connect(&proThemeNotifier(), &NotifierBase::changed, owner, rerun);
    if (owner->isWidgetType()) {
        owner->installEventFilter(new ReapplyAfterRepolish(owner, shared));
    }
}
