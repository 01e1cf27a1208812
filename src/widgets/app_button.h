#pragma once

#include "widgets/control_kit.h"
#include "widgets/icons.h"
#include "widgets/shadow_effect.h"

#include <QAbstractButton>
#include <QPointer>

class QFontMetricsF;

#include <functional>
#include <optional>

class KitSpinner;
class QVariantAnimation;

// The action button every screen shares: 52 high, corner radius 12, a filled accent-gradient face with a soft accent
// shadow or an outlined (secondary) face. It is disabled while it has no onPressed action or while it is loading;
// a disabled button ignores clicks and is drawn at half opacity without shadow. While loading it shows a white
// spinner in place of its icon, so a running operation cannot be started twice.
//
// The button calls onPressed on a click; the inherited clicked() signal fires as well, but only an enabled button
// (one with an action) emits it.
class AppButton : public KitButton
{
    Q_OBJECT
public:
    explicit AppButton(const QString& label = QString(), std::function<void()> onPressed = {},
                       QWidget* parent = nullptr);
    ~AppButton() override;

    void setLabel(const QString& label);
    QString label() const { return text(); }

    // An empty function disables the button.
    void setOnPressed(std::function<void()> onPressed);
    bool hasOnPressed() const { return static_cast<bool>(m_onPressed); }

    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    // The area the loading spinner (the kit's, a child of the button) covers, with its pen's reach: only this is
    // repainted as it turns.
    QRect spinnerArea() const;
    KitSpinner* spinner() const { return m_spinner; }

    // The plain look: surface face, 1-wide border, secondary-coloured caption, never a shadow or gradient.
    void setOutlined(bool outlined);
    bool isOutlined() const { return m_outlined; }

    // The icon drawn before the caption (18 pixels); nullopt for none.
    void setLeadingIcon(std::optional<Icons::Icon> icon);
    std::optional<Icons::Icon> leadingIcon() const { return m_icon; }

    // Expanding: as wide as the parent gives (the screens' "unbounded width"). Otherwise the button is as wide as
    // its content, or the width given with setFixedWidth().
    void setExpanding(bool expanding);

    // Whether a shadow is drawn right now (filled, enabled). For tests and the disabled look.
    bool hasShadow() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncEnabled();
    void syncShadow();
    void syncSpinner();
    void animateTo(QVariantAnimation* animation, qreal target);
    qreal contentWidth() const;
    // The content row as painted now: where it starts, and the caption as shown (elided to the width).
    struct ContentRow
    {
        qreal left = 0;
        QString caption;
    };
    ContentRow contentRow(const QFontMetricsF& metrics) const;
    QRectF spinnerRect(const ContentRow& row) const;

    std::function<void()> m_onPressed;
    bool m_loading = false;
    bool m_outlined = false;
    bool m_keyboardFocus = false;
    std::optional<Icons::Icon> m_icon;

    // 0 = disabled look, 1 = enabled look; 200 ms between them.
    qreal m_enabledT = 1.0;
    qreal m_hoverT = 0.0;
    qreal m_rippleT = 1.0;
    QPointF m_rippleCentre;

    QVariantAnimation* m_enabledAnim = nullptr;
    QVariantAnimation* m_hoverAnim = nullptr;
    KitSpinner* m_spinner = nullptr;
    QVariantAnimation* m_rippleAnim = nullptr;
    QPointer<ShadowEffect> m_shadow;
};

// The password strength bar: a 4-high track with s/4 of it filled in the level's colour, then the level's name
// ("Very weak", "Weak", "Medium", "Strong"; nothing for score 0).
class PasswordStrengthBar : public QWidget
{
    Q_OBJECT
public:
    explicit PasswordStrengthBar(int score = 0, QWidget* parent = nullptr);

    // Clamped to 0..4.
    void setScore(int score);
    int score() const { return m_score; }

    // The level's colour (invalid for 0) and its name in the current language (empty for 0).
    static QColor levelColor(int score);
    static QString levelName(int score);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_score = 0;
};
