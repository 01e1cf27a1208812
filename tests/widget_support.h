#pragma once

#include "widgets/floating_messages.h"

#include <QLabel>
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
