#pragma once

#include <QLabel>
#include <QMargins>

#include <array>
#include <optional>

class QTextLayout;

// A word-wrapped label that remembers the heights it has worked out for its text, and that can space the lines of
// plain text as rich text with a fixed line height would, without a text document.
//
// While a page is laid out, its layouts ask each wrapped label for its height at a given width many times over (the
// home page asks some two hundred times before its first frame), and QLabel lays its text out afresh for every
// question: for rich text, a whole text document each time. This label keeps the last few answers (and, with a line
// height, its size hints), and forgets them as soon as anything they depend on (text, format, font, margins, line
// height, minimum size) differs.
class WrappedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit WrappedLabel(QWidget* parent = nullptr);

    // Lines of the plain text lineHeight pixels apart, each baseline four fifths of the way down its line: the look,
    // the size hints and the heights of the same text as rich text in a "line-height:<n>px" block, without the text
    // document behind it (its parsing and layout were the dearest part of a page's first frame). 0, the default,
    // leaves text to QLabel. Any other value makes the label's text plain.
    void setLineHeight(int lineHeight);
    int lineHeight() const { return m_lineHeight; }

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What a wrapped label's height depends on, besides the width asked about.
    struct Shape
    {
        QString text;
        QFont font;
        QMargins contents;
        int margin = 0;
        int indent = 0;
        Qt::TextFormat format = Qt::AutoText;
        Qt::Alignment alignment;
        bool wrap = true;
        int lineHeight = 0;
        QSize minimum; // QLabel's answers never go below it
        bool operator==(const Shape& other) const = default;
    };
    Shape currentShape() const;
    // Forgets the remembered answers when the shape has changed since they were made.
    void forgetIfChanged() const;
    QSize lineHeightSizeHint() const;

    // The text, wrapped at textWidth (negative: at its paragraphs only), with its lines placed lineHeight apart.
    void layOut(QTextLayout& layout, qreal textWidth) const;
    // The width of the widest line of the text wrapped at textWidth.
    qreal widestLine(qreal textWidth) const;
    // The laid-out text's size, as a text document gives it: textWidth or the widest line if wider (rounded up), and
    // the lines' height.
    QSize textSize(qreal textWidth) const;
    // What the margins and the indent add to the text's size.
    QSize extra() const;

    struct Answer
    {
        int width = -1;
        int height = 0;
    };
    mutable Shape m_shape;
    mutable std::array<Answer, 4> m_answers;
    mutable size_t m_nextAnswer = 0;
    mutable std::optional<QSize> m_hint;        // with a line height only
    mutable std::optional<QSize> m_minimumHint; // with a line height only
    int m_lineHeight = 0;
};
