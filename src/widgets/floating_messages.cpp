#include "widgets/floating_messages.h"

#include "app_theme.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>

// A plain first form: one label at the bottom of the anchor's window, removed after four seconds.
void showFloatingMessage(QWidget* anchor, const QString& text, FloatingMessageKind kind)
{
    if (anchor == nullptr) {
        return;
    }
    QWidget* host = anchor->window();
    auto* label = new QLabel(text, host);
    const QColor colour = kind == FloatingMessageKind::Success ? AppTheme::success()
                          : kind == FloatingMessageKind::Error ? AppTheme::error()
                                                               : AppTheme::amber();
    label->setStyleSheet(QStringLiteral("background:%1;color:white;border-radius:10px;padding:10px 16px;")
                             .arg(colour.name()));
    label->setWordWrap(true);
    label->setMaximumWidth(qMax(200, host->width() - 48));
    label->adjustSize();
    label->move((host->width() - label->width()) / 2, host->height() - label->height() - 24);
    label->show();
    label->raise();
    QTimer::singleShot(4000, label, &QObject::deleteLater);
}
