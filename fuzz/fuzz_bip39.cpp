// BIP39 word checks and the phrase field's completion rules on arbitrary text and cursor positions.
//
// Input: the first two bytes give the cursor position (little-endian, minus 1024, so negative and past-the-end
// cursors are reached too); the rest is the phrase as lossy UTF-8.
//
// Properties:
// - words are compared in the lists' form (NFKD, lower case);
// - invalidWords returns words that are not list words, never more than the phrase holds, and together with the
//   list words of the phrase they account for every word;
// - completions: at most six, sorted, list words that begin with the typed word and are not the typed word;
// - applying a completion puts the word and one space before the cursor, keeps the head, and the field then offers
//   no completion at the new cursor;
// - a checksum mismatch is only reported for a phrase of an allowed length made of list words.

#include "fuzz_support.h"

#include "crypto/bip39_validator.h"

#include <algorithm>

namespace {

const Bip39WordSet* g_words = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::ensureApplication();
    g_words = &Bip39Validator::loadWords();
    FUZZ_CHECK(g_words->size() == 2048);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const qsizetype cursor = static_cast<qsizetype>(data[0] | (data[1] << 8)) - 1024;
    const QString text = FuzzSupport::textOf(data + 2, size - 2);
    const Bip39WordSet& words = *g_words;

    const QStringList invalid = Bip39Validator::invalidWords(text, words);
    // Words are compared in the lists' form (NFKD, lower case).
    QStringList all = Bip39Validator::wordsOf(text);
    for (QString& word : all) {
        word = Bip39Validator::normalizedWord(word);
    }
    FUZZ_CHECK(invalid.size() <= all.size());
    qsizetype listWords = 0;
    for (const QString& word : all) {
        listWords += words.contains(word) ? 1 : 0;
    }
    FUZZ_CHECK(listWords + invalid.size() == all.size());
    for (const QString& word : invalid) {
        FUZZ_CHECK(!word.isEmpty() && !words.contains(Bip39Validator::normalizedWord(word)));
    }
    FUZZ_CHECK(Bip39Validator::invalidWords(text) == invalid);

    if (Bip39Validator::checksumMismatch(text, words)) {
        FUZZ_CHECK(Bip39Validator::isValidWordCount(Bip39Validator::wordsOf(text).size()) && invalid.isEmpty());
        FUZZ_CHECK(!Bip39Validator::hasValidChecksum(text, words));
    }

    const QStringList completions = Bip39Validator::completionsFor(text, cursor, words);
    FUZZ_CHECK(completions.size() <= Bip39Validator::kMaxCompletions);
    FUZZ_CHECK(std::is_sorted(completions.begin(), completions.end()));
    if (completions.isEmpty()) {
        return 0;
    }
    FUZZ_CHECK(cursor >= 0);
    // The typed word: after the last white space before the cursor, lower-cased and trimmed.
    const QString before = text.left(std::min<qsizetype>(cursor, text.size()));
    qsizetype start = before.size();
    while (start > 0 && !before.at(start - 1).isSpace()) {
        --start;
    }
    const QString typed = Bip39Validator::normalizedWord(before.mid(start).trimmed());
    FUZZ_CHECK(typed.size() >= 2 && !words.contains(typed));
    for (const QString& completion : completions) {
        const QString listForm = Bip39Validator::normalizedWord(completion);
        FUZZ_CHECK(words.contains(listForm) && listForm.startsWith(typed) && listForm != typed);
    }

    const QString& chosen = completions.first();
    const Bip39Validator::Applied applied = Bip39Validator::applyCompletion(text, cursor, chosen);
    FUZZ_CHECK(applied.cursor >= chosen.size() + 1 && applied.cursor <= applied.text.size());
    FUZZ_CHECK(QStringView(applied.text).left(applied.cursor).endsWith(chosen + QLatin1Char(' ')));
    FUZZ_CHECK(Bip39Validator::completionsFor(applied.text, applied.cursor, words).isEmpty());
    return 0;
}
