#pragma once

#include <QLabel>
#include <QMargins>

#include <array>

// A word-wrapped label that remembers the heights it has worked out for its text.
//
// While a page is laid out, its layouts ask each wrapped label for its height at a given width many times over (the
// home page asks some two hundred times before its first frame), and QLabel lays its text out afresh for every
// question: for rich text, a whole text document each time. This label keeps the last few answers, and forgets them
// as soon as anything its height depends on (text, format, font, margins) differs.
class WrappedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit WrappedLabel(QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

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
        bool operator==(const Shape& other) const = default;
    };
    Shape currentShape() const;

    struct Answer
    {
        int width = -1;
        int height = 0;
    };
    mutable Shape m_shape;
    mutable std::array<Answer, 4> m_answers;
    mutable size_t m_nextAnswer = 0;
};
