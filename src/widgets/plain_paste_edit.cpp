#include "widgets/plain_paste_edit.h"

#include <QMimeData>

PlainPasteEdit::PlainPasteEdit(QWidget* parent) : QPlainTextEdit(parent) {}

void PlainPasteEdit::setPasteLimit(qsizetype maxChars, std::function<void()> onRefused)
{
    m_maxChars = maxChars;
    m_onRefused = std::move(onRefused);
}

bool PlainPasteEdit::canInsertFromMimeData(const QMimeData* source) const
{
    // The format list only: asking for the text here would spend an answer that the drop itself needs.
    return source != nullptr && source->hasText() && !isReadOnly();
}

void PlainPasteEdit::insertFromMimeData(const QMimeData* source)
{
    if (source == nullptr || isReadOnly()) {
        return;
    }
    const QString text = source->text();
    if (text.size() > m_maxChars) {
        if (m_onRefused) {
            m_onRefused();
        }
        return;
    }
    if (text.isEmpty()) {
        return;
    }
    QMimeData own;
    own.setText(text);
    QPlainTextEdit::insertFromMimeData(&own);
}
