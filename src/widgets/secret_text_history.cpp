#include "widgets/secret_text_history.h"

#include <QLineEdit>
#include <QSignalBlocker>

namespace SecretTextHistory {

namespace {

// The watcher lives as a child of its line edit, found again by this name.
constexpr char kWatcherName[] = "secretTextHistory";

class HistoryDropper : public QObject
{
public:
    explicit HistoryDropper(QLineEdit* edit) : QObject(edit), m_edit(edit)
    {
        setObjectName(QLatin1String(kWatcherName));
        connect(edit, &QLineEdit::textChanged, this, [this] { drop(); });
        drop();
    }

private:
    // setText() is the one documented way to clear a line edit's undo and redo history. The same text goes back in,
    // with the cursor and selection as they were; the signals of that reset are held back, as nothing changed.
    void drop()
    {
        if (m_dropping || (!m_edit->isUndoAvailable() && !m_edit->isRedoAvailable())) {
            return;
        }
        m_dropping = true;
        const int cursor = m_edit->cursorPosition();
        const int selectionStart = m_edit->selectionStart();
        const int selectionLength = m_edit->selectionLength();
        const bool modified = m_edit->isModified();
        {
            const QSignalBlocker blocker(m_edit);
            m_edit->setText(m_edit->text());
            if (selectionStart >= 0 && selectionLength > 0) {
                const bool cursorAtStart = cursor == selectionStart;
                m_edit->setSelection(cursorAtStart ? selectionStart + selectionLength : selectionStart,
                                     cursorAtStart ? -selectionLength : selectionLength);
            } else {
                m_edit->setCursorPosition(cursor);
            }
            m_edit->setModified(modified);
        }
        m_dropping = false;
    }

    QLineEdit* m_edit;
    bool m_dropping = false;
};

HistoryDropper* dropperOf(const QLineEdit* edit)
{
    return edit->findChild<HistoryDropper*>(QLatin1String(kWatcherName), Qt::FindDirectChildrenOnly);
}

} // namespace

void setKeepsNoHistory(QLineEdit* edit, bool noHistory)
{
    HistoryDropper* dropper = dropperOf(edit);
    if (noHistory && !dropper) {
        new HistoryDropper(edit);
    } else if (!noHistory && dropper) {
        delete dropper;
    }
}

bool keepsNoHistory(const QLineEdit* edit)
{
    return dropperOf(edit) != nullptr;
}

} // namespace SecretTextHistory
