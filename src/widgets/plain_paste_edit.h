#pragma once

#include <QPlainTextEdit>

#include <functional>

class QMimeData;

// A plain-text editor that takes pastes and drops from any source without trusting it. A clipboard's or a drag's
// data is a live link to the program that offered it: every question is a round trip, that program may answer once
// and be gone, and the data object may be replaced while a question waits. So the editor asks for the text one time,
// inserts it from a copy of its own, and never hands the source to the text machinery (which falls over on a source
// that lists no formats). A text longer than the editor's limit is refused whole, before it is laid out.
class PlainPasteEdit : public QPlainTextEdit
{
public:
    explicit PlainPasteEdit(QWidget* parent = nullptr);

    // Refuses pasted or dropped texts of more than maxChars characters, and calls onRefused for each refusal.
    void setPasteLimit(qsizetype maxChars, std::function<void()> onRefused = {});
    qsizetype pasteLimit() const { return m_maxChars; }

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    qsizetype m_maxChars = 64 * 1024;
    std::function<void()> m_onRefused;
};
