/*
 * The editor's text and cursor drive the completion row: a change in either runs recompute(),
 * which picks a word list, asks Bip39Validator for completions or, failing those, for replacements
 * of a finished word, and hands the result to setChips(). The chips are rebuilt only when what
 * they offer has changed. A chosen chip or Tab rewrites the whole text under m_applying, which
 * mutes the editor's handlers, so the change callback runs once with the final text. Words are
 * loaded on show, and until then the row stays empty. WordCountChip stands apart: it counts the
 * words of a phrase given to it and paints the result.
 */
#include "widgets/bip39_field.h"

#include "app_theme.h"
#include "l10n/app_strings.h"
#include "platform/secrets.h"
#include "widgets/appearance.h"
#include "widgets/control_kit.h"
#include "widgets/icons.h"
#include "widgets/paint_helpers.h"
#include "widgets/plain_paste_edit.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

using PaintHelpers::uiFont;
using PaintHelpers::withOpacity;

namespace {

constexpr int kTextSize = 14;
constexpr int kOutline = 2; // room around the editor for the error outline

// Draws a red rounded outline around its child while the field shows an error.
class OutlineFrame : public QWidget
{
public:
    explicit OutlineFrame(QWidget* parent) : QWidget(parent) {}
    // A plain flag with no setter: whoever changes it must also call update(), as setErrorText()
    // does, or the old outline stays on screen.
    bool error = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!error) {
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(AppTheme::error(), 1.5));
        // The inset of 0.75 is half the 1.5 pen width, so the whole stroke falls inside the widget
        // and is not clipped at its edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 13, 13);
    }
};

// One completion: a pill at least 44 x 44 with the word; focusable, so the row can be walked with the keyboard.
class CompletionChip : public KitButton
{
public:
    // A suggestion replaces a word outside the list: drawn in the warning colour.
    CompletionChip(const QString& word, bool suggestion, QWidget* parent)
        : KitButton(KitButton::Role::Button, parent), m_suggestion(suggestion)
    {
        setText(word);
        setAccessibleName(word);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setFont(uiFont(13, QFont::DemiBold));
        setMinimumSize(Bip39Field::kChipSize, Bip39Field::kChipSize);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        // The 28 pixels are the room beside the word, 14 on each side. A word 30 pixels wide gives
        // a chip of 58; one of 10 would give 38 and is raised to kChipSize, 44.
        const int w = fontMetrics().horizontalAdvance(text()) + 28;
        return {std::max(w, Bip39Field::kChipSize), Bip39Field::kChipSize};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        // The pill is drawn 5 pixels in from top and bottom, so a chip 44 high shows a pill of 34
        // while the whole 44 still takes clicks.
        const QRectF pill = QRectF(rect()).adjusted(1, 5, -1, -5);
        const bool hot = hasFocus() || underMouse() || isDown();
        const QColor tint = m_suggestion ? AppTheme::warning() : AppTheme::accent();
        p.setPen(QPen(hot ? tint : withOpacity(tint, 0.4), hasFocus() ? 2.0 : 1.0));
        p.setBrush(withOpacity(tint, isDown() ? 0.28 : (hot ? 0.2 : 0.12)));
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        p.setPen(AppTheme::textPrimary());
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
    void enterEvent(QEnterEvent* event) override
    {
        // The hover look comes from underMouse() at paint time, so entering and leaving must each
        // ask for a repaint.
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    bool m_suggestion = false;
};

} // namespace

Bip39Field::Bip39Field(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("caption"));
    column->addWidget(m_caption);
    // The frame's own margin of kOutline supplies the rest of the gap: 4 here plus 2 there puts
    // the editor 6 pixels under the caption.
    column->addSpacing(6 - kOutline);

    auto* frame = new OutlineFrame(this);
    m_frame = frame;
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(kOutline, kOutline, kOutline, kOutline);
    auto* editor = new PlainPasteEdit(frame);
    // No phrase is that long; a longer paste is some other text, refused before it is laid out and checked word by
    // word.
    editor->setPasteLimit(kMaxPasteChars);
    m_edit = editor;
    m_edit->setObjectName(QStringLiteral("phraseEditor"));
    // A phrase must not survive in an undo stack, nor be offered back by an input method.
    m_edit->setUndoRedoEnabled(false);
    m_edit->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase |
                                Qt::ImhPreferLowercase);
    // Tab never enters the phrase as a character. When handleEditorKey() does not take it for a
    // completion, it moves the focus on along the tab order that rebuildChips() sets.
    m_edit->setTabChangesFocus(true);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The filter sees key presses before the editor does, which is how Tab and Down can be taken
    // for the completion row.
    m_edit->installEventFilter(this);
    frameLayout->addWidget(m_edit);
    column->addWidget(frame);

    m_chipScroll = new QScrollArea(this);
    m_chipScroll->setObjectName(QStringLiteral("completionRow"));
    m_chipScroll->setFrameShape(QFrame::NoFrame);
    m_chipScroll->setWidgetResizable(true);
    m_chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_chipScroll->setFocusPolicy(Qt::NoFocus);
    m_chipRow = new QWidget(m_chipScroll);
    m_chipRow->setAutoFillBackground(false);
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    m_chipLayout->setSpacing(8);
    // The stretch stays the last item and keeps the chips to the left; rebuildChips() relies on it
    // when it inserts at count() - 1.
    m_chipLayout->addStretch(1);
    m_chipScroll->setWidget(m_chipRow);
    // Room for the horizontal scroll bar is reserved from the start, so the bar does not cut into
    // the chips when a long row makes it appear.
    m_chipScroll->setFixedHeight(kChipSize + 4 + m_chipScroll->horizontalScrollBar()->sizeHint().height());
    m_chipScroll->hide();
    column->addWidget(m_chipScroll);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("errorText"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setContentsMargins(14, 6, 14, 0);
    m_errorLabel->hide();
    column->addWidget(m_errorLabel);

    connect(m_edit, &QPlainTextEdit::textChanged, this, [this] {
        // The height is adjusted even while m_applying is set, because text put in by a chip or
        // removed by clear() changes the number of lines too.
        adjustHeight();
        if (m_applying) {
            return;
        }
        recompute();
        if (m_onChanged) {
            m_onChanged(m_edit->toPlainText());
        }
    });
    // The word at the cursor decides what is offered and what counts as finished, so a move
    // without an edit needs the same work as an edit, but not the change callback.
    connect(m_edit, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (!m_applying) {
            recompute();
            Q_EMIT finishedWordsChanged();
        }
    });
    // The completion row is part of the field: walking it does not finish the word it completes.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // The signal goes out only when the focus crosses the field's border. From the editor to a
        // chip both sides are true, so nothing is sent; from the editor to another field they
        // differ.
        if (holdsFocus(old) != holdsFocus(now)) {
            Q_EMIT finishedWordsChanged();
        }
    });

    // bindAppearance() runs applyAppearance() at once, and that uses the caption, the editor, the
    // frame and the error label, so this must come after they are created.
    bindAppearance(this, [this] { applyAppearance(); });
    adjustHeight();
}

Bip39Field::~Bip39Field()
{
    // Drop the phrase from the document before the widgets go, telling nobody: the owner may be going too.
    m_onChanged = nullptr;
    // Clearing the document emits textChanged; without this the handlers would rebuild chips and
    // emit finishedWordsChanged() from a field that is being destroyed.
    disconnect(m_edit, nullptr, this, nullptr);
    m_edit->document()->clear();
}

bool Bip39Field::holdsFocus(const QWidget* widget) const
{
    // isAncestorOf() covers the editor and the chips alike, however deep they sit. Null, which Qt
    // gives when no widget has the focus, counts as outside.
    return widget != nullptr && isAncestorOf(widget);
}

QString Bip39Field::finishedText() const
{
    QString text = m_edit->toPlainText();
    if (!holdsFocus(QApplication::focusWidget())) {
        return text;
    }
    // The guard starts only after the early return above, which hands text itself to the caller;
    // from here on text is just a local copy.
    const ScopedStringWipe wipe(text);
    return Bip39Validator::withoutWordBeingTyped(text, m_edit->textCursor().position());
}

void Bip39Field::setLabel(const QString& label)
{
    m_caption->setText(label);
    // An empty label hides the caption, so it takes no height in the column.
    m_caption->setVisible(!label.isEmpty());
    m_edit->setAccessibleName(label);
}

QString Bip39Field::label() const
{
    return m_caption->text();
}

void Bip39Field::setHint(const QString& hint)
{
    m_edit->setPlaceholderText(hint);
}

void Bip39Field::setValidator(Validator validator)
{
    m_validator = std::move(validator);
}

bool Bip39Field::validate()
{
    std::optional<QString> error;
    if (m_validator) {
        // Without a validator error stays nullopt, so the field counts as valid and an error shown
        // earlier is cleared.
        error = m_validator(m_edit->toPlainText());
    }
    setErrorText(error.value_or(QString()));
    // Validity depends on whether there is a value, not on its text: a validator that returns an
    // empty string gives false here with no error line and no outline.
    return !error.has_value();
}

QString Bip39Field::errorText() const
{
    return m_error;
}

void Bip39Field::clearError()
{
    setErrorText(QString());
}

void Bip39Field::setErrorText(const QString& text)
{
    m_error = text;
    m_errorLabel->setText(text);
    m_errorLabel->setVisible(!text.isEmpty());
    // The cast holds because the constructor makes m_frame an OutlineFrame and nothing replaces
    // it.
    static_cast<OutlineFrame*>(m_frame)->error = !text.isEmpty();
    m_frame->update();
}

void Bip39Field::setOnChanged(std::function<void(const QString&)> onChanged)
{
    m_onChanged = std::move(onChanged);
}

QString Bip39Field::text() const
{
    return m_edit->toPlainText();
}

void Bip39Field::setText(const QString& text)
{
    // m_applying is left off, so unlike clear() this goes through the textChanged handler: the
    // chips are recomputed and the change callback runs.
    m_edit->setPlainText(text);
    m_edit->moveCursor(QTextCursor::End);
}

void Bip39Field::clear()
{
    // Silent: the change callback is for edits, and the page calls this while it goes.
    m_applying = true;
    m_edit->document()->clear();
    m_applying = false;
    // The muted handlers did not recompute, so the chips of the removed text must be dropped here.
    // An error under the field stays until validate() or clearError().
    setCompletions({});
}

void Bip39Field::setWordSet(const Bip39WordSet* words)
{
    // Only the pointer is kept: the set must outlive its use here. Passing null turns list
    // detection back on, but the row stays empty until loadWords() runs at the next show.
    m_words = words;
    m_fixedWords = words != nullptr;
    recompute();
}

void Bip39Field::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    loadWords();
    // Wrapping depends on the width, which may have changed since the constructor measured the
    // lines.
    adjustHeight();
}

void Bip39Field::loadWords()
{
    // Later shows stop here, as does a set given through setWordSet(). After a failed load m_words
    // is still null, so the next show tries again.
    if (m_words != nullptr) {
        return;
    }
    try {
        // Read once per process from the program's resources (a few kilobytes), then shared.
        m_words = &Bip39Validator::loadWords();
    } catch (const Bip39LoadError&) {
        // No list, no completions; the screen shows no invalid-word warning either.
        return;
    }
    recompute();
}

// Returns the list to complete from and records its identity in m_list, which wordList() reports.
// recompute() calls it only once m_words is set, so the fallback at the end normally has a list to
// give.
const Bip39WordSet* Bip39Field::listFor(const QString& text, qsizetype cursor)
{
    if (m_fixedWords) {
        return m_words;
    }
    // The list follows the finished words; the one being typed does not choose it.
    QString finished = Bip39Validator::withoutWordBeingTyped(text, cursor);
    const ScopedStringWipe wipe(finished);
    try {
        if (!Bip39Validator::wordsOf(finished).isEmpty()) {
            m_list = Bip39Validator::detectList(finished).list;
            return &Bip39Validator::loadWords(m_list);
        }
        // No word yet: the first list, English first, that holds or completes the one being typed.
        // (The text then holds that word alone.)
        QString typed = Bip39Validator::normalizedWord(Bip39Validator::wordsOf(text).value(0));
        const ScopedStringWipe wipeTyped(typed);
        for (const Bip39List list : Bip39Validator::allLists()) {
            const Bip39WordSet& words = Bip39Validator::loadWords(list);
            // A word that is already whole in a list selects it even if that list has nothing
            // further to complete.
            if (words.contains(typed) || !Bip39Validator::completionsFor(text, cursor, words).isEmpty()) {
                m_list = list;
                return &words;
            }
        }
        m_list = Bip39List::English;
        return &Bip39Validator::loadWords(m_list);
    } catch (const Bip39LoadError&) {
        return m_words; // the English list read at start, or none
    }
}

// Works out the row from the current text and cursor. Completions come first; suggestions for a
// finished word are looked up only when there are none, so the two are never shown together. Each
// path ends in setChips(), directly or through setCompletions(), so no stale chip is left behind.
void Bip39Field::recompute()
{
    if (m_words == nullptr) {
        setCompletions({});
        return;
    }
    QString text = m_edit->toPlainText();
    const ScopedStringWipe wipe(text);
    const qsizetype cursor = m_edit->textCursor().position();
    const Bip39WordSet* words = listFor(text, cursor);
    if (words == nullptr) {
        setCompletions({});
        return;
    }
    const QStringList completions = Bip39Validator::completionsFor(text, cursor, *words);
    if (!completions.isEmpty()) {
        setCompletions(completions);
        return;
    }
    // Nothing to complete: perhaps a finished word to mend.
    if (const std::optional<Bip39Validator::Span> span = Bip39Validator::finishedWordAt(text, cursor)) {
        // end lies one past the last character: a span from 6 to 9 takes the three characters 6, 7
        // and 8.
        const QString word = text.mid(span->start, span->end - span->start);
        const QStringList near = Bip39Validator::suggestionsFor(word, *words);
        if (!near.isEmpty()) {
            setChips({}, near, word, *span);
            return;
        }
    }
    setCompletions({});
}

void Bip39Field::setCompletions(const QStringList& completions)
{
    setChips(completions, {}, {}, {});
}

void Bip39Field::setChips(const QStringList& completions, const QStringList& suggestions, const QString& suggestedFor,
                          Bip39Validator::Span span)
{
    // The span is stored before the comparison because the same word can move while its chips stay
    // the same. If six characters are added ahead of it, its start goes from 6 to 12; returning
    // first would leave applySuggestion() replacing the wrong characters.
    m_suggestedSpan = span;
    if (completions == m_completions && suggestions == m_suggestions && suggestedFor == m_suggestedFor) {
        return; // unchanged: no rebuild, no redraw
    }
    m_completions = completions;
    m_suggestions = suggestions;
    m_suggestedFor = suggestedFor;
    rebuildChips();
}

// Replaces the chips with new ones for the stored completions or suggestions, keeping the tab
// order and the focus inside the field.
void Bip39Field::rebuildChips()
{
    // This has to be read before the old chips are hidden, since hiding a widget takes the focus
    // from it.
    const bool chipHadFocus = std::any_of(m_chips.cbegin(), m_chips.cend(),
                                          [](const QPointer<QAbstractButton>& c) { return c && c->hasFocus(); });
    for (const QPointer<QAbstractButton>& chip : std::as_const(m_chips)) {
        if (chip) {
            chip->hide();
            // A chip's own click leads here through applyCompletion() or applySuggestion(), so the
            // chip may still be running its signal. deleteLater() keeps it alive until control is
            // back in the event loop.
            chip->deleteLater();
        }
    }
    m_chips.clear();
    QWidget* previous = m_edit;
    // With both lists empty this is true as well, but then the loop adds nothing and the row is
    // hidden below.
    const bool suggesting = m_completions.isEmpty();
    for (const QString& word : suggesting ? std::as_const(m_suggestions) : std::as_const(m_completions)) {
        auto* chip = new CompletionChip(word, suggesting, m_chipRow);
        chip->setObjectName((suggesting ? QStringLiteral("suggestion_") : QStringLiteral("completion_")) + word);
        if (suggesting) {
            // Heard as what it does: the word it replaces is not on the chip.
            chip->setAccessibleName(
                AppStrings::t(QStringLiteral("val_bip39_replace_with"),
                              {{QStringLiteral("word"), m_suggestedFor}, {QStringLiteral("suggestion"), word}}));
        }
        chip->installEventFilter(this);
        // The lambda holds its own copy of word, which stays valid when the lists the row was
        // built from are replaced during the call.
        connect(chip, &QAbstractButton::clicked, this, [this, word, suggesting] {
            if (suggesting) {
                applySuggestion(word);
            } else {
                applyCompletion(word);
            }
            m_edit->setFocus(Qt::OtherFocusReason);
        });
        m_chipLayout->insertWidget(m_chipLayout->count() - 1, chip);
        // Chains the editor, the first chip, the second and so on, so Tab and Shift+Tab walk the
        // row in its shown order.
        QWidget::setTabOrder(previous, chip);
        previous = chip;
        m_chips << chip;
    }
    m_chipScroll->setVisible(!m_chips.isEmpty());
    // A new row starts at its first chip, wherever the old one was scrolled to.
    m_chipScroll->horizontalScrollBar()->setValue(0);
    if (chipHadFocus) {
        m_edit->setFocus(Qt::OtherFocusReason);
    }
}

QList<QAbstractButton*> Bip39Field::completionChips() const
{
    QList<QAbstractButton*> chips;
    for (const QPointer<QAbstractButton>& chip : m_chips) {
        if (chip) {
            chips << chip.data();
        }
    }
    return chips;
}

// For "legal win" with the cursor at its end, "winner" gives "legal winner " with the space added.
// word may refer to an element of m_completions, as when Tab passes the first one, so it must be
// read before setCompletions({}) empties that list.
void Bip39Field::applyCompletion(const QString& word)
{
    const QString current = m_edit->toPlainText();
    const Bip39Validator::Applied applied =
        Bip39Validator::applyCompletion(current, m_edit->textCursor().position(), word);
    {
        // One text change, reported once below with the final cursor.
        m_applying = true;
        m_edit->setPlainText(applied.text);
        QTextCursor cursor = m_edit->textCursor();
        // The position is capped at the text's length, because QTextCursor refuses one beyond the
        // end and would stay where setPlainText() left it.
        cursor.setPosition(static_cast<int>(std::min<qsizetype>(applied.cursor, applied.text.size())));
        m_edit->setTextCursor(cursor);
        m_applying = false;
    }
    setCompletions({});
    if (m_onChanged) {
        m_onChanged(applied.text);
    }
}

void Bip39Field::applySuggestion(const QString& word)
{
    // No suggestion is on offer, so m_suggestedSpan marks no word and must not be used.
    if (m_suggestedFor.isEmpty()) {
        return;
    }
    const QString current = m_edit->toPlainText();
    // The span still fits the text: each edit or cursor move outside m_applying recomputes it, and
    // the muted changes are followed by setCompletions() or recompute().
    const Bip39Validator::Applied applied =
        Bip39Validator::replaceWord(current, m_edit->textCursor().position(), m_suggestedSpan, word);
    {
        m_applying = true;
        m_edit->setPlainText(applied.text);
        QTextCursor cursor = m_edit->textCursor();
        cursor.setPosition(static_cast<int>(std::min<qsizetype>(applied.cursor, applied.text.size())));
        m_edit->setTextCursor(cursor);
        m_applying = false;
    }
    // The mended word now counts towards the choice of list, so the row is worked out again rather
    // than just emptied as after a completion.
    recompute();
    if (m_onChanged) {
        m_onChanged(applied.text);
    }
}

bool Bip39Field::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == m_edit) {
            return handleEditorKey(key);
        }
        // A chip already taken out of the row but not yet deleted is no longer in m_chips, so its
        // keys go the ordinary way.
        if (auto* chip = qobject_cast<QAbstractButton*>(watched); chip != nullptr && m_chips.contains(chip)) {
            return handleChipKey(chip, key);
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool Bip39Field::handleEditorKey(QKeyEvent* event)
{
    // Keys with a modifier are left to the editor, so Shift+Down, for instance, still selects
    // text.
    if (m_chips.isEmpty() || event->modifiers() != Qt::NoModifier) {
        return false;
    }
    // Tab takes a completion; a suggestion is only taken on purpose (Tab moves on to it).
    if (event->key() == Qt::Key_Tab && !m_completions.isEmpty()) {
        applyCompletion(m_completions.first());
        return true;
    }
    if (event->key() == Qt::Key_Down && !m_chips.isEmpty()) {
        // Only from the last line: elsewhere Down moves the cursor as usual.
        const QTextCursor cursor = m_edit->textCursor();
        // The probe is a copy, so testing for a line below does not move the cursor the user sees.
        QTextCursor probe = cursor;
        if (!probe.movePosition(QTextCursor::Down)) {
            m_chips.first()->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return false;
}

bool Bip39Field::handleChipKey(QAbstractButton* chip, QKeyEvent* event)
{
    const int index = static_cast<int>(m_chips.indexOf(chip));
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // click() runs the whole choice at once and rebuilds m_chips, so index must not be used
        // after it. Space needs no case: it falls to the default and the button handles it itself.
        chip->click();
        return true;
    case Qt::Key_Left:
        if (index > 0) {
            m_chips.at(index - 1)->setFocus(Qt::TabFocusReason);
        }
        // The key is consumed at the end of the row too; otherwise the button's own arrow handling
        // could move the focus elsewhere.
        return true;
    case Qt::Key_Right:
        if (index + 1 < m_chips.size()) {
            m_chips.at(index + 1)->setFocus(Qt::TabFocusReason);
        }
        return true;
    case Qt::Key_Up:
    case Qt::Key_Escape:
        m_edit->setFocus(Qt::OtherFocusReason);
        return true;
    default:
        return false;
    }
}

void Bip39Field::adjustHeight()
{
    const QFontMetrics metrics(m_edit->font());
    const int lineHeight = metrics.lineSpacing();
    // Lines as laid out, wrapped lines included.
    int lines = 0;
    for (QTextBlock block = m_edit->document()->begin(); block.isValid(); block = block.next()) {
        // A block not laid out yet reports no lines and counts as one. Blocks of 1, 2 and 1 lines
        // add up to 4.
        lines += std::max(1, block.layout() != nullptr ? block.layout()->lineCount() : 1);
    }
    // Even an empty text keeps one line, and seven lines are cut to kMaxLines, five, after which
    // the editor scrolls.
    lines = std::clamp(lines, 1, kMaxLines);
    // The frame (border and padding) and the document's own margin, above and below.
    const QMargins margins = m_edit->contentsMargins();
    const int chrome =
        margins.top() + margins.bottom() + static_cast<int>(m_edit->document()->documentMargin() * 2) + 2;
    // With a line spacing of 17, three lines, margins of 1 and 1 and a document margin of 4,
    // chrome is 1 + 1 + 8 + 2 = 12 and the height 51 + 12 = 63.
    m_edit->setFixedHeight(lines * lineHeight + chrome);
}

void Bip39Field::applyAppearance()
{
    PaintHelpers::setLabelStyle(m_caption, uiFont(12, QFont::DemiBold, 0.5), AppTheme::textSecondary());
    m_edit->setFont(uiFont(kTextSize));
    PaintHelpers::setLabelStyle(m_errorLabel, uiFont(12), AppTheme::error());
    for (const QPointer<QAbstractButton>& chip : std::as_const(m_chips)) {
        if (chip) {
            // A repaint is enough for the colours, which a chip reads from AppTheme each time it
            // paints.
            chip->update();
        }
    }
    // Must follow setFont() above, because the height is computed from the editor's font.
    adjustHeight();
    m_frame->update();
}

// --- WordCountChip ------------------------------------------------------------------------------------------------

namespace {
constexpr int kCountIcon = 16;
}

WordCountChip::WordCountChip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("wordCountChip"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    bindAppearance(this, [this] { refresh(); });
}

void WordCountChip::setPhrase(const QString& phrase)
{
    // Only the number is kept; the phrase itself is not stored in this widget.
    const int count = static_cast<int>(Bip39Validator::wordsOf(phrase).size());
    if (count == m_count) {
        return;
    }
    m_count = count;
    refresh();
}

bool WordCountChip::isComplete() const
{
    // Other counts do not pass: with 15 words the line still lists the required counts.
    return m_count == 12 || m_count == 18 || m_count == 24;
}

QString WordCountChip::text() const
{
    const QString words = AppStrings::t(QStringLiteral("val_words"), {{QStringLiteral("n"), QString::number(m_count)}});
    return isComplete() ? words : words + QLatin1Char(' ') + AppStrings::t(QStringLiteral("val_words_required"));
}

void WordCountChip::refresh()
{
    // The font is set first because sizeHint() measures the text with it. updateGeometry() then
    // makes the layout ask for the new size, as the text's width changes with the count and the
    // language.
    setFont(uiFont(12, QFont::DemiBold));
    setAccessibleName(text());
    updateGeometry();
    update();
}

QSize WordCountChip::sizeHint() const
{
    // Icon, a gap of 6, the text and 2 spare pixels: a text 60 wide gives 16 + 6 + 60 + 2 = 84. A
    // font 15 high gives max(16, 15) + 4 = 20.
    return {kCountIcon + 6 + fontMetrics().horizontalAdvance(text()) + 2,
            std::max(kCountIcon, fontMetrics().height()) + 4};
}

QSize WordCountChip::minimumSizeHint() const
{
    // The width may shrink to the icon alone, so a long translation does not force the page wider;
    // paintEvent() then shortens the longer, incomplete text.
    return {kCountIcon, sizeHint().height()};
}

void WordCountChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF iconRect(0, (height() - kCountIcon) / 2.0, kCountIcon, kCountIcon);
    // The text starts after the icon and the same gap of 6 that sizeHint() counts; change both
    // together.
    const QRect textRect = rect().adjusted(kCountIcon + 6, 0, 0, 0);
    p.setFont(font());
    const QString words = AppStrings::t(QStringLiteral("val_words"), {{QStringLiteral("n"), QString::number(m_count)}});
    if (isComplete()) {
        Icons::paint(p, iconRect, Icons::Icon::CheckCircle, AppTheme::success());
        p.setPen(AppTheme::success());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, words);
        return;
    }
    Icons::paint(p, iconRect, Icons::Icon::Information, AppTheme::textMuted());
    p.setPen(AppTheme::textSecondary());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}
