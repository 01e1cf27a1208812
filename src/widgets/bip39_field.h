#pragma once

#include "crypto/bip39_validator.h"

#include <QAbstractButton>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QScrollArea;

// The recovery-phrase input: a caption, a multi-line field (one line at first, growing with its text to five) and,
// under it, a scrolling row of up to six completions of the word being typed. A chosen completion replaces that
// word and adds one space. The field keeps no undo history and asks input methods for no prediction or learning.
//
// A finished word outside the list (the one the cursor is at, or the one just before it) gets, in the same row, the
// nearest list words instead ("did you mean"); a chosen one replaces it. The list is the phrase's own, found from its
// finished words (see Bip39Validator::detectList); before any word is known, the first list that completes the word.
//
// Keyboard: Tab takes the first completion when there is one (otherwise it moves the focus on, into the suggestions
// when there are some); Down moves into the row, where Left/Right move, Space/Enter choose and Up/Escape go back to
// the text.
class Bip39Field : public QWidget
{
    Q_OBJECT
public:
    using Validator = std::function<std::optional<QString>(const QString&)>;

    static constexpr int kMaxLines = 5;
    static constexpr int kChipSize = 44;
    // Pasted or dropped texts longer than this are refused.
    static constexpr int kMaxPasteChars = 4096;

    explicit Bip39Field(QWidget* parent = nullptr);
    ~Bip39Field() override;

    void setLabel(const QString& label);
    QString label() const;
    void setHint(const QString& hint);

    void setValidator(Validator validator);
    // Runs the validator and shows or clears the error under the field. True when valid.
    bool validate();
    QString errorText() const;
    void clearError();

    // Called with the whole new text after every edit (typing, pasting, a chosen completion).
    void setOnChanged(std::function<void(const QString&)> onChanged);

    QPlainTextEdit* editor() const { return m_edit; }
    QString text() const;
    // The text whose words are finished: while the focus is in the field, the word that ends at the cursor is still
    // being typed and is blanked out (see Bip39Validator::withoutWordBeingTyped). A secret: the caller wipes it.
    QString finishedText() const;
    void setText(const QString& text);
    // Empties the field without calling the change callback (the phrase is a secret: nothing is kept for undo).
    void clear();

    // The completions offered now, in their shown order.
    QStringList completions() const { return m_completions; }
    // The list words offered now for a finished word outside the list, and that word (empty when none).
    QStringList suggestions() const { return m_suggestions; }
    QString suggestedFor() const { return m_suggestedFor; }
    // The list the completions and suggestions come from now.
    Bip39List wordList() const { return m_list; }
    // The completion buttons, in their shown order.
    QList<QAbstractButton*> completionChips() const;
    // Puts word in place of the word being typed, as a click on its chip does.
    void applyCompletion(const QString& word);
    // Puts word in place of the finished word the suggestions are for, as a click on its chip does.
    void applySuggestion(const QString& word);

    // Uses this word set instead of the phrase's packaged list (tests); an empty set offers no completions.
    void setWordSet(const Bip39WordSet* words);
    bool wordsLoaded() const { return m_words != nullptr; }

Q_SIGNALS:
    // What finishedText() holds may have changed without an edit: the cursor moved, or the focus entered or left.
    void finishedWordsChanged();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadWords();
    void recompute();
    void setCompletions(const QStringList& completions);
    void setChips(const QStringList& completions, const QStringList& suggestions, const QString& suggestedFor,
                  Bip39Validator::Span span);
    const Bip39WordSet* listFor(const QString& text, qsizetype cursor);
    void rebuildChips();
    void adjustHeight();
    void applyAppearance();
    void setErrorText(const QString& text);
    bool holdsFocus(const QWidget* widget) const;
    bool handleEditorKey(QKeyEvent* event);
    bool handleChipKey(QAbstractButton* chip, QKeyEvent* event);

    const Bip39WordSet* m_words = nullptr;
    bool m_fixedWords = false;
    Bip39List m_list = Bip39List::English;
    QStringList m_completions;
    QStringList m_suggestions;
    QString m_suggestedFor;
    Bip39Validator::Span m_suggestedSpan;
    Validator m_validator;
    std::function<void(const QString&)> m_onChanged;
    QString m_error;
    bool m_applying = false;

    QLabel* m_caption = nullptr;
    QWidget* m_frame = nullptr;
    QPlainTextEdit* m_edit = nullptr;
    QScrollArea* m_chipScroll = nullptr;
    QWidget* m_chipRow = nullptr;
    QHBoxLayout* m_chipLayout = nullptr;
    QList<QPointer<QAbstractButton>> m_chips;
    QLabel* m_errorLabel = nullptr;
};

// The word-count line under the phrase: a check mark and "{n} word(s)" in the success colour for 12, 18 or 24
// words; otherwise an information mark and the count followed by the required counts, in the muted colours.
class WordCountChip : public QWidget
{
    Q_OBJECT
public:
    explicit WordCountChip(QWidget* parent = nullptr);

    void setPhrase(const QString& phrase);
    int count() const { return m_count; }
    bool isComplete() const;
    // The text shown, in the current language.
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    int m_count = 0;
};
