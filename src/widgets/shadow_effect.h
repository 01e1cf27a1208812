#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QPointF>

// A soft shadow under a widget whose face is a rounded rectangle, for cards and buttons.
//
// QGraphicsDropShadowEffect renders the widget into a picture of its own, then blurs that picture again at every
// paint: a hover or a progress bar on a card paid for a full blur, and each card kept a copy of itself in memory.
// This effect draws the widget straight onto the window and puts a shadow under it that is blurred once for a
// given shape and colour, then drawn from a shared cache (nine pieces, so one picture serves every size of card).
//
// Its settings and its area mirror QGraphicsDropShadowEffect's (offset, blur radius, colour); the face's corner
// radius and its inset from the widget's edges describe the shape, since the shadow no longer follows the pixels.
class ShadowEffect : public QGraphicsEffect
{
    Q_OBJECT
public:
    explicit ShadowEffect(QObject* parent = nullptr);

    void setOffset(qreal dx, qreal dy);
    QPointF offset() const { return m_offset; }
    void setBlurRadius(qreal radius);
    qreal blurRadius() const { return m_blurRadius; }
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    // The face: the widget's rectangle moved in by inset on every side, with corners of the given radius.
    void setShape(qreal cornerRadius, qreal inset = 0);

    QRectF boundingRectFor(const QRectF& rect) const override;

    // Paints the shadow of a face (in the painter's coordinates): the face's area and blurRadius around it. The
    // pictures are shared between effects, made once for each shape and colour (and each length of a face too
    // narrow for the corners to be drawn apart).
    static void paintShadow(QPainter& painter, const QRectF& face, qreal cornerRadius, qreal blurRadius,
                            const QColor& color);

protected:
    void draw(QPainter* painter) override;

private:
    QPointF m_offset{8, 8};
    qreal m_blurRadius = 1;
    QColor m_color{63, 63, 63, 180};
    qreal m_cornerRadius = 0;
    qreal m_inset = 0;
};
