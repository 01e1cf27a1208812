#pragma once

#include <QString>

class QWidget;

// The look of a floating message: AppTheme::success with a check mark, AppTheme::error, AppTheme::amber for a partial
// failure.
enum class FloatingMessageKind { Success, Error, Partial };

// Shows a short rounded message near the bottom of the page that holds anchor, for a few seconds. Messages that
// arrive while others are shown stack above them. They are announced to screen readers as alerts and never paint
// over the lock screen.
void showFloatingMessage(QWidget* anchor, const QString& text, FloatingMessageKind kind);
