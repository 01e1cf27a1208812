/*
 * Seals a recovery phrase with a password into a new seed packet and sends that packet to standard
 * output, a file, the storage folders or a combination of them. The options are parsed first, then
 * the phrase is read, then the password; this order matters because both may be successive lines
 * of the same standard input. Doubts about the phrase's words are only reported and never stop the
 * sealing. Unusable input travels as CliInputError, and a cancelled derivation as
 * DerivationCancelled, up to the command's entry function, which turns them into exit statuses.
 */
#include "cli/cli_command.h"
#include "cli/cli_interrupt.h"
#include "cli/cli_io.h"
#include "crypto/bip39_validator.h"
#include "crypto/future_errors.h"
#include "crypto/seed_crypto.h"
#include "l10n/app_strings.h"
#include "l10n/bip39_messages.h"
#include "platform/secrets.h"
#include "services/seeds_storage.h"

#include <unistd.h>

namespace {

constexpr int kMinPasswordLength = 8; // the same rule as the encrypt screen's form

// The parsed command line. The optionals keep "not given" apart from a value: no outFile means the
// packet is not written to a named file, and an unset descriptor means the secret comes from
// standard input or the terminal.
struct EncryptOptions
{
    QString label;
    std::optional<QString> outFile;
    std::optional<int> phraseFd;
    std::optional<int> passwordFd;
    bool save = false;
};

// Throws CliInputError on bad usage, before any secret has been read.
EncryptOptions parseEncryptOptions(const QStringList& args)
{
    const CliArgs parsed = CliArgs::parse(args,
                                          {QStringLiteral("--label"), QStringLiteral("--out"),
                                           QStringLiteral("--phrase-fd"), QStringLiteral("--password-fd")},
                                          {QStringLiteral("--save")});
    if (!parsed.positional.isEmpty()) {
        throw CliInputError(AppStrings::t(QStringLiteral("cli_encrypt_no_file")));
    }
    EncryptOptions options;
    options.label = parsed.value(QStringLiteral("--label")).value_or(QString());
    options.save = parsed.hasFlag(QStringLiteral("--save"));
    options.outFile = parsed.value(QStringLiteral("--out"));
    // An empty name, as from --out "", is refused here rather than after the user has typed both
    // secrets and waited for the key derivation.
    if (options.outFile && options.outFile->isEmpty()) {
        throw CliInputError(AppStrings::t(QStringLiteral("cli_out_needs_file")));
    }
    if (const auto fd = parsed.value(QStringLiteral("--phrase-fd"))) {
        options.phraseFd = CliIo::parseFd(*fd, QStringLiteral("--phrase-fd"));
    }
    if (const auto fd = parsed.value(QStringLiteral("--password-fd"))) {
        options.passwordFd = CliIo::parseFd(*fd, QStringLiteral("--password-fd"));
    }
    return options;
}

// Each secret comes from its file descriptor when one is given, else from the next line of standard input when that
// is not a terminal, else from the terminal without echo.
QString readPhrase(const EncryptOptions& options)
{
    const QString what = AppStrings::t(QStringLiteral("cli_what_phrase"));
    QString phrase;
    if (options.phraseFd) {
        phrase = CliIo::readSecretFromFd(*options.phraseFd, what);
    } else if (!CliIo::stdinIsTerminal()) {
        phrase = CliIo::readSecretFromFd(STDIN_FILENO, what);
    } else {
        phrase = CliIo::readSecretFromTerminal(
            AppStrings::t(QStringLiteral("cli_prompt_phrase")), what,
            AppStrings::t(QStringLiteral("cli_hint_fd"), {{QStringLiteral("option"), QStringLiteral("--phrase-fd")}}));
    }
    // Blanks around the phrase are not sealed with it. Input made only of spaces becomes empty
    // here and is refused below.
    QString trimmed = phrase.trimmed();
    wipeString(phrase);
    if (trimmed.isEmpty()) {
        throw CliInputError(AppStrings::t(QStringLiteral("cli_phrase_empty")));
    }
    return trimmed;
}

// Uses the same order of sources as readPhrase, but the password is kept exactly as read, without
// trimming. Only the terminal branch asks twice, because a typing slip cannot be seen without
// echo; a password from a descriptor is taken as it stands.
QString readNewPassword(const EncryptOptions& options)
{
    const QString what = AppStrings::t(QStringLiteral("cli_what_password"));
    QString password;
    if (options.passwordFd) {
        password = CliIo::readSecretFromFd(*options.passwordFd, what);
    } else if (!CliIo::stdinIsTerminal()) {
        password = CliIo::readSecretFromFd(STDIN_FILENO, what);
    } else {
        const QString hint =
            AppStrings::t(QStringLiteral("cli_hint_fd"), {{QStringLiteral("option"), QStringLiteral("--password-fd")}});
        password = CliIo::readSecretFromTerminal(AppStrings::t(QStringLiteral("cli_prompt_password")), what, hint);
        QString again =
            CliIo::readSecretFromTerminal(AppStrings::t(QStringLiteral("cli_prompt_password_again")), what, hint);
        // The result is kept in a variable so that the second entry can be wiped before the
        // branch, whichever way it goes. On a mismatch the first entry is wiped here too, since
        // the caller has not received it yet and its own wipe guard does not exist.
        const bool same = again == password;
        wipeString(again);
        if (!same) {
            wipeString(password);
            throw CliInputError(AppStrings::t(QStringLiteral("cli_passwords_differ")));
        }
    }
    // Applies to all three sources. size() counts UTF-16 code units: 7 is refused, 8 is accepted,
    // and a character outside the basic plane counts as two.
    if (password.size() < kMinPasswordLength) {
        wipeString(password);
        throw CliInputError(AppStrings::t(QStringLiteral("cli_password_too_short"),
                                          {{QStringLiteral("n"), QString::number(kMinPasswordLength)}}));
    }
    return password;
}

// Puts a finished text into the translated warning frame and sends it to standard error, so
// standard output carries only the packet or its file name.
void warn(const QString& text)
{
    cliError(AppStrings::t(QStringLiteral("cli_warning"), {{QStringLiteral("text"), text}}));
}

// Warnings name no word of the list: only a word outside it that is near list words, with those words, so a typo
// can be mended ("yelow: did you mean yellow?"); other words outside the list are counted, not shown.
void warnAboutWords(const QString& phrase)
{
    // Stands before the try block because it needs no word list: a phrase of 13 words is still
    // reported when the lists cannot be loaded.
    const qsizetype count = Bip39Validator::wordsOf(phrase).size();
    if (!Bip39Validator::isValidWordCount(count)) {
        cliError(AppStrings::t(QStringLiteral("cli_warn_word_count"), {{QStringLiteral("n"), QString::number(count)}}));
    }
    try {
        // The list is worked out from the phrase itself, and the same list then serves the unknown
        // words, the suggestions and the checksum.
        const Bip39Detection detection = Bip39Validator::detectList(phrase);
        const Bip39WordSet& words = Bip39Validator::loadWords(detection.list);
        QStringList unknown = Bip39Validator::invalidWords(phrase, words);
        if (!unknown.isEmpty()) {
            // The count is taken before duplicates are removed: "yelow" typed twice counts as 2
            // here, but its suggestion below appears once.
            cliError(AppStrings::t(QStringLiteral("cli_warn_unknown_words"),
                                   {{QStringLiteral("n"), QString::number(unknown.size())},
                                    {QStringLiteral("list"), Bip39Messages::listName(detection.list)}}));
            unknown.removeDuplicates();
            for (const QString& word : std::as_const(unknown)) {
                const QString text = Bip39Messages::didYouMean(word, Bip39Validator::suggestionsFor(word, words));
                if (!text.isEmpty()) {
                    warn(text);
                }
            }
            // These are pieces of the phrase, so they are wiped too. The loop needs a non-const
            // reference to wipe the list's own strings and not copies.
            for (QString& word : unknown) {
                wipeString(word);
            }
        } else if (Bip39Validator::checksumMismatch(phrase, words)) {
            // Reached only when every word is in the list: a BIP39 checksum is computed from the
            // words' positions there, and an unknown word has none.
            warn(AppStrings::t(QStringLiteral("val_bip39_checksum")));
        }
        // Checked whatever the outcome above, so a mixed phrase can give this warning in addition
        // to the one about unknown words.
        if (detection.mixed()) {
            warn(Bip39Messages::mixedLists(detection));
        }
    } catch (const Bip39LoadError&) {
        // Without the lists there is nothing to warn about.
    }
}

// Takes both secrets by value so that they can be moved on into the encryption instead of being
// copied.
SeedPacket sealPhrase(QString phrase, QString password, const QString& label)
{
    // The number is fixed text, as no packet exists yet to ask for its iteration count (decrypt
    // does ask its packet). It has to change together with the count used by the encryption.
    CliIo::note(AppStrings::t(QStringLiteral("cli_deriving"), {{QStringLiteral("n"), QStringLiteral("600000")}}));
    return CliInterrupt::runInterruptible([&](const CancelToken& cancel) {
        return Quarvelo::encrypt(std::move(phrase), std::move(password), label, cancel);
    });
}

// The file gets the bare JSON text, while standard output gets a line break after it.
void emitPacket(const SeedPacket& packet, const EncryptOptions& options)
{
    if (options.outFile) {
        CliIo::writeFileAtomically(*options.outFile, packet.toJsonString().toUtf8());
        CliIo::note(AppStrings::t(QStringLiteral("cli_packet_written"), {{QStringLiteral("path"), *options.outFile}}));
    } else {
        cliOut(packet.toJsonString() + QLatin1Char('\n'));
    }
}

// Writes the packet into the storage folders like the encrypt screen does and prints its file name. When no folder
// could be written, the packet's line goes to standard output instead, so the sealed phrase is not lost.
int savePacket(const SeedPacket& packet)
{
    // Only a save into every folder answers kOk; both handlers end at the kRefused below.
    try {
        SeedsStorage::save(packet);
        cliOut(SeedsStorage::filename(packet) + QLatin1Char('\n'));
        return CliExit::kOk;
    } catch (const PartialStorageWriteException& e) {
        // Some folders did take the packet, so the file name is printed as on success, and the
        // error tells about the rest.
        cliOut(SeedsStorage::filename(packet) + QLatin1Char('\n'));
        cliError(AppStrings::t(QStringLiteral("encrypt_save_partial")) + QLatin1Char(' ') + e.text());
    } catch (const std::exception& e) {
        cliOut(packet.toJsonString() + QLatin1Char('\n'));
        cliError(AppStrings::t(QStringLiteral("encrypt_save_error")) + QLatin1Char(' ') + QString::fromUtf8(e.what()));
    }
    return CliExit::kRefused;
}

// Runs the steps in order and maps their failures to statuses. Nothing is written before the
// sealing has finished, so a cancelled derivation leaves no output behind.
int runEncrypt(const QStringList& args)
{
    try {
        const EncryptOptions options = parseEncryptOptions(args);
        if (options.save) {
            // As on the encrypt screen: no save before the user has chosen a folder (or given --dir).
            if (!SeedsStorage::hasExplicitDirs()) {
                cliError(AppStrings::t(QStringLiteral("cli_no_storage_chosen")));
                return CliExit::kRefused;
            }
        }
        // The phrase must be read before the password, because piped input holds them in that
        // order. Each one gets its wipe guard at once, so that the phrase is covered if
        // readNewPassword throws, for example on a password that is too short.
        QString phrase = readPhrase(options);
        ScopedStringWipe wipePhrase(phrase);
        QString password = readNewPassword(options);
        ScopedStringWipe wipePassword(password);
        warnAboutWords(phrase);
        // The exchange hands the strings over and leaves empty ones here, so the word check, which
        // needs the phrase, has to come before this.
        const SeedPacket packet =
            sealPhrase(std::exchange(phrase, QString()), std::exchange(password, QString()), options.label);
        // Without --save the packet is emitted, to the file or standard output. With --save alone
        // this is skipped; with --save and --out the file is written first, so it exists even if
        // the storage folders then fail.
        if (!options.save || options.outFile) {
            emitPacket(packet, options);
        }
        return options.save ? savePacket(packet) : CliExit::kOk;
    } catch (const CliInputError& e) {
        cliError(QString::fromUtf8(e.what()));
        return CliExit::kUsage;
    } catch (const DerivationCancelled&) {
        cliError(AppStrings::t(QStringLiteral("cli_interrupted_encrypt")));
        return CliInterrupt::kInterrupted;
    }
}

// The help text repeats the minimum password length, the iteration count and the exit statuses in
// words, so a change to any of them in the code needs one here as well.
const CliRegistrar kRegistrar(CliCommand{
    QStringLiteral("encrypt"), QStringLiteral("seal a recovery phrase with a password into a new seed packet"),
    QStringLiteral(
        "Usage: quarvel-cli encrypt [--label LABEL] [--out FILE] [--save] [--phrase-fd N] [--password-fd N]\n"
        "\n"
        "Seals a recovery phrase with a password (PBKDF2-HMAC-SHA512, 600 000 iterations; AES-256-GCM) and prints\n"
        "the new seed packet as one line of JSON.\n"
        "\n"
        "The phrase and the password are never taken from the command line. Each one is read from:\n"
        "  - the file descriptor given by --phrase-fd / --password-fd (one line), else\n"
        "  - the next line of standard input when standard input is not a terminal (line 1 the phrase, line 2 the\n"
        "    password), else\n"
        "  - the terminal, without echo; the password is asked twice and must match (nothing is sealed otherwise).\n"
        "The phrase is trimmed at both ends and must not be empty; the password needs at least 8 characters.\n"
        "Warnings on standard error tell when the word count is not a BIP39 one, when words are not in the phrase's\n"
        "BIP39 list (found from its words: English, French, Spanish, Italian, Japanese, Korean, Chinese), when the\n"
        "checksum does not match, and when the phrase mixes lists. A word outside the list that is near list words is\n"
        "named with them (\"yelow: did you mean yellow?\"); no other word is printed. The phrase is sealed anyway.\n"
        "\n"
        "Options:\n"
        "  --label LABEL    the packet's label, stored in plain text (default: empty)\n"
        "  --out FILE       write the packet's JSON text to FILE (replaced atomically, no final line break)\n"
        "                   instead of standard output\n"
        "  --save           store the packet in the storage folders (the chosen ones, or --dir DIR) and print its\n"
        "                   file name instead of the JSON text (printed anyway when no folder could be written)\n"
        "  --phrase-fd N    read the phrase from file descriptor N\n"
        "  --password-fd N  read the password from file descriptor N\n"
        "\n"
        "Exit status: 0 when the packet was written; 1 when --save stored it in no folder or not in every folder (or\n"
        "no folder is chosen);\n"
        "2 on bad usage, unusable input or an output file that cannot be written; 130 when Control+C (SIGINT)\n"
        "stopped the key derivation (nothing is written).\n"),
    runEncrypt});

} // namespace
