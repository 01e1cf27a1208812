#pragma once

#include "widgets/control_kit.h"
#include "widgets/floating_messages.h"

#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QWidget>

// What a person reads in widget's window: the visible labels and the floating messages shown now.
inline QStringList visibleTexts(const QWidget* widget)
{
    QStringList texts;
    const QWidget* window = widget->window();
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (label->isVisible()) {
            texts << label->text();
        }
    }
    for (const FloatingMessage* message : window->findChildren<FloatingMessage*>()) {
        if (message->isVisible()) {
            texts << message->text();
        }
    }
    return texts;
}

// What Quarvel announces to assistive technology (Kit::announce) while one of these lives, with each widget's
// accessible name at that moment.
class AccessibilityNotices
{
public:
    AccessibilityNotices()
    {
        current() = this;
        Kit::setAnnounceObserverForTesting(&record);
    }
    ~AccessibilityNotices()
    {
        Kit::setAnnounceObserverForTesting(nullptr);
        current() = nullptr;
    }
    AccessibilityNotices(const AccessibilityNotices&) = delete;
    AccessibilityNotices& operator=(const AccessibilityNotices&) = delete;

    void clear() { m_notices.clear(); }
    // The names object was announced with, in order.
    QStringList alerts(const QObject* object) const
    {
        QStringList names;
        for (const auto& [announced, name] : m_notices) {
            if (announced == object) {
                names << name;
            }
        }
        return names;
    }

private:
    static AccessibilityNotices*& current()
    {
        static AccessibilityNotices* instance = nullptr;
        return instance;
    }
    static void record(QWidget* widget)
    {
        if (current() == nullptr) {
            return;
        }
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        current()->m_notices.append({widget, iface != nullptr ? iface->text(QAccessible::Name) : QString()});
    }

    QList<std::pair<QPointer<QObject>, QString>> m_notices;
};
