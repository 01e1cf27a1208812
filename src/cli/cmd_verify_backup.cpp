// quarvel-cli verify-backup: checks a paper backup (a scan, a photo, the PDF or the packet text) against the stored
// packets, without the password.

#include "cli/cli_command.h"
#include "cli/cli_storage_options.h"
#include "l10n/app_strings.h"
#include "services/paper_check.h"

namespace {

// Compares one backup file with the stored packets and turns the outcome into text and an exit
// status. The comparison itself lies in PaperCheck; what is decided here is which outcomes are
// answers and which are errors.
int runVerifyBackup(const QStringList& args)
{
    // The size is tested first because first() must not be called on an empty list. Anything with
    // a leading dash is refused, so a lone "-" does not stand for standard input as it does for
    // inspect.
    if (args.size() != 1 || args.first().startsWith(QLatin1Char('-'))) {
        cliError(AppStrings::t(QStringLiteral("cli_one_packet"),
                               {{QStringLiteral("name"), QStringLiteral("verify-backup")}}));
        return CliExit::kUsage;
    }
    const PaperCheck::Result result = PaperCheck::checkFile(args.first());
    // Made before the switch since every outcome prints it, and passed through cliPrintable once
    // for all the branches.
    const QString text = cliPrintable(PaperCheck::describe(result));
    // The outcomes fall into three groups: a match gives status 0, a packet that differs or is not
    // stored gives 1, and a file from which no single packet could be read gives 2.
    switch (result.outcome) {
    case PaperCheck::Outcome::Matches:
        cliOut(text + QLatin1Char('\n'));
        return CliExit::kOk;
    // These two are valid answers to the question asked, so their text goes to cliOut like a match
    // and only the exit status tells them apart.
    case PaperCheck::Outcome::Differs:
    case PaperCheck::Outcome::NotStored:
        cliOut(text + QLatin1Char('\n'));
        return CliExit::kRefused;
    // Listed by name instead of under a default label, so that a compiler can warn when a new
    // outcome is not handled. All of them leave the switch for the error path below.
    case PaperCheck::Outcome::NoQr:
    case PaperCheck::Outcome::SeveralQr:
    case PaperCheck::Outcome::NotAPacket:
    case PaperCheck::Outcome::Unreadable:
        break;
    }
    cliError(text);
    return CliExit::kUsage;
}

// The exit statuses described in this help text mirror the three groups in runVerifyBackup, so the
// two have to be changed together.
const CliRegistrar kRegistrar(CliCommand{
    QStringLiteral("verify-backup"),
    QStringLiteral("check a paper backup against the stored seeds, without the password"),
    QStringLiteral(
        "Usage: quarvel-cli verify-backup FILE\n"
        "\n"
        "Reads a paper backup and says whether it matches a stored seed byte for byte, and which one. FILE is:\n"
        "  - a scan or a photo of the sheet (PNG, JPEG or any image format Qt reads): its QR code is decoded as the\n"
        "    image comes, turned, scaled or on a grey background;\n"
        "  - the PDF sheet itself (its first page is rendered and its QR code decoded);\n"
        "  - a text file holding the packet (its JSON line, or the text printed on the sheet, line breaks allowed).\n"
        "Nothing is decrypted, no password is asked and nothing is written. The stored copies compared are those of\n"
        "every scanned storage folder (the chosen ones, or the --dir folders, and the usual others).\n"
        "A sheet that matches holds exactly the bytes of the stored copy: `quarvel-cli decrypt ID` then test-opens it\n"
        "with its password, under the same guard as every attempt.\n"
        "\n"
        "Exit status: 0 when the sheet matches a stored copy byte for byte; 1 when it holds a seed that is not\n"
        "stored here or differs from every stored copy; 2 when FILE cannot be read, holds no QR code or several,\n"
        "or holds something that is not a seed packet (the reason is printed on standard error).\n"
        "\nGlobal option: --dir DIR (repeatable) uses DIR as the storage folder(s) for this command instead of the\n"
        "chosen ones.\n"),
    runVerifyBackup});

} // namespace
