#pragma once

#include "widgets/control_kit.h"
#include "widgets/icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QPushButton>

#include <functional>
#include <optional>

// The icon button of the kit: one icon (no text) in a side x side square, for title bars, cards and rows; a faint
// fill of its colour under the pointer and while pressed, the focus ring from the keyboard, the muted colour while
// disabled. Its tooltip is its accessible name. colour is asked at each paint, so the button follows the theme.
class IconButton : public KitButton
{
    Q_OBJECT
public:
    IconButton(Icons::Icon icon, std::function<QColor()> colour, QWidget* parent = nullptr, int side = 36);

    // Sets the tooltip and the accessible name together.
    void setToolTipText(const QString& text);
    // The same, asked again at every language change.
    void setTip(std::function<QString()> tip);
    void setIconColour(std::function<QColor()> colour);

    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icons::Icon m_icon;
    std::function<QColor()> m_colour;
    std::function<QString()> m_tip;
    int m_side = 36;
};

// The link button of the kit: an icon and a text in one colour, a faint background under the pointer and a focus
// ring. The icon sits before the text, or after it with iconAfter; without an icon it is the text alone, underlined
// when asked (a web address).
class LinkButton : public KitButton
{
    Q_OBJECT
public:
    LinkButton(std::optional<Icons::Icon> icon, std::function<QColor()> colour, bool iconAfter = false,
               QWidget* parent = nullptr);

    // A faint line under the text.
    void setUnderlined(bool underlined);

    void setTextFont(const QFont& font);
    // Turns the icon by degrees about its centre (a chevron that opens and closes).
    void setIconRotation(qreal degrees);
    qreal iconRotation() const { return m_iconRotation; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int iconRoom() const;

    std::optional<Icons::Icon> m_icon;
    std::function<QColor()> m_colour;
    bool m_iconAfter = false;
    bool m_underlined = false;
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
