/*
 * Lays out, measures and paints plain text with a fixed line height, and remembers the sizes it
 * works out; with a line height of 0 the work goes to QLabel. layOut is the one place where lines
 * are broken and placed, so the heights, the size hints and the painting agree. textSize measures
 * its result and extra adds the margins and indent around it. The size queries that use remembered
 * values first call forgetIfChanged, which drops them when the label's shape differs from the one
 * they were made for.
 */
#include "widgets/wrapped_label.h"

#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace {

// QTextDocument's integer square root, for its width heuristic.
int integerSqrt(double value)
{
    return int(std::sqrt(value));
}

qreal widestOf(const QTextLayout& layout)
{
    // naturalTextWidth is the room the text takes up, not the width the line was given, so it can
    // be narrower or, for a long word, wider than the wrapping width.
    qreal widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        widest = qMax(widest, layout.lineAt(i).naturalTextWidth());
    }
    return widest;
}

// From the top of the first line to the bottom of the last.
qreal linesHeight(const QTextLayout& layout)
{
    return layout.lineCount() == 0 ? 0 : layout.boundingRect().bottom();
}

} // namespace

WrappedLabel::WrappedLabel(QWidget* parent) : QLabel(parent)
{
    setWordWrap(true);
}

void WrappedLabel::setLineHeight(int lineHeight)
{
    m_lineHeight = qMax(0, lineHeight);
    if (m_lineHeight > 0) {
        // layOut takes text() as it stands, so markup would be shown as literal tags.
        setTextFormat(Qt::PlainText);
    }
    updateGeometry();
    update();
}

// Every input to the remembered sizes has to be listed here and in Shape; one left out would let
// an old answer survive its change.
WrappedLabel::Shape WrappedLabel::currentShape() const
{
    return {text(),       font(),      contentsMargins(), margin(),     indent(),
            textFormat(), alignment(), wordWrap(),        m_lineHeight, minimumSize()};
}

void WrappedLabel::layOut(QTextLayout& layout, qreal textWidth) const
{
    QString text = this->text();
    // A QTextLayout holds a single paragraph and does not break at a newline character, but does
    // at a line separator.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(text);
    layout.setFont(font());
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setWrapMode(wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
    layout.setTextOption(option);
    // As in a text document: each line is as tall as the line height, or as the font if that is taller, and its text
    // sits at the bottom of it.
    qreal top = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(textWidth);
        // The line's height is known only after setLineWidth has filled it with text. With a line
        // height of 24 and a font height of 18, the first two lines sit at y 6 and 30, while top
        // moves from 0 to 24 to 48.
        const qreal height = qMax(qreal(m_lineHeight), line.height());
        line.setPosition(QPointF(0, top + height - line.height()));
        top += height;
    }
    layout.endLayout();
}

qreal WrappedLabel::widestLine(qreal textWidth) const
{
    QTextLayout layout;
    layOut(layout, textWidth);
    return widestOf(layout);
}

QSize WrappedLabel::textSize(qreal textWidth) const
{
    QTextLayout layout;
    layOut(layout, textWidth);
    // Under word wrap a width of 0 breaks at every opportunity, which makes the result as wide as
    // the widest word.
    return {int(std::ceil(qMax(textWidth, widestOf(layout)))), int(std::ceil(linesHeight(layout)))};
}

QSize WrappedLabel::extra() const
{
    int horizontal = 2 * margin();
    int vertical = horizontal;
    int indentation = indent();
    if (indentation < 0 && frameWidth() > 0) {
        // A negative indent asks for an automatic one, which applies only to a framed label: with
        // an 'x' 7 pixels wide and a margin of 2 it is 7 - 4 = 3. Text centred along an axis gets
        // no indent on that axis.
        indentation = fontMetrics().horizontalAdvance(QLatin1Char('x')) - margin() * 2;
    }
    if (indentation > 0) {
        if ((alignment() & Qt::AlignLeft) || (alignment() & Qt::AlignRight)) {
            horizontal += indentation;
        }
        if ((alignment() & Qt::AlignTop) || (alignment() & Qt::AlignBottom)) {
            vertical += indentation;
        }
    }
    const QMargins contents = contentsMargins();
    return {horizontal + contents.left() + contents.right(), vertical + contents.top() + contents.bottom()};
}

void WrappedLabel::forgetIfChanged() const
{
    // Compared at each question, because the setters inherited from QLabel and QWidget do not tell
    // this class of a change. The members are mutable so that the const size queries can do this.
    Shape shape = currentShape();
    if (shape == m_shape) {
        return;
    }
    m_shape = std::move(shape);
    m_answers.fill(Answer());
    m_nextAnswer = 0;
    m_hint.reset();
    m_minimumHint.reset();
}

int WrappedLabel::heightForWidth(int width) const
{
    forgetIfChanged();
    for (const Answer& answer : m_answers) {
        if (answer.width == width) {
            return answer.height;
        }
    }
    int height = 0;
    if (m_lineHeight > 0 && !wordWrap()) {
        height = sizeHint().height();
    } else if (m_lineHeight > 0) {
        const QSize around = extra();
        // The minimum width wins over a narrower question: asked for 100 with a minimum of 160 and
        // 12 pixels around the text, the text is wrapped at 148.
        const int textWidth = qMax(qMax(width, minimumWidth()) - around.width(), 0);
        height = qMax(textSize(textWidth).height() + around.height(), minimumHeight());
    } else {
        height = QLabel::heightForWidth(width);
    }
    // The slots are filled in turn, so a fifth different width replaces the oldest answer, even if
    // that one was just used.
    m_answers[m_nextAnswer] = {width, height};
    m_nextAnswer = (m_nextAnswer + 1) % m_answers.size();
    return height;
}

QSize WrappedLabel::sizeHint() const
{
    if (m_lineHeight <= 0) {
        return QLabel::sizeHint();
    }
    forgetIfChanged();
    if (!m_hint) {
        m_hint = lineHeightSizeHint();
    }
    return *m_hint;
}

QSize WrappedLabel::lineHeightSizeHint() const
{
    if (!wordWrap()) {
        // The lines as they are.
        return (textSize(0) + extra()).expandedTo(minimumSize());
    }
    // As a text document sizes itself for QLabel: 80 'x' wide, narrowed towards the text's proportions, then as wide
    // as its widest line.
    const int most = fontMetrics().horizontalAdvance(QLatin1Char('x')) * 80;
    QSize size = textSize(most);
    if (size.width() != 0) {
        // If 'x' is 7 pixels wide, most is 560. Text 72 high at that width gives the root of 5 *
        // 72 * 560 / 3, cut to 259. Should it then be 192 high, 3 * 259 is less than 5 * 192, so
        // the second try widens it to the root of 2 * 192 * 259, which is 315.
        int width = integerSqrt(5.0 * size.height() * size.width() / 3);
        size = textSize(qMin(width, most));
        if (width * 3 < 5 * size.height()) {
            width = integerSqrt(2.0 * size.height() * size.width());
            size = textSize(qMin(width, most));
        }
    }
    // textSize never reports less than the width it was given, so the slack beside the longest
    // line is removed by laying out once more at that line's own width.
    size = textSize(widestLine(size.width()));
    return (size + extra()).expandedTo(minimumSize());
}

QSize WrappedLabel::minimumSizeHint() const
{
    if (m_lineHeight <= 0) {
        return QLabel::minimumSizeHint();
    }
    if (!wordWrap()) {
        return sizeHint();
    }
    forgetIfChanged();
    if (!m_minimumHint) {
        // As QLabel: the widest word, and the height of the text unwrapped (or the hint's, when that is less).
        const QSize around = extra();
        const int width = (textSize(0) + around).expandedTo(minimumSize()).width();
        const int height = (textSize(QWIDGETSIZE_MAX) + around).expandedTo(minimumSize()).height();
        // sizeHint checks the shape again, but it was brought up to date above, so nothing worked
        // out here is thrown away.
        m_minimumHint = QSize(width, qMin(height, sizeHint().height()));
    }
    return *m_minimumHint;
}

void WrappedLabel::paintEvent(QPaintEvent* event)
{
    if (m_lineHeight <= 0) {
        QLabel::paintEvent(event);
        return;
    }
    QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QSize around = extra();
    const QMargins contents = contentsMargins();
    // Taking the margins back out of extra leaves just the indent, or 0 where the alignment has
    // none, so painting uses the same indent as the measuring. It is applied only on the side the
    // text is aligned to.
    const int indentX = around.width() - 2 * margin() - contents.left() - contents.right();
    const int indentY = around.height() - 2 * margin() - contents.top() - contents.bottom();
    if (alignment() & Qt::AlignLeft) {
        area.setLeft(area.left() + indentX);
    } else if (alignment() & Qt::AlignRight) {
        area.setRight(area.right() - indentX);
    }
    if (alignment() & Qt::AlignTop) {
        area.setTop(area.top() + indentY);
    } else if (alignment() & Qt::AlignBottom) {
        area.setBottom(area.bottom() - indentY);
    }
    QTextLayout layout;
    layOut(layout, area.width());
    const qreal textHeight = linesHeight(layout);
    qreal y = area.top();
    if (alignment() & Qt::AlignVCenter) {
        // Text 48 high in an area of 60 starts 6 pixels down. Text taller than the area starts at
        // its top, so the overflow is cut at the bottom and the first line stays visible.
        y += qMax((area.height() - textHeight) / 2, qreal(0));
    } else if (alignment() & Qt::AlignBottom) {
        y += qMax(area.height() - textHeight, qreal(0));
    }
    // Drawn as QLabel draws a document: from a whole pixel, clipped to the text's area.
    const QRect box = QRectF(area.left(), y, area.width(), area.height()).toAlignedRect();
    QPainter painter(this);
    // The clip is set after the move and is therefore given from (0, 0), in the same coordinates
    // as the layout.
    painter.translate(box.topLeft());
    painter.setClipRect(QRect(QPoint(0, 0), box.size()));
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, QPointF(0, 0));
}
