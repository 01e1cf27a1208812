/*
 * Checks the table of interface texts and the choice of language that selects among them. Some
 * tests read the rows directly for shape and agreement between French, English and Spanish; others
 * go through AppStrings::t or AppStrings::resolve to pin the substitution and fallback rules. The
 * last group drives changeLocale and initLocale, where three places must agree: the stored
 * preference, the language lookups use, and the value the notifier hands to listeners. Those three
 * are process-wide, so init() puts them back to a known start before a test runs.
 */
#include "l10n/app_strings.h"
#include "platform/preferences.h"
#include "services/locale_notifier.h"
#include "test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>

namespace {

// The preference that changeLocale writes and initLocale reads. The tests use it to look at the
// stored value directly, or to plant one, without going through either function.
const QString kLocaleKey = QStringLiteral("app_locale");

// Gives the texts in the order French, English, Spanish. Callers rely on that order: the table
// check takes index 1 as the English reference.
QStringList textsOf(const AppStringRow& row)
{
    // fromUtf8 turns a null pointer into an empty string, so a missing language can't be told from
    // an empty one here. Check the pointers first where that matters.
    return {QString::fromUtf8(row.fr), QString::fromUtf8(row.en), QString::fromUtf8(row.es)};
}

// Returns the distinct placeholders, braces included. Being a set, it drops repeats and order:
// "{n} of {n}" gives just "{n}", so translations may place or repeat a placeholder as their
// grammar needs.
QSet<QString> placeholdersIn(const QString& text)
{
    // Wants nothing but lower-case letters between the braces, so the JSON sample
    // {"Version":2,...} counts as having no placeholder.
    static const QRegularExpression placeholder(QStringLiteral("\\{[a-z]+\\}"));
    QSet<QString> out;
    for (const QRegularExpressionMatch& m : placeholder.globalMatch(text)) {
        out.insert(m.captured());
    }
    return out;
}

// Puts a plain file where the preferences folder should be, so every write fails (for root too), and puts the
// folder back when it goes out of scope.
class BlockedPreferencesFolder
{
public:
    // m_aside is built from m_dir, which works because members are initialised in the order they
    // are declared, with m_dir first.
    BlockedPreferencesFolder() : m_dir(QFileInfo(Paths::preferencesFile()).absolutePath()), m_aside(m_dir + ".aside")
    {
        // The folder may not exist yet, if nothing has been stored. m_moved records whether there
        // is something to put back later.
        m_moved = QFileInfo::exists(m_dir) && QDir().rename(m_dir, m_aside);
        QFile blocker(m_dir);
        // Opening for writing creates the empty file, and it stays on disk after blocker closes at
        // the end of the constructor. If the rename failed, the folder is still in the way, the
        // open fails and m_blocked stays false.
        m_blocked = blocker.open(QIODevice::WriteOnly);
    }
    ~BlockedPreferencesFolder()
    {
        // The blocking file has to go first, since the rename back doesn't replace an existing
        // entry of that name.
        QFile::remove(m_dir);
        if (m_moved) {
            QDir().rename(m_aside, m_dir);
        }
    }
    // Looks at the disk again as well as at the flag, so a test can be sure the path holds a file,
    // not a folder, before it expects a write to fail.
    bool isBlocked() const { return m_blocked && QFileInfo(m_dir).isFile(); }

private:
    // Keep m_dir before m_aside: the constructor derives the second from the first.
    QString m_dir;
    QString m_aside;
    bool m_moved = false;
    bool m_blocked = false;
};

} // namespace

// Qt Test runs the private slots as tests, apart from init(), which it calls before each test and
// each data row, and the slots ending in _data, which fill the table for the test of the same
// name. A new test therefore needs no registration beyond its declaration here.
class TestAppStrings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();

    // The table
    void everyRowIsCompleteAndConsistent();
    void requiredKeysExist();
    void exactTexts_data();
    void exactTexts();
    void installStepNamesTheWebAddress();

    // Lookup
    void missingKeyIsReturnedUnchanged();
    void paramsAreAppliedInOrder_data();
    void paramsAreAppliedInOrder();
    void missingLanguageFallsBackToFrenchThenKey();
    void lookupFollowsCurrentLocale();

    // Current language, stored choice and signal
    void setLocaleAcceptsOnlySupportedCodes();
    void changeLocaleStoresSwitchesAndSignals();
    void changeLocaleIgnoresUnsupportedCodes_data();
    void changeLocaleIgnoresUnsupportedCodes();
    void initLocaleRestoresStoredChoice();
    void failedWriteChangesNothing();
};

// Brings the stored choice, the lookup language and the notifier back to the first-start state.
// Leaving one out would let a language set by an earlier test leak into the next, for instance
// into the tests that expect French without setting it.
void TestAppStrings::init()
{
    Preferences().remove(kLocaleKey);
    AppStrings::setLocale(QStringLiteral("fr"));
    localeNotifier().setValue(QStringLiteral("fr"));
}

void TestAppStrings::everyRowIsCompleteAndConsistent()
{
    const QStringList keys = AppStrings::keys();
    // A lower bound, not an exact count, so the table can grow without a change here.
    // requiredKeysExist() names the 227 keys that must stay.
    QVERIFY(keys.size() >= 227);
    // A set drops duplicates, so equal sizes mean that no key is listed twice.
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());

    // Words of lower-case letters and digits joined by single underscores: "val_min8" passes,
    // while "_val", "val_" and "val__min" do not.
    static const QRegularExpression keyShape(QStringLiteral("^[a-z0-9]+(_[a-z0-9]+)*$"));
    // Matches a lower-case letter of any script, so accented ones such as é count too, which a
    // plain a-z range would miss.
    static const QRegularExpression lowerCase(QStringLiteral("\\p{Ll}"));
    for (const QString& key : keys) {
        QVERIFY2(keyShape.match(key).hasMatch(), qPrintable(key));
        const AppStringRow* row = AppStrings::find(key);
        QVERIFY2(row != nullptr, qPrintable(key));
        // Must come before textsOf(), which would turn a missing language into an empty string.
        QVERIFY2(row->fr && row->en && row->es, qPrintable(key));
        const QStringList texts = textsOf(*row);
        // English is the reference that the three texts, itself included, are compared with below.
        const QString& en = texts[1];
        for (const QString& text : texts) {
            QVERIFY2(!text.isEmpty(), qPrintable(key));
            // A placeholder missing or misspelt in one language would leave its value out of the
            // sentence, or show the raw braces to the user.
            QVERIFY2(placeholdersIn(text) == placeholdersIn(en), qPrintable(key + ": " + text));
            // Counts line breaks, so a text laid out on two lines in English takes two lines in
            // the other languages as well.
            QVERIFY2(text.count(QLatin1Char('\n')) == en.count(QLatin1Char('\n')), qPrintable(key + ": " + text));
            // An all-capitals heading stays all capitals in every language.
            if (!en.contains(lowerCase)) {
                // An English text with a placeholder such as {n} contains a lower-case letter, so
                // it never reaches this check, even if the rest of it is in capitals.
                QVERIFY2(!text.contains(lowerCase), qPrintable(key + ": " + text));
            }
        }
    }
}

void TestAppStrings::requiredKeysExist()
{
    // The keys are separated by any white space, so the lines can be wrapped freely. When a key is
    // added or removed, the count checked below has to change with it.
    const QString requiredKeys = QStringLiteral(R"(
        nav_home nav_seeds nav_settings nav_storage nav_navigation nav_actions home_hero_title home_hero_subtitle
        home_stat_slots home_stat_bits home_action_encrypt home_action_encrypt_sub home_action_decrypt
        home_action_decrypt_sub home_section_security home_feat_aes_sub home_feat_pbkdf2_sub home_feat_bf_title
        home_feat_bf_sub home_feat_offline_title home_feat_offline_sub encrypt_save_error encrypt_save_partial
        seeds_delete_error encrypt_title encrypt_step_seed encrypt_step_password encrypt_step_done
        encrypt_section1_title encrypt_section1_sub encrypt_label_seed encrypt_hint_seed encrypt_label_label
        encrypt_hint_label encrypt_default_label encrypt_section2_title encrypt_section2_sub encrypt_label_pass
        encrypt_label_confirm encrypt_btn encrypt_loading encrypt_warning encrypt_security_title encrypt_tips_title
        encrypt_tip_bip39 encrypt_tip_password encrypt_tip_seed encrypt_no_dirs_title encrypt_no_dirs_msg val_required
        val_min8 val_pass_mismatch val_word_count val_words val_words_required seeds_title seeds_new seeds_search
        seeds_empty_title seeds_empty_sub seeds_noresult seeds_noresult_sub seeds_encrypt_btn seeds_untitled
        detail_qr_label detail_qr_compat detail_copy_json detail_decrypt_btn detail_tech detail_algo detail_kdf
        detail_created detail_id detail_success detail_success_sub detail_json_copied detail_delete_title
        detail_delete_msg detail_cancel detail_delete_btn detail_location detail_locations decrypt_title
        decrypt_label_pass decrypt_btn decrypt_attempts decrypt_success decrypt_seed_label decrypt_copy decrypt_close
        decrypt_timer_warn decrypt_locked_title decrypt_locked_msg decrypt_err_wrong decrypt_err_locked
        decrypt_untitled decrypt_paste_title decrypt_paste_sub decrypt_paste_label decrypt_paste_hint decrypt_paste_btn
        decrypt_paste_action decrypt_parse_error decrypt_or_seeds settings_title settings_sec_security
        settings_sec_language settings_sec_theme settings_sec_about settings_lang_label settings_theme_label
        settings_pro_label settings_pro_desc settings_cancel settings_bf_title settings_bf_sub settings_active
        settings_encrypt_title settings_encrypt_sub settings_version settings_version_sub settings_compat
        settings_compat_sub settings_offline settings_offline_sub settings_footer storage_title storage_export_title
        storage_export_sub storage_import_title storage_import_sub storage_export_json storage_export_qvv2
        storage_import_file storage_internal storage_sdcard storage_downloads storage_drive storage_drop_here
        storage_locations_title storage_locations_sub storage_add_folder storage_add_folder_title
        storage_refresh_tooltip storage_refresh_new storage_refresh_none storage_select_media storage_no_media
        storage_exported_ok storage_imported_ok storage_import_error storage_export_error storage_free storage_no_seeds
        storage_duplicate storage_open_folder storage_path_copied storage_seeds_found export_html_btn export_pdf_btn
        export_error export_saved_n export_no_dirs_error export_section export_no_label export_date_prefix
        export_algorithm export_iterations export_scan_hint export_pw_warn export_howto export_step_app export_step_pwd
        export_field_hint export_field_place export_footer settings_bf_reset settings_bf_reset_title
        settings_bf_reset_msg settings_bf_reset_ok settings_bf_reset_btn detail_delete_understand export_warn_title
        export_warn_msg export_warn_continue export_warn_cancel pwd_strength_very_weak pwd_strength_weak
        pwd_strength_medium pwd_strength_strong pwd_strength_very_strong decrypt_copied_auto_clear decrypt_locked_hint
        val_bip39_invalid onboard_title_1 onboard_sub_1 onboard_title_2 onboard_sub_2 onboard_title_3 onboard_sub_3
        onboard_title_4 onboard_sub_4 onboard_title_5 onboard_sub_5 onboard_desktop_subtitle onboard_start lock_title
        settings_autolock_title settings_autolock_sub settings_autolock_timeout lock_pin_wrong lock_pin_remaining
        lock_pin_locked settings_pin_title settings_pin_set settings_pin_unset settings_pin_choose settings_pin_confirm
        settings_pin_mismatch lock_setup_choose_pin lock_setup_confirm_pin lock_setup_mismatch offline online delete
        error understood
    )");
    // The literal starts and ends with white space, which would give an empty entry at both ends
    // if empty parts were kept.
    const QStringList required = requiredKeys.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // Catches an entry lost while editing the list, which the loop below could not notice.
    QCOMPARE(required.size(), 227);
    for (const QString& key : required) {
        QVERIFY2(AppStrings::find(key) != nullptr, qPrintable(key));
    }
}

// Each row gives a key and its full French, English and Spanish texts. Qt Test reads the plain
// literals as UTF-8, so accents and dashes are compared exactly.
void TestAppStrings::exactTexts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("fr");
    QTest::addColumn<QString>("en");
    QTest::addColumn<QString>("es");
    QTest::newRow("quotes") << "detail_delete_msg"
                            << "La seed \"{label}\" sera supprimée définitivement. Cette action est irréversible."
                            << "The seed \"{label}\" will be permanently deleted. This action is irreversible."
                            << "La seed \"{label}\" será eliminada permanentemente. Esta acción es irreversible.";
    // The braces must come through as they are, since they belong to the JSON sample shown to the
    // user.
    QTest::newRow("braces that are no placeholder") << "decrypt_paste_hint"
                                                    << "{\"Version\":2,...}"
                                                    << "{\"Version\":2,...}"
                                                    << "{\"Version\":2,...}";
    QTest::newRow("em dashes and capitals")
        << "export_pw_warn"
        << "Le mot de passe ne figure PAS sur cette feuille. Sans lui, personne — pas même Quarvel — ne peut "
           "déchiffrer ce paquet."
        << "The password is NOT on this sheet. Without it nobody — not even Quarvel — can decrypt this packet."
        << "La contraseña NO figura en esta hoja. Sin ella nadie — ni siquiera Quarvel — puede descifrar este paquete.";
    QTest::newRow("em dash") << "encrypt_save_partial"
                             << "Seed enregistrée, mais pas dans tous les dossiers configurés — vérifiez votre clé "
                                "USB ou stockage externe."
                             << "Seed saved, but not to all configured folders — check your USB drive or external "
                                "storage."
                             << "Seed guardada, pero no en todas las carpetas configuradas — verifique su unidad USB "
                                "o almacenamiento externo.";
    QTest::newRow("inverted question mark")
        << "settings_bf_reset_msg"
        << "Tous les seeds verrouillés par le brute-force seront débloqués. Continuer ?"
        << "All seeds locked by brute-force protection will be unlocked. Continue?"
        << "Todas las seeds bloqueadas por protección anti fuerza bruta serán desbloqueadas. ¿Continuar?";
    QTest::newRow("bullet") << "decrypt_copied_auto_clear"
                            << "Seed copiée • Presse-papier effacé dans 60s"
                            << "Seed copied • Clipboard cleared in 60s"
                            << "Seed copiada • Portapapeles borrado en 60s";
    // The \n is a real line break in the text, not a backslash followed by a letter.
    QTest::newRow("line breaks") << "home_hero_subtitle"
                                 << "Chiffrement militaire AES-256-GCM.\nAucune donnée envoyée. 100% hors ligne."
                                 << "Military-grade AES-256-GCM encryption.\nNo data sent. 100% offline."
                                 << "Cifrado militar AES-256-GCM.\nSin datos enviados. 100% sin conexión.";
    // The thousands separator differs by language: a space, a comma, then a full stop.
    QTest::newRow("number formats") << "home_feat_pbkdf2_sub"
                                    << "600 000 itérations"
                                    << "600,000 iterations"
                                    << "600.000 iteraciones";
    // Compared to the letter: adding the accents to the table means changing this row too.
    QTest::newRow("unaccented as given") << "onboard_title_3"
                                         << "100% hors ligne\nzero telemetrie"
                                         << "100% offline\nzero telemetry"
                                         << "100% sin conexion\ncero telemetria";
    QTest::newRow("accented capitals")
        << "export_warn_msg"
        << "Ce fichier contient votre seed CHIFFRÉE, protégée par votre mot de passe. Conservez-le en lieu sûr : le "
           "perdre équivaut à perdre votre seed."
        << "This file contains your ENCRYPTED seed, protected by your password. Store it safely: losing it is the "
           "same as losing your seed."
        << "Este archivo contiene tu seed CIFRADA, protegida por tu contraseña. Guárdalo en un lugar seguro: perderlo "
           "equivale a perder tu seed.";
    // Looked up without params, so both placeholders are expected to remain in the text.
    QTest::newRow("two placeholders") << "export_saved_n"
                                      << "{ext} enregistré dans {n} dossier(s)"
                                      << "{ext} saved to {n} folder(s)"
                                      << "{ext} guardado en {n} carpeta(s)";
    QTest::newRow("no prefix") << "understood"
                               << "Compris"
                               << "Got it"
                               << "Entendido";
}

// Walks through the languages by index, so the expected texts must stand in the same order as
// supportedLocales(): fr, en, es. setLocaleAcceptsOnlySupportedCodes() pins that order. The
// language left set at the end is undone by init() before the next row.
void TestAppStrings::exactTexts()
{
    QFETCH(QString, key);
    QFETCH(QString, fr);
    QFETCH(QString, en);
    QFETCH(QString, es);
    const QStringList expected{fr, en, es};
    const QStringList locales = AppStrings::supportedLocales();
    for (int i = 0; i < locales.size(); ++i) {
        AppStrings::setLocale(locales[i]);
        QCOMPARE(AppStrings::t(key), expected[i]);
    }
}

void TestAppStrings::installStepNamesTheWebAddress()
{
    const AppStringRow* row = AppStrings::find(QStringLiteral("export_step_app"));
    QVERIFY(row != nullptr);
    for (const QString& text : textsOf(*row)) {
        // Both names must appear in every language; the failing text is printed to show which one
        // lacks them.
        QVERIFY2(text.contains(QStringLiteral("Quarvel")) && text.contains(QStringLiteral("quarvel.app")),
                 qPrintable(text));
    }
}

void TestAppStrings::missingKeyIsReturnedUnchanged()
{
    QCOMPARE(AppStrings::t(QStringLiteral("no_such_key")), QStringLiteral("no_such_key"));
    // Params are not applied to the key itself.
    QCOMPARE(AppStrings::t(QStringLiteral("missing_{n}"), {{QStringLiteral("n"), QStringLiteral("3")}}),
             QStringLiteral("missing_{n}"));
    // An empty key follows the same rule as an unknown one and comes back empty.
    QCOMPARE(AppStrings::t(QString()), QString());
}

// Params are an ordered list applied one entry after another, each to the result of the one
// before. The rows pin what follows from that order, so replacing them all in a single pass, or
// keeping them in a sorted map, would break some of these cases.
void TestAppStrings::paramsAreAppliedInOrder_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<AppStrings::Params>("params");
    QTest::addColumn<QString>("expected");
    const QString n = QStringLiteral("n");
    const QString label = QStringLiteral("label");
    QTest::newRow("twice") << "{n} of {n}" << AppStrings::Params{{n, "4"}} << "4 of 4";
    // One entry replaces every occurrence of its placeholder, not just the first.
    QTest::newRow("value holds a later placeholder")
        << "A {label}" << AppStrings::Params{{label, "{n}"}, {n, "7"}} << "A 7";
    // The label goes in first and gives "A {n}"; the entry for n then finds that new placeholder
    // and gives "A 7".
    QTest::newRow("value holds an earlier placeholder")
        << "A {label}" << AppStrings::Params{{n, "7"}, {label, "{n}"}} << "A {n}";
    // There is no entry for max, so its placeholder stays visible instead of becoming empty.
    QTest::newRow("unmatched placeholder kept") << "{n} / {max}" << AppStrings::Params{{n, "2"}} << "2 / {max}";
    QTest::newRow("unused entry ignored") << "{n} left" << AppStrings::Params{{n, "1"}, {"s", "9"}} << "1 left";
    QTest::newRow("name without braces untouched") << "n {n}" << AppStrings::Params{{n, "5"}} << "n 5";
    QTest::newRow("no params") << "{n}" << AppStrings::Params{} << "{n}";
}

// Calls resolve() on a row made here, so the rules are tested without depending on a text in the
// real table.
void TestAppStrings::paramsAreAppliedInOrder()
{
    QFETCH(QString, text);
    QFETCH(AppStrings::Params, params);
    QFETCH(QString, expected);
    // The row holds bare pointers into this buffer, so it has to be a named variable that lives
    // until resolve() has returned.
    const QByteArray utf8 = text.toUtf8();
    // The same text stands in for the three languages, so the language chosen below has no effect
    // on the result.
    const AppStringRow row{"test_row", utf8.constData(), utf8.constData(), utf8.constData()};
    QCOMPARE(AppStrings::resolve(&row, QStringLiteral("test_row"), QStringLiteral("en"), params), expected);
}

void TestAppStrings::missingLanguageFallsBackToFrenchThenKey()
{
    // Spanish is missing, so the French text is used, and params still apply to it: "texte {n}"
    // becomes "texte 1".
    const AppStringRow frenchOnly{"k", "texte {n}", nullptr, nullptr};
    const AppStrings::Params params{{QStringLiteral("n"), QStringLiteral("1")}};
    QCOMPARE(AppStrings::resolve(&frenchOnly, QStringLiteral("k"), QStringLiteral("es"), params),
             QStringLiteral("texte 1"));
    const AppStringRow noFrench{"k", nullptr, nullptr, "texto"};
    // With neither English nor French the key is returned, although a Spanish text exists: the
    // fallback goes to French alone, not to whichever language is present.
    QCOMPARE(AppStrings::resolve(&noFrench, QStringLiteral("k"), QStringLiteral("en"), {}), QStringLiteral("k"));
    QCOMPARE(AppStrings::resolve(&noFrench, QStringLiteral("k"), QStringLiteral("es"), {}), QStringLiteral("texto"));
    // No row at all also gives the key, and the {n} in it stays even though params has a value for
    // n.
    QCOMPARE(AppStrings::resolve(nullptr, QStringLiteral("k_{n}"), QStringLiteral("en"), params),
             QStringLiteral("k_{n}"));
}

void TestAppStrings::lookupFollowsCurrentLocale()
{
    const AppStrings::Params params{{QStringLiteral("n"), QStringLiteral("3")}, {QStringLiteral("max"), "5"}};
    // init() has set French, so the first lookup needs no setLocale(). The same key and params
    // then follow each switch of language.
    QCOMPARE(AppStrings::t(QStringLiteral("decrypt_attempts"), params), QStringLiteral("3 / 5 tentatives"));
    AppStrings::setLocale(QStringLiteral("en"));
    QCOMPARE(AppStrings::t(QStringLiteral("decrypt_attempts"), params), QStringLiteral("3 / 5 attempts"));
    AppStrings::setLocale(QStringLiteral("es"));
    QCOMPARE(AppStrings::t(QStringLiteral("decrypt_attempts"), params), QStringLiteral("3 / 5 intentos"));
    QCOMPARE(AppStrings::t(QStringLiteral("lock_pin_locked"), {{QStringLiteral("s"), QStringLiteral("30")}}),
             QStringLiteral("Demasiados intentos. Reintentar en 30s"));
}

void TestAppStrings::setLocaleAcceptsOnlySupportedCodes()
{
    QCOMPARE(AppStrings::supportedLocales(), QStringList({"fr", "en", "es"}));
    QCOMPARE(AppStrings::currentLocale(), QStringLiteral("fr"));
    AppStrings::setLocale(QStringLiteral("es"));
    QCOMPARE(AppStrings::currentLocale(), QStringLiteral("es"));
    // Codes are matched exactly: another case, an empty string or a trailing space is refused.
    // Spanish is current at this point, so a refusal that fell back to French would show up as a
    // failure.
    for (const QString& code : {QStringLiteral("de"), QStringLiteral("EN"), QString(), QStringLiteral("en ")}) {
        AppStrings::setLocale(code);
        QCOMPARE(AppStrings::currentLocale(), QStringLiteral("es"));
    }
}

void TestAppStrings::changeLocaleStoresSwitchesAndSignals()
{
    // Created after init() has touched the notifier, so it counts only the changes made in this
    // test.
    QSignalSpy spy(&localeNotifier(), &NotifierBase::changed);
    QString seenInSignal;
    // A listener rebuilding on the signal must already read the new language.
    const auto connection = QObject::connect(&localeNotifier(), &NotifierBase::changed, this,
                                             [&] { seenInSignal = AppStrings::t(QStringLiteral("nav_home")); });

    changeLocale(QStringLiteral("es"));
    // The lambda writes to a local variable, while its context object, the test object, outlives
    // this function. Left connected, it would write to a dead string on a later change.
    QObject::disconnect(connection);
    QCOMPARE(Preferences().getString(kLocaleKey), std::optional<QString>(QStringLiteral("es")));
    QCOMPARE(AppStrings::currentLocale(), QStringLiteral("es"));
    QCOMPARE(localeNotifier().value(), QStringLiteral("es"));
    QCOMPARE(spy.count(), 1);
    // The Spanish text proves that the lookup language had been switched before the signal went
    // out. In the opposite order the listener would have read the French one.
    QCOMPARE(seenInSignal, QStringLiteral("Inicio"));

    // The same code again is stored but tells nobody.
    changeLocale(QStringLiteral("es"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(Preferences().getString(kLocaleKey), std::optional<QString>(QStringLiteral("es")));

    changeLocale(QStringLiteral("en"));
    // The spy keeps adding up: one signal for es, none for the repeat, one for en.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(AppStrings::t(QStringLiteral("nav_home")), QStringLiteral("Home"));
}

// Includes a regional code: "en-GB" is refused as a whole, not shortened to "en".
void TestAppStrings::changeLocaleIgnoresUnsupportedCodes_data()
{
    QTest::addColumn<QString>("code");
    QTest::newRow("de") << "de";
    QTest::newRow("upper-case EN") << "EN";
    QTest::newRow("empty") << "";
    QTest::newRow("region") << "en-GB";
}

void TestAppStrings::changeLocaleIgnoresUnsupportedCodes()
{
    QFETCH(QString, code);
    // Starts from a valid choice other than the French default, so that an ignored code can be
    // told from a reset. The spy comes after it and doesn't count this change.
    changeLocale(QStringLiteral("en"));
    QSignalSpy spy(&localeNotifier(), &NotifierBase::changed);
    changeLocale(code);
    QCOMPARE(Preferences().getString(kLocaleKey), std::optional<QString>(QStringLiteral("en")));
    QCOMPARE(AppStrings::currentLocale(), QStringLiteral("en"));
    QCOMPARE(localeNotifier().value(), QStringLiteral("en"));
    QCOMPARE(spy.count(), 0);

    // Nothing is stored when there was no choice yet either.
    Preferences().remove(kLocaleKey);
    changeLocale(code);
    // Checks that the key is absent, which is stricter than comparing values: a refused code must
    // not leave an empty or default entry behind.
    QVERIFY(!Preferences().contains(kLocaleKey));
}

void TestAppStrings::initLocaleRestoresStoredChoice()
{
    // First start: nothing stored, French.
    initLocale();
    // init() removed the stored choice, so this is the default and not a restored value.
    QCOMPARE(AppStrings::currentLocale(), QStringLiteral("fr"));
    QCOMPARE(localeNotifier().value(), QStringLiteral("fr"));

    changeLocale(QStringLiteral("es"));
    // A restart: the process-wide values are back at their start values before initLocale runs.
    AppStrings::setLocale(QStringLiteral("fr"));
    // Done before the spy exists, so the single signal counted below is the one from initLocale().
    localeNotifier().setValue(QStringLiteral("fr"));
    QSignalSpy spy(&localeNotifier(), &NotifierBase::changed);
    initLocale();
    QCOMPARE(AppStrings::currentLocale(), QStringLiteral("es"));
    QCOMPARE(localeNotifier().value(), QStringLiteral("es"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(AppStrings::t(QStringLiteral("nav_settings")), QStringLiteral("Ajustes"));

    // A stored value that is no supported code reads as no choice: lookups and signal agree on French.
    Preferences().setString(kLocaleKey, QStringLiteral("de"));
    initLocale();
    // Spanish was in force until now, so initLocale() has to set French actively; leaving the
    // current language alone would fail here.
    QCOMPARE(AppStrings::currentLocale(), QStringLiteral("fr"));
    QCOMPARE(localeNotifier().value(), QStringLiteral("fr"));
}

// The preference must be written before anything else changes: when the write throws, the lookup
// language, the notifier and the stored value all keep the old choice. Otherwise the interface
// would show a language that is gone after a restart.
void TestAppStrings::failedWriteChangesNothing()
{
    changeLocale(QStringLiteral("es"));
    QSignalSpy spy(&localeNotifier(), &NotifierBase::changed);
    {
        // Lives in a scope of its own so that its destructor restores the folder before the stored
        // value is read below. A failing check returns from the function and restores it as well.
        BlockedPreferencesFolder blocked;
        // Without this, a block that did not take hold would show up only as a puzzling missing
        // exception.
        QVERIFY(blocked.isBlocked());
        QVERIFY_THROWS_EXCEPTION(PreferencesWriteError, changeLocale(QStringLiteral("en")));
        QCOMPARE(AppStrings::currentLocale(), QStringLiteral("es"));
        QCOMPARE(localeNotifier().value(), QStringLiteral("es"));
        QCOMPARE(spy.count(), 0);
    }
    // The old preferences file was moved aside with its folder, so it comes back with the choice
    // made at the start.
    QCOMPARE(Preferences().getString(kLocaleKey), std::optional<QString>(QStringLiteral("es")));
    // Once the folder is back, the change goes through.
    changeLocale(QStringLiteral("en"));
    QCOMPARE(AppStrings::currentLocale(), QStringLiteral("en"));
    // The failed attempt added no signal, so this successful change is the first one counted.
    QCOMPARE(spy.count(), 1);
}

// Supplies main(): it sets up the temporary home before the QApplication exists, then runs the
// slots. The .moc include after it is needed because the Q_OBJECT class is defined in a source
// file, not in a header.
QUARVEL_TEST_MAIN(TestAppStrings)
#include "tst_app_strings.moc"
