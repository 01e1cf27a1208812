#include "widgets/wrapped_label.h"

WrappedLabel::WrappedLabel(QWidget* parent) : QLabel(parent)
{
    setWordWrap(true);
}

WrappedLabel::Shape WrappedLabel::currentShape() const
{
    return {text(), font(), contentsMargins(), margin(), indent(), textFormat(), alignment(), wordWrap()};
}

int WrappedLabel::heightForWidth(int width) const
{
    Shape shape = currentShape();
    if (!(shape == m_shape)) {
        m_shape = std::move(shape);
        m_answers.fill(Answer());
        m_nextAnswer = 0;
    }
    for (const Answer& answer : m_answers) {
        if (answer.width == width) {
            return answer.height;
        }
    }
    const int height = QLabel::heightForWidth(width);
    m_answers[m_nextAnswer] = {width, height};
    m_nextAnswer = (m_nextAnswer + 1) % m_answers.size();
    return height;
}
