#include "widgets/appearance.h"

#include "services/locale_notifier.h"
#include "services/theme_notifier.h"

#include <QEvent>
#include <QWidget>

namespace {

// Moving a widget under another parent re-polishes it under the application style sheet, and the style sheet puts
// back the fonts its children had when they were first polished, dropping those set since. Running apply() again
// after every parent change sets them anew.
class ReapplyOnParentChange : public QObject {
public:
    ReapplyOnParentChange(QObject* owner, std::shared_ptr<std::function<void()>> apply)
        : QObject(owner), m_apply(std::move(apply))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::ParentChange) {
            (*m_apply)();
        }
        return false;
    }

private:
    std::shared_ptr<std::function<void()>> m_apply;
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
        owner->installEventFilter(new ReapplyOnParentChange(owner, shared));
    }
}
