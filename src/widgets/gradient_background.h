#pragma once

#include "widgets/shadow_effect.h"

#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

class QVBoxLayout;

// The page background of every screen: the theme's background colour and, with glow, two soft violet glows at the
// top centre (their strength follows the dark-mode flag alone, also under the pro theme). The child fills it.
class GradientBackground : public QWidget
{
    Q_OBJECT
public:
    explicit GradientBackground(QWidget* child = nullptr, bool glow = true, qreal intensity = 1.0,
                                QWidget* parent = nullptr);

    // Replaces the child (the old one is deleted); the background takes ownership.
    void setChild(QWidget* child);
    QWidget* child() const { return m_child; }

    void setGlow(bool glow);
    bool glow() const { return m_glow; }
    void setIntensity(qreal intensity);
    qreal intensity() const { return m_intensity; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> m_child;
    QVBoxLayout* m_layout = nullptr;
    bool m_glow = true;
    qreal m_intensity = 1.0;
};

// A card: corner radius 16, padding 16, surface fill and a 1-wide border; highlighted, an accent border at 30% and a
// faint accent shadow. Put the content in with setChild() or add widgets to contentLayout().
class GlassCard : public QWidget
{
    Q_OBJECT
public:
    explicit GlassCard(QWidget* child = nullptr, bool highlighted = false, QWidget* parent = nullptr);

    void setChild(QWidget* child);
    QVBoxLayout* contentLayout() const { return m_layout; }

    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return m_highlighted; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void syncShadow();

    QPointer<QWidget> m_child;
    QVBoxLayout* m_layout = nullptr;
    bool m_highlighted = false;
    QPointer<ShadowEffect> m_shadow;
};

// Text whose glyphs are filled with the accent gradient (top-left to bottom-right of the text's box). Lines are
// separated by "\n"; lineHeight (a factor of the pixel size, 0 for the font's own) spaces them.
class GradientText : public QWidget
{
    Q_OBJECT
public:
    explicit GradientText(const QString& text = QString(), const QFont& font = QFont(),
                          Qt::Alignment alignment = Qt::AlignLeft, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    // The style: size, weight and spacing. Its colour is replaced by the gradient.
    void setTextFont(const QFont& font);
    QFont textFont() const { return m_font; }
    void setAlignment(Qt::Alignment alignment);
    void setLineHeight(qreal factor);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal lineAdvance() const;

    QString m_text;
    QFont m_font;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    qreal m_lineHeight = 0.0;
};

// The pill that names the algorithms: "AES-256-GCM · PBKDF2-SHA512 · 600k iter", the same in every language.
class AlgoBadge : public QWidget
{
    Q_OBJECT
public:
    explicit AlgoBadge(QWidget* parent = nullptr);

    static QString badgeText();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
