#pragma once

#include "widgets/control_kit.h"
#include "widgets/icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QPushButton>

#include <functional>

// A button drawn as one icon (no text), for title bars and cards. Its tooltip is its accessible name. colour is asked
// at each paint, so the button follows the theme.
class IconButton : public KitButton
{
    Q_OBJECT
public:
    IconButton(Icons::Icon icon, std::function<QColor()> colour, QWidget* parent = nullptr);

    // Sets the tooltip and the accessible name together.
    void setToolTipText(const QString& text);

    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icons::Icon m_icon;
    std::function<QColor()> m_colour;
};

// A text link: an icon and a text in one colour, a faint background under the pointer and a focus ring. The icon sits
// before the text, or after it with iconAfter.
class LinkButton : public KitButton
{
    Q_OBJECT
public:
    LinkButton(Icons::Icon icon, std::function<QColor()> colour, bool iconAfter = false, QWidget* parent = nullptr);

    void setTextFont(const QFont& font);
    // Turns the icon by degrees about its centre (a chevron that opens and closes).
    void setIconRotation(qreal degrees);
    qreal iconRotation() const { return m_iconRotation; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icons::Icon m_icon;
    std::function<QColor()> m_colour;
    bool m_iconAfter = false;
    qreal m_iconRotation = 0.0;
};

// A dialog button: filled with colour (or plain when colour is invalid), drawn at 35 % opacity while disabled. A push
// button, so Enter and Space work as in any dialog.
class DialogButton : public QPushButton
{
    Q_OBJECT
public:
    DialogButton(const QString& text, std::function<QColor()> fill, QWidget* parent = nullptr);

    // The opacity the button is drawn at now: 1, or 0.35 while disabled.
    qreal paintOpacity() const { return isEnabled() ? 1.0 : 0.35; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QColor()> m_fill;
};
