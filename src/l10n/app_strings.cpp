/*
 * Holds the interface texts in French, English and Spanish and turns a key into the text for the
 * current language. Two compile-time checks walk the table and stop the build on a malformed or
 * repeated key or a missing text, which lets the run-time code do without those checks. A lookup
 * goes through a hash built from the table on first use, picks the column for the language, falls
 * back to French when the language has no column, and then fills the placeholders. The one piece
 * of state that changes is the index of the current language; the table and the hash are only read
 * once they exist.
 */
#include "l10n/app_strings.h"

#include <QHash>

#include <array>
#include <atomic>
#include <iterator>
#include <string_view>

namespace {

// The table: one row per key, { key, fr, en, es }, grouped by the screen or subject the prefix names.
// "\n" is a line break; "{name}" is a placeholder filled by the caller.
// clang-format off
constexpr AppStringRow kRows[] = {
    // Navigation
    {"nav_home", "Accueil", "Home", "Inicio"},
    {"nav_seeds", "Mes seeds", "My Seeds", "Mis seeds"},
    {"nav_settings", "Paramètres", "Settings", "Ajustes"},
    {"nav_storage", "Stockage", "Storage", "Almacenamiento"},
    {"nav_navigation", "NAVIGATION", "NAVIGATION", "NAVEGACIÓN"},
    {"nav_actions", "ACTIONS", "ACTIONS", "ACCIONES"},
    {"nav_back", "Retour", "Back", "Volver"},

    // Home screen
    {"home_hero_title", "Protégez vos\ncrypto seeds.", "Protect your\ncrypto seeds.", "Protege tus\ncrypto seeds."},
    {"home_hero_subtitle", "Chiffrement militaire AES-256-GCM.\nAucune donnée envoyée. 100% hors ligne.", "Military-grade AES-256-GCM encryption.\nNo data sent. 100% offline.", "Cifrado militar AES-256-GCM.\nSin datos enviados. 100% sin conexión."},
    {"home_stat_slots", "Seeds stockées", "Seeds stored", "Seeds guardadas"},
    {"home_stat_bits", "Bits AES", "AES Bits", "Bits AES"},
    {"home_action_encrypt", "Chiffrer une seed", "Encrypt a seed", "Cifrar una seed"},
    {"home_action_encrypt_sub", "AES-256-GCM + PBKDF2-SHA512", "AES-256-GCM + PBKDF2-SHA512", "AES-256-GCM + PBKDF2-SHA512"},
    {"home_action_decrypt", "Déchiffrer une seed", "Decrypt a seed", "Descifrar una seed"},
    {"home_action_decrypt_sub", "Depuis un fichier ou un QR code", "From a file or a QR code", "Desde un archivo o un código QR"},
    {"home_section_security", "SÉCURITÉ", "SECURITY", "SEGURIDAD"},
    {"home_feat_aes_sub", "Chiffrement authentifié", "Authenticated encryption", "Cifrado autenticado"},
    {"home_feat_pbkdf2_sub", "600 000 itérations", "600,000 iterations", "600.000 iteraciones"},
    {"home_feat_bf_title", "Protection anti brute-force", "Brute-force guard", "Protección contra fuerza bruta"},
    {"home_feat_bf_sub", "Verrouillage après 5 tentatives", "Locked after 5 attempts", "Bloqueo tras 5 intentos"},
    {"home_feat_offline_title", "Hors ligne", "Offline", "Sin conexión"},
    {"home_feat_offline_sub", "Aucun serveur, aucune API", "No server, no API", "Sin servidor, sin API"},

    // Encrypt screen
    {"encrypt_title", "Chiffrer", "Encrypt", "Cifrar"},
    {"encrypt_step_seed", "Seed", "Seed", "Seed"},
    {"encrypt_step_password", "Mot de passe", "Password", "Contraseña"},
    {"encrypt_step_done", "Terminé", "Done", "Listo"},
    {"encrypt_section1_title", "Phrase de récupération", "Seed phrase", "Frase de recuperación"},
    {"encrypt_section1_sub", "Votre phrase mnémonique (12, 18 ou 24 mots)", "Your mnemonic phrase (12, 18 or 24 words)", "Tu frase mnemotécnica (12, 18 o 24 palabras)"},
    {"encrypt_label_seed", "PHRASE DE RÉCUPÉRATION", "SEED PHRASE", "FRASE DE RECUPERACIÓN"},
    {"encrypt_hint_seed", "mot1 mot2 mot3 ...", "word1 word2 word3 ...", "palabra1 palabra2 palabra3 ..."},
    {"encrypt_label_label", "LIBELLÉ (facultatif)", "LABEL (optional)", "ETIQUETA (opcional)"},
    {"encrypt_hint_label", "Ex : Ledger principal, Metamask...", "E.g: Main Ledger, Metamask...", "Ej.: Ledger principal, Metamask..."},
    {"encrypt_default_label", "Seed {day}/{month}", "Seed {day}/{month}", "Seed {day}/{month}"},
    {"encrypt_section2_title", "Mot de passe", "Password", "Contraseña"},
    {"encrypt_section2_sub", "12 caractères minimum recommandés", "Minimum 12 characters recommended", "Se recomiendan 12 caracteres como mínimo"},
    {"encrypt_label_pass", "MOT DE PASSE", "PASSWORD", "CONTRASEÑA"},
    {"encrypt_label_confirm", "CONFIRMER LE MOT DE PASSE", "CONFIRM PASSWORD", "CONFIRMAR CONTRASEÑA"},
    {"encrypt_btn", "Chiffrer avec AES-256-GCM", "Encrypt with AES-256-GCM", "Cifrar con AES-256-GCM"},
    {"encrypt_loading", "Dérivation PBKDF2 en cours (600k itér.)...", "PBKDF2 derivation in progress (600k iter)...", "Derivación PBKDF2 en curso (600k iter.)..."},
    {"encrypt_warning", "Si vous perdez votre mot de passe, la seed est irrécupérable. Conservez-le en lieu sûr.", "If you lose your password, the seed is unrecoverable. Keep it in a safe place.", "Si pierdes tu contraseña, la seed es irrecuperable. Guárdala en un lugar seguro."},
    {"encrypt_warning_heard_prefix", "Attention : ", "Warning: ", "Advertencia: "},
    {"encrypt_security_title", "Sécurité", "Security", "Seguridad"},
    {"encrypt_tips_title", "Conseils", "Tips", "Consejos"},
    {"encrypt_tip_bip39", "Utilisez 12, 18 ou 24 mots BIP39", "Use 12, 18 or 24 BIP39 words", "Usa 12, 18 o 24 palabras BIP39"},
    {"encrypt_tip_password", "Conservez votre mot de passe hors ligne", "Store your password offline", "Guarda tu contraseña sin conexión"},
    {"encrypt_tip_seed", "Ne partagez jamais votre phrase de récupération", "Never share your seed phrase", "Nunca compartas tu frase de recuperación"},
    {"encrypt_no_dirs_title", "Aucun dossier configuré", "No folder configured", "Ninguna carpeta configurada"},
    {"encrypt_no_dirs_msg", "Veuillez sélectionner au moins un dossier dans la page Stockage avant de chiffrer.", "Please select at least one folder in the Storage page before encrypting.", "Selecciona al menos una carpeta en la página Almacenamiento antes de cifrar."},
    {"encrypt_save_error", "Erreur : seed non enregistrée. Vérifiez vos dossiers de stockage.", "Error: seed not saved. Check your storage folders.", "Error: seed no guardada. Verifique sus carpetas de almacenamiento."},
    {"encrypt_save_partial", "Seed enregistrée, mais pas dans tous les dossiers configurés — vérifiez votre clé USB ou stockage externe.", "Seed saved, but not to all configured folders — check your USB drive or external storage.", "Seed guardada, pero no en todas las carpetas configuradas — verifique su unidad USB o almacenamiento externo."},

    // Form checks
    {"val_required", "Champ obligatoire", "Required field", "Campo obligatorio"},
    {"val_min8", "8 caractères minimum", "Minimum 8 characters", "Mínimo 8 caracteres"},
    {"val_pass_mismatch", "Les mots de passe ne correspondent pas", "Passwords do not match", "Las contraseñas no coinciden"},
    {"val_word_count", "Doit contenir 12, 18 ou 24 mots ({n} actuellement)", "Must contain 12, 18 or 24 words ({n} currently)", "Debe tener 12, 18 o 24 palabras ({n} actualmente)"},
    {"val_words", "{n} mot(s)", "{n} word(s)", "{n} palabra(s)"},
    {"val_words_required", "(12, 18 ou 24 requis)", "(12, 18 or 24 required)", "(se requieren 12, 18 o 24)"},
    {"val_bip39_invalid", "Mot(s) invalide(s) BIP39 : {words}", "Invalid BIP39 word(s): {words}", "Palabra(s) BIP39 inválida(s): {words}"},
    {"val_bip39_checksum", "Tous les mots sont valides, mais la somme de contrôle ne correspond pas : vérifiez leur ordre et leur orthographe.", "All words are valid, but the checksum does not match: check their order and spelling.", "Todas las palabras son válidas, pero la suma de verificación no coincide: revise su orden y ortografía."},
    // The phrase's BIP39 list: words near a word outside it, a phrase that mixes lists, the lists' names
    {"val_bip39_did_you_mean", "{word} : vouliez-vous dire {words} ?", "{word}: did you mean {words}?", "{word}: ¿quiso decir {words}?"},
    {"val_bip39_or", "{first} ou {last}", "{first} or {last}", "{first} o {last}"},
    {"val_bip39_replace_with", "Remplacer {word} par {suggestion}", "Replace {word} with {suggestion}", "Reemplazar {word} por {suggestion}"},
    {"val_bip39_mixed_lists", "La phrase mêle des mots de plusieurs listes BIP39 ({lists}) ; une phrase n'en utilise qu'une : vérifiez les mots d'une autre liste.", "The phrase mixes words from several BIP39 lists ({lists}); a phrase uses only one: check the words from another list.", "La frase mezcla palabras de varias listas BIP39 ({lists}); una frase usa solo una: revise las palabras de otra lista."},
    {"val_bip39_list_english", "anglais", "English", "inglés"},
    {"val_bip39_list_french", "français", "French", "francés"},
    {"val_bip39_list_spanish", "espagnol", "Spanish", "español"},
    {"val_bip39_list_italian", "italien", "Italian", "italiano"},
    {"val_bip39_list_japanese", "japonais", "Japanese", "japonés"},
    {"val_bip39_list_korean", "coréen", "Korean", "coreano"},
    {"val_bip39_list_chinese_simplified", "chinois simplifié", "Chinese (simplified)", "chino simplificado"},
    {"val_bip39_list_chinese_traditional", "chinois traditionnel", "Chinese (traditional)", "chino tradicional"},

    // Seeds list
    {"seeds_title", "Mes seeds", "My Seeds", "Mis seeds"},
    {"seeds_new", "Nouvelle", "New", "Nueva"},
    {"seeds_search", "Rechercher...", "Search...", "Buscar..."},
    {"seeds_empty_title", "Aucune seed chiffrée", "No encrypted seed", "Ninguna seed cifrada"},
    {"seeds_empty_sub", "Commencez par chiffrer votre première phrase de récupération", "Start by encrypting your first seed phrase", "Empieza cifrando tu primera frase de recuperación"},
    {"seeds_noresult", "Aucun résultat", "No results", "Sin resultados"},
    {"seeds_noresult_sub", "Essayez un autre terme de recherche", "Try another search term", "Prueba otro término de búsqueda"},
    {"seeds_encrypt_btn", "Chiffrer une seed", "Encrypt a seed", "Cifrar una seed"},
    {"seeds_untitled", "Sans titre", "Untitled", "Sin título"},
    {"seeds_unreadable", "{n} fichier(s) de seed illisible(s), non listé(s) : {files}", "{n} seed file(s) cannot be read and are not listed: {files}", "{n} archivo(s) de seed ilegible(s), no listado(s): {files}"},
    {"seeds_delete_error", "La suppression a peut-être échoué sur un des dossiers — vérifiez.", "Deletion may have failed on one of the folders — please check.", "La eliminación puede haber fallado en una de las carpetas — verifique."},

    // Seed detail screen
    {"detail_qr_label", "CODE QR", "QR CODE", "CÓDIGO QR"},
    {"detail_qr_compat", "Paquet chiffré", "Encrypted packet", "Paquete cifrado"},
    {"detail_copy_json", "Copier le JSON", "Copy JSON", "Copiar JSON"},
    {"detail_decrypt_btn", "Déchiffrer cette seed", "Decrypt this seed", "Descifrar esta seed"},
    {"detail_tech", "Détails techniques", "Technical details", "Detalles técnicos"},
    {"detail_algo", "Algorithme", "Algorithm", "Algoritmo"},
    {"detail_kdf", "KDF", "KDF", "KDF"},
    {"detail_created", "Créée le", "Created on", "Creada el"},
    {"detail_id", "ID", "ID", "ID"},
    {"detail_success", "Seed chiffrée avec succès", "Seed encrypted successfully", "Seed cifrada con éxito"},
    {"detail_success_sub", "Conservez le QR code ou le JSON en lieu sûr.", "Save the QR code or JSON in a safe place.", "Guarda el código QR o el JSON en un lugar seguro."},
    {"detail_json_copied", "JSON du SeedPacket copié", "SeedPacket JSON copied", "JSON del SeedPacket copiado"},
    {"detail_delete_title", "Supprimer ?", "Delete?", "¿Eliminar?"},
    {"detail_delete_msg", "La seed \"{label}\" sera supprimée définitivement. Cette action est irréversible.", "The seed \"{label}\" will be permanently deleted. This action is irreversible.", "La seed \"{label}\" será eliminada permanentemente. Esta acción es irreversible."},
    {"detail_delete_understand", "Je comprends que cette action est irréversible.", "I understand this action is irreversible.", "Entiendo que esta acción es irreversible."},
    {"detail_cancel", "Annuler", "Cancel", "Cancelar"},
    {"detail_delete_btn", "Supprimer", "Delete", "Eliminar"},
    {"detail_location", "Emplacement", "Location", "Ubicación"},
    {"detail_locations", "Emplacements", "Locations", "Ubicaciones"},

    // Decrypt screen
    {"decrypt_title", "Déchiffrer", "Decrypt", "Descifrar"},
    {"decrypt_label_pass", "MOT DE PASSE", "PASSWORD", "CONTRASEÑA"},
    {"decrypt_btn", "Déchiffrer", "Decrypt", "Descifrar"},
    {"decrypt_attempts", "{n} / {max} tentatives", "{n} / {max} attempts", "{n} / {max} intentos"},
    {"decrypt_success", "Déchiffrement réussi", "Decryption successful", "Descifrado correcto"},
    {"decrypt_seed_label", "PHRASE DE RÉCUPÉRATION", "SEED PHRASE", "FRASE DE RECUPERACIÓN"},
    {"decrypt_copy", "Copier", "Copy", "Copiar"},
    {"decrypt_close", "Fermer", "Close", "Cerrar"},
    {"decrypt_timer_warn", "Effacez ce texte dès que possible. Ne faites pas de capture d'écran.", "Clear this text as soon as possible. Do not take a screenshot.", "Borra este texto lo antes posible. No hagas captura de pantalla."},
    {"decrypt_locked_title", "Seed verrouillée", "Seed locked", "Seed bloqueada"},
    {"decrypt_locked_msg", "Trop de tentatives incorrectes.\nCette seed est protégée contre le brute-force.", "Too many incorrect attempts.\nThis seed is protected against brute-force.", "Demasiados intentos incorrectos.\nEsta seed está protegida contra fuerza bruta."},
    {"decrypt_locked_hint", "Allez dans Paramètres > Sécurité pour déverrouiller.", "Go to Settings > Security to unlock.", "Ve a Ajustes > Seguridad para desbloquear."},
    {"decrypt_err_wrong", "Mot de passe incorrect. {n} tentative(s) restante(s).", "Incorrect password. {n} attempt(s) remaining.", "Contraseña incorrecta. {n} intento(s) restante(s)."},
    {"decrypt_err_locked", "Trop de tentatives. Seed verrouillée.", "Too many attempts. Seed locked.", "Demasiados intentos. Seed bloqueada."},
    {"decrypt_untitled", "Seed sans titre", "Untitled seed", "Seed sin título"},
    {"decrypt_paste_title", "Coller un payload", "Paste a payload", "Pegar un payload"},
    {"decrypt_paste_sub", "Collez un paquet chiffré, ou le contenu d'un QR code", "Paste an encrypted packet, or the contents of a QR code", "Pega un paquete cifrado, o el contenido de un código QR"},
    {"decrypt_paste_label", "PAQUET CHIFFRÉ", "ENCRYPTED PACKET", "PAQUETE CIFRADO"},
    {"decrypt_paste_hint", "{\"Version\":2,...}", "{\"Version\":2,...}", "{\"Version\":2,...}"},
    {"decrypt_paste_btn", "Charger", "Load", "Cargar"},
    {"decrypt_paste_action", "Coller", "Paste", "Pegar"},
    {"decrypt_parse_error", "Format non reconnu. Collez un paquet chiffré Quarvel (les anciens QR QVv1 et QVv2 restent acceptés).", "Unrecognised format. Paste a Quarvel encrypted packet (older QVv1 and QVv2 QR codes are still accepted).", "Formato no reconocido. Pega un paquete cifrado de Quarvel (los QR antiguos QVv1 y QVv2 siguen aceptándose)."},
    {"decrypt_or_seeds", "Ou ouvrez une seed depuis \"Mes seeds\"", "Or open a seed from \"My Seeds\"", "O abre una seed desde \"Mis seeds\""},
    {"decrypt_copied_auto_clear", "Seed copiée • Presse-papier effacé dans 60s", "Seed copied • Clipboard cleared in 60s", "Seed copiada • Portapapeles borrado en 60s"},

    // Settings screen
    {"settings_title", "Paramètres", "Settings", "Ajustes"},
    {"settings_sec_security", "SÉCURITÉ", "SECURITY", "SEGURIDAD"},
    {"settings_sec_language", "LANGUE", "LANGUAGE", "IDIOMA"},
    {"settings_sec_theme", "THÈME", "THEME", "TEMA"},
    {"settings_sec_about", "À PROPOS", "ABOUT", "ACERCA DE"},
    {"settings_lang_label", "Langue", "Language", "Idioma"},
    {"settings_theme_label", "Mode sombre", "Dark mode", "Modo oscuro"},
    {"settings_pro_label", "Thème Pro", "Pro Theme", "Tema Pro"},
    {"settings_pro_desc", "Noir & blanc, zéro distraction", "Black & white, zero distraction", "Blanco y negro, cero distracciones"},
    {"settings_cancel", "Annuler", "Cancel", "Cancelar"},
    {"settings_active", "Activé", "Active", "Activo"},
    {"settings_bf_title", "Protection anti brute-force", "Brute-force protection", "Protección contra fuerza bruta"},
    {"settings_bf_sub", "Verrouillage après 5 tentatives", "Locked after 5 attempts", "Bloqueo tras 5 intentos"},
    {"settings_bf_reset", "Réinitialiser tous les verrouillages", "Reset all locks", "Restablecer todos los bloqueos"},
    {"settings_bf_reset_title", "Réinitialiser ?", "Reset?", "¿Restablecer?"},
    {"settings_bf_reset_msg", "Tous les seeds verrouillés par le brute-force seront débloqués. Continuer ?", "All seeds locked by brute-force protection will be unlocked. Continue?", "Todas las seeds bloqueadas por protección anti fuerza bruta serán desbloqueadas. ¿Continuar?"},
    {"settings_bf_reset_ok", "Verrouillages réinitialisés", "Locks reset", "Bloqueos restablecidos"},
    {"settings_bf_reset_btn", "Réinitialiser", "Reset", "Restablecer"},
    {"settings_encrypt_title", "Chiffrement", "Encryption", "Cifrado"},
    {"settings_encrypt_sub", "AES-256-GCM + PBKDF2-SHA512", "AES-256-GCM + PBKDF2-SHA512", "AES-256-GCM + PBKDF2-SHA512"},
    {"settings_autolock_title", "Verrouillage auto", "Auto-lock", "Bloqueo automático"},
    {"settings_autolock_sub", "Verrouiller après inactivité", "Lock after inactivity", "Bloquear tras inactividad"},
    {"settings_autolock_timeout", "Délai :", "Timeout:", "Tiempo de espera:"},
    {"settings_autolock_triggers", "Se verrouille aussi quand la session se verrouille ou que l'ordinateur se met en veille", "Also locks when the session locks or the computer sleeps", "También se bloquea cuando la sesión se bloquea o el equipo entra en suspensión"},
    {"settings_pin_title", "PIN de verrouillage", "Lock PIN", "PIN de bloqueo"},
    {"settings_pin_set", "PIN défini", "PIN set", "PIN configurado"},
    {"settings_pin_unset", "Aucun PIN — appuyez pour en définir un", "No PIN — tap to set one", "Sin PIN — pulsa para configurar uno"},
    {"settings_pin_choose", "Choisissez un PIN à 4 chiffres", "Choose a 4-digit PIN", "Elige un PIN de 4 dígitos"},
    {"settings_pin_confirm", "Confirmez votre PIN", "Confirm your PIN", "Confirma tu PIN"},
    {"settings_pin_mismatch", "Les PIN ne correspondent pas", "PINs do not match", "Los PIN no coinciden"},
    {"settings_version", "Version", "Version", "Versión"},
    {"settings_version_sub", "Quarvel", "Quarvel", "Quarvel"},
    {"settings_compat", "Compatible multiplateforme", "Cross-platform compatible", "Compatible multiplataforma"},
    {"settings_compat_sub", "Windows · Linux · Android · macOS", "Windows · Linux · Android · macOS", "Windows · Linux · Android · macOS"},
    {"settings_offline", "Mode hors ligne", "Offline mode", "Modo sin conexión"},
    {"settings_offline_sub", "Aucune donnée envoyée sur Internet", "No data sent over the Internet", "Ningún dato enviado por Internet"},
    {"settings_footer", "Aucune donnée collectée · 100% hors ligne", "No data collected · 100% offline", "Ningún dato recopilado · 100% sin conexión"},

    // Storage screen, locations, bulk export and import
    {"storage_title", "Stockage", "Storage", "Almacenamiento"},
    {"storage_export_title", "Exporter", "Export", "Exportar"},
    {"storage_export_sub", "Sauvegardez vos seeds chiffrées", "Backup your encrypted seeds", "Respalda tus seeds cifradas"},
    {"storage_import_title", "Importer", "Import", "Importar"},
    {"storage_import_sub", "Restaurer depuis un fichier exporté", "Restore from an exported file", "Restaurar desde un archivo exportado"},
    {"storage_export_json", "JSON (lisible)", "JSON (readable)", "JSON (legible)"},
    {"storage_export_qvv2", "Compact (1 ligne/seed)", "Compact (1 line/seed)", "Compacto (1 línea/seed)"},
    {"storage_import_file", "Importer un fichier", "Import a file", "Importar un archivo"},
    {"storage_internal", "En mémoire", "In memory", "En memoria"},
    {"storage_sdcard", "Carte SD", "SD Card", "Tarjeta SD"},
    {"storage_downloads", "Téléchargements", "Downloads", "Descargas"},
    {"storage_drive", "Lecteur", "Drive", "Unidad"},
    {"storage_drop_here", "Déposez le fichier ici", "Drop the file here", "Suelta el archivo aquí"},
    {"storage_locations_title", "Emplacements de stockage", "Storage locations", "Ubicaciones de almacenamiento"},
    {"storage_locations_sub", "Les seeds sont enregistrées dans les dossiers cochés. Ajoutez des dossiers personnalisés si besoin.", "Seeds are saved in the checked folders. Add custom folders if needed.", "Las seeds se guardan en las carpetas marcadas. Añade carpetas personalizadas si es necesario."},
    {"storage_add_folder", "+ Ajouter un dossier", "+ Add a folder", "+ Añadir una carpeta"},
    {"storage_add_folder_title", "Choisissez un dossier de stockage", "Choose a storage folder", "Elige una carpeta de almacenamiento"},
    {"storage_refresh_tooltip", "Actualiser les lecteurs", "Refresh drives", "Actualizar unidades"},
    {"storage_refresh_new", "{n} nouvel(le)s emplacement(s) détecté(s)", "{n} new location(s) detected", "{n} nueva(s) ubicación(es) detectada(s)"},
    {"storage_refresh_none", "Aucun nouvel emplacement détecté", "No new location detected", "No se detectó ninguna ubicación nueva"},
    {"storage_select_media", "Sélectionnez au moins un emplacement", "Select at least one location", "Selecciona al menos una ubicación"},
    {"storage_no_media", "Aucun stockage détecté", "No storage detected", "No se detectó ningún almacenamiento"},
    {"storage_exported_ok", "{n} seed(s) exportée(s) avec succès", "{n} seed(s) exported successfully", "{n} seed(s) exportada(s) con éxito"},
    {"storage_imported_ok", "{n} seed(s) importée(s) avec succès", "{n} seed(s) imported successfully", "{n} seed(s) importada(s) con éxito"},
    {"storage_import_error", "Erreur d'import", "Import error", "Error de importación"},
    // Packets that no reader takes (every reader: the paste field, the listing, the import, the command-line tool)
    {"packet_iterations_refused", "Le paquet demande {n} itérations de dérivation de clé (\"KdfIterations\") ; Quarvel en accepte de 1 à {max}.", "The packet asks for {n} key-derivation iterations (\"KdfIterations\"); Quarvel accepts 1 to {max}.", "El paquete pide {n} iteraciones de derivación de clave (\"KdfIterations\"); Quarvel acepta de 1 a {max}."},
    {"packet_bad_base64", "Le champ \"{field}\" du paquet n'est pas du Base64 valide.", "The packet's \"{field}\" is not valid Base64.", "El campo \"{field}\" del paquete no es Base64 válido."},
    {"packet_id_too_long", "L'\"Id\" du paquet dépasse {max} caractères ({n}).", "The packet's \"Id\" is longer than {max} characters ({n}).", "El \"Id\" del paquete supera los {max} caracteres ({n})."},
    {"packet_id_control", "L'\"Id\" du paquet contient des caractères de contrôle.", "The packet's \"Id\" holds control characters.", "El \"Id\" del paquete contiene caracteres de control."},
    {"packet_file_not_read", "le fichier n'a pas pu être lu (ce n'est pas un fichier ordinaire, ou il dépasse {max} Kio)", "the file could not be read (it is not a regular file, or it is larger than {max} KiB)", "no se pudo leer el archivo (no es un archivo normal, o supera {max} KiB)"},
    {"packet_not_utf8", "le texte n'est pas de l'UTF-8 valide", "the text is not valid UTF-8", "el texto no es UTF-8 válido"},
    {"storage_import_too_large", "le fichier dépasse {max} Mo, ce n'est pas un fichier d'export Quarvel", "the file is larger than {max} MB, it is not a Quarvel export file", "el archivo supera {max} MB, no es un archivo de exportación de Quarvel"},
    {"storage_export_error", "Erreur d'export", "Export error", "Error de exportación"},
    {"storage_export_partial", "Non écrit dans {n} emplacement(s) : {error}", "Not written to {n} location(s): {error}", "No escrito en {n} ubicación(es): {error}"},
    {"storage_folder_refused", "{path} : son dossier .quarvel est un lien, appartient à un autre utilisateur ou n'est atteint que par le lien d'un autre utilisateur ; il n'est pas utilisé", "{path}: its .quarvel folder is a link, belongs to another user or is reached through another user's link; it is not used", "{path}: su carpeta .quarvel es un enlace, pertenece a otro usuario o solo se alcanza por el enlace de otro usuario; no se usa"},
    // A write whose copy, read back from the drive, is not what was written
    {"storage_read_back_mismatch", "{path} : la copie relue sur le support ne correspond pas à ce qui a été écrit (clé USB ou carte défaillante ?) ; rien n'y a été remplacé", "{path}: the copy read back from the drive does not match what was written (a failing USB stick or card?); nothing there was replaced", "{path}: la copia releída del soporte no coincide con lo escrito (¿memoria USB o tarjeta defectuosa?); no se reemplazó nada allí"},
    {"storage_free", "libre", "free", "libre"},
    {"storage_no_seeds", "Aucune seed à exporter", "No seeds to export", "No hay seeds para exportar"},
    {"storage_duplicate", "{n} seed(s) déjà présente(s), ignorée(s)", "{n} seed(s) already present, skipped", "{n} seed(s) ya presentes, omitidas"},
    {"storage_open_folder", "Ouvrir le dossier", "Open folder", "Abrir carpeta"},
    {"storage_path_copied", "Chemin copié", "Path copied", "Ruta copiada"},
    // Checking the copies
    {"verify_action", "Vérifier les copies", "Check copies", "Comprobar las copias"},
    {"verify_title", "Vérification des copies", "Checking the copies", "Comprobación de las copias"},
    {"verify_running", "Lecture de chaque copie...", "Reading every copy...", "Leyendo cada copia..."},
    {"verify_all_whole", "Toutes les copies sont intactes : {n} seed(s), {copies} copie(s) relue(s).", "Every copy is whole: {n} seed(s), {copies} cop(ies) read back.", "Todas las copias están intactas: {n} seed(s), {copies} copia(s) releída(s)."},
    {"verify_found_problems", "{n} problème(s) trouvé(s).", "{n} problem(s) found.", "{n} problema(s) encontrado(s)."},
    {"verify_no_seeds", "Aucune seed dans les dossiers choisis.", "No seed in the chosen folders.", "Ninguna seed en las carpetas elegidas."},
    {"verify_packet_line", "{label} ({id}) : {whole} copie(s) intacte(s) sur {total}", "{label} ({id}): {whole} of {total} cop(ies) whole", "{label} ({id}): {whole} de {total} copia(s) intacta(s)"},
    {"verify_copy_whole", "{path} : intacte", "{path}: whole", "{path}: intacta"},
    {"verify_copy_damaged", "{path} : endommagée ({reason})", "{path}: damaged ({reason})", "{path}: dañada ({reason})"},
    {"verify_copy_missing", "{dir} : copie manquante", "{dir}: copy missing", "{dir}: falta la copia"},
    {"verify_copy_differs", "{path} : lisible, mais diffère d'une autre copie lisible ; aucune n'est réparée, comparez-les en les déchiffrant", "{path}: readable, but differs from another readable copy; neither is repaired, compare them by decrypting", "{path}: legible, pero difiere de otra copia legible; ninguna se repara, compárelas descifrándolas"},
    {"verify_reason_differs", "son contenu diffère de celui des autres copies", "its content differs from the other copies", "su contenido difiere del de las otras copias"},
    {"verify_stray", "{path} : ce fichier ne contient aucune seed lisible et n'a le nom d'aucune autre copie ; il ne peut pas être réparé ({reason})", "{path}: this file holds no readable seed and has the name of no other copy; it cannot be repaired ({reason})", "{path}: este archivo no contiene ninguna seed legible y no tiene el nombre de ninguna otra copia; no se puede reparar ({reason})"},
    {"verify_folder_absent", "{dir} : dossier introuvable (lecteur retiré ?), non vérifié", "{dir}: folder not found (drive removed?), not checked", "{dir}: carpeta no encontrada (¿unidad retirada?), no comprobada"},
    {"verify_folder_refused", "{dir} : refusé (son dossier .quarvel est un lien ou appartient à un autre utilisateur), non vérifié", "{dir}: refused (its .quarvel folder is a link or belongs to another user), not checked", "{dir}: rechazada (su carpeta .quarvel es un enlace o pertenece a otro usuario), no comprobada"},
    {"verify_folder_silent", "{dir} : le dossier ne répond pas, non vérifié", "{dir}: the folder does not answer, not checked", "{dir}: la carpeta no responde, no comprobada"},
    {"verify_repair", "Réparer", "Repair", "Reparar"},
    {"verify_repair_hint", "Les copies endommagées ou manquantes peuvent être réécrites depuis une copie intacte.", "Damaged or missing copies can be rewritten from a whole copy.", "Las copias dañadas o que faltan pueden reescribirse desde una copia intacta."},
    {"verify_repair_cli_hint", "Relancez avec --repair pour réécrire les copies endommagées ou manquantes depuis une copie intacte.", "Run again with --repair to rewrite the damaged or missing copies from a whole copy.", "Vuelva a ejecutar con --repair para reescribir las copias dañadas o que faltan desde una copia intacta."},
    {"verify_repairing", "Réparation...", "Repairing...", "Reparando..."},
    {"verify_repaired_damaged", "{path} : réécrite depuis une copie intacte", "{path}: rewritten from a whole copy", "{path}: reescrita desde una copia intacta"},
    {"verify_repaired_missing", "{path} : copie recréée depuis une copie intacte", "{path}: copy recreated from a whole copy", "{path}: copia recreada desde una copia intacta"},
    {"verify_repair_failed", "{path} : non réparée ({error})", "{path}: not repaired ({error})", "{path}: no reparada ({error})"},
    {"verify_failed", "La vérification n'a pas pu se faire : {error}", "The check could not be made: {error}", "La comprobación no se pudo hacer: {error}"},
    {"verify_unknown_reason", "raison inconnue", "unknown reason", "motivo desconocido"},
    {"verify_close", "Fermer", "Close", "Cerrar"},
    // Checking a paper backup
    {"paper_action", "Vérifier une sauvegarde papier", "Check a paper backup", "Comprobar una copia en papel"},
    {"paper_action_tip", "Vérifier une sauvegarde papier : le texte collé ci-dessus, ou une photo, un scan ou le PDF de la feuille", "Check a paper backup: the text pasted here, or a photo, a scan or the PDF of the sheet", "Comprobar una copia en papel: el texto pegado aquí, o una foto, un escaneo o el PDF de la hoja"},
    {"paper_pick_title", "Choisissez la photo, le scan ou le PDF de la feuille", "Choose the photo, scan or PDF of the sheet", "Elija la foto, el escaneo o el PDF de la hoja"},
    {"paper_title", "Vérification de la sauvegarde papier", "Checking the paper backup", "Comprobación de la copia en papel"},
    {"paper_running", "Lecture de la feuille...", "Reading the sheet...", "Leyendo la hoja..."},
    {"paper_this_seed", "C'est bien la feuille de cette seed.", "This is the sheet of this seed.", "Es la hoja de esta seed."},
    {"paper_other_seed", "Attention : cette feuille n'est pas celle de cette seed.", "Beware: this sheet is not the one of this seed.", "Atención: esta hoja no es la de esta seed."},
    {"paper_loaded_for_test", "La seed de la feuille est chargée : entrez son mot de passe pour vérifier qu'elle s'ouvre.", "The sheet's seed is loaded: enter its password to check that it opens.", "La seed de la hoja está cargada: introduzca su contraseña para comprobar que se abre."},
    {"paper_matches", "La feuille correspond octet pour octet à la seed enregistrée « {label} » ({id}) : {files}", "The sheet matches the stored seed \"{label}\" ({id}) byte for byte: {files}", "La hoja coincide byte a byte con la seed guardada «{label}» ({id}): {files}"},
    {"paper_differs", "La feuille porte l'ID de la seed enregistrée « {label} » ({id}), mais son contenu diffère de chaque copie enregistrée", "The sheet carries the ID of the stored seed \"{label}\" ({id}), but its content differs from every stored copy", "La hoja lleva el ID de la seed guardada «{label}» ({id}), pero su contenido difiere de cada copia guardada"},
    {"paper_not_stored", "La feuille contient une seed (« {label} », {id}) qui n'est enregistrée dans aucun dossier ici", "The sheet holds a seed (\"{label}\", {id}) that is stored in no folder here", "La hoja contiene una seed («{label}», {id}) que no está guardada en ninguna carpeta aquí"},
    {"paper_no_qr", "Aucun QR code trouvé : photographiez ou numérisez la feuille entière, nette et bien éclairée", "No QR code found: photograph or scan the whole sheet, sharp and well lit", "No se encontró ningún código QR: fotografíe o escanee la hoja entera, nítida y bien iluminada"},
    {"paper_several_qr", "Plusieurs QR codes trouvés : ne gardez que la feuille à vérifier dans l'image", "Several QR codes found: keep only the sheet to check in the image", "Se encontraron varios códigos QR: deje solo la hoja que se va a comprobar en la imagen"},
    {"paper_not_a_packet", "Ce n'est pas une seed Quarvel ({reason})", "This is not a Quarvel seed ({reason})", "No es una seed de Quarvel ({reason})"},
    {"paper_unreadable", "Impossible de lire ce fichier ({reason})", "This file cannot be read ({reason})", "No se puede leer este archivo ({reason})"},
    {"paper_image_unreadable", "l'image est illisible ou endommagée", "the image is unreadable or damaged", "la imagen es ilegible o está dañada"},
    {"paper_pdf_unreadable", "le PDF est illisible ou n'a aucune page", "the PDF is unreadable or has no page", "el PDF es ilegible o no tiene ninguna página"},
    {"paper_file_too_large", "le fichier dépasse {max} Mo", "the file is larger than {max} MB", "el archivo supera {max} MB"},
    {"paper_not_a_sheet", "ce n'est ni une image, ni un PDF, ni le texte d'une seed", "it is neither an image, a PDF nor a seed's text", "no es una imagen, ni un PDF, ni el texto de una seed"},
    {"storage_seeds_found", "{n} seed(s) trouvée(s)", "{n} seed(s) found", "{n} seed(s) encontrada(s)"},

    // Paper backups and the export warning of the detail screen
    {"export_html_btn", "Exporter en HTML", "Export as HTML", "Exportar como HTML"},
    {"export_pdf_btn", "Exporter en PDF", "Export as PDF", "Exportar como PDF"},
    {"export_error", "Erreur d'export", "Export error", "Error de exportación"},
    {"export_saved_n", "{ext} enregistré dans {n} dossier(s)", "{ext} saved to {n} folder(s)", "{ext} guardado en {n} carpeta(s)"},
    {"export_no_dirs_error", "Aucun dossier sélectionné. Configurez vos emplacements dans Stockage.", "No folder selected. Configure your locations in Storage.", "Ninguna carpeta seleccionada. Configura tus ubicaciones en Almacenamiento."},
    {"export_section", "EXPORT", "EXPORT", "EXPORTAR"},
    {"export_no_label", "(aucun)", "(none)", "(ninguna)"},
    {"export_date_prefix", "Exporté le", "Exported on", "Exportado el"},
    {"export_algorithm", "Algorithme", "Algorithm", "Algoritmo"},
    {"export_iterations", "itérations", "iterations", "iteraciones"},
    {"export_scan_hint", "Scannez ce QR ou collez le texte ci-dessous dans Quarvel > Déchiffrer.", "Scan this QR or paste the string below into Quarvel > Decrypt.", "Escanea este QR o pega el texto de abajo en Quarvel > Descifrar."},
    {"export_pw_warn", "Le mot de passe ne figure PAS sur cette feuille. Sans lui, personne — pas même Quarvel — ne peut déchiffrer ce paquet.", "The password is NOT on this sheet. Without it nobody — not even Quarvel — can decrypt this packet.", "La contraseña NO figura en esta hoja. Sin ella nadie — ni siquiera Quarvel — puede descifrar este paquete."},
    {"export_howto", "Récupération", "Recovery", "Recuperación"},
    {"export_step_app", "Installez Quarvel depuis quarvel.app : il fonctionne hors ligne, sans compte.", "Install Quarvel from quarvel.app: it works offline, no account needed.", "Instala Quarvel desde quarvel.app: funciona sin conexión y sin cuenta."},
    {"export_step_pwd", "Saisissez le mot de passe choisi lors de cette sauvegarde : la seed réapparaît.", "Enter the password chosen when this backup was made: the seed reappears.", "Introduce la contraseña elegida al crear esta copia: la seed reaparece."},
    {"export_field_hint", "Indice du mot de passe", "Password hint", "Pista de la contraseña"},
    {"export_field_place", "Date et lieu de dépôt", "Date and place of deposit", "Fecha y lugar de depósito"},
    {"export_footer", "Données chiffrées uniquement - Zéro télémétrie", "Encrypted data only - Zero telemetry", "Solo datos cifrados - Cero telemetría"},
    {"export_warn_title", "Export sensible", "Sensitive export", "Exportación sensible"},
    {"export_warn_msg", "Ce fichier contient votre seed CHIFFRÉE, protégée par votre mot de passe. Conservez-le en lieu sûr : le perdre équivaut à perdre votre seed.", "This file contains your ENCRYPTED seed, protected by your password. Store it safely: losing it is the same as losing your seed.", "Este archivo contiene tu seed CIFRADA, protegida por tu contraseña. Guárdalo en un lugar seguro: perderlo equivale a perder tu seed."},
    {"export_warn_continue", "Exporter", "Export", "Exportar"},
    {"export_warn_cancel", "Annuler", "Cancel", "Cancelar"},

    // Password strength
    {"pwd_strength_very_weak", "Très faible", "Very weak", "Muy débil"},
    {"pwd_strength_weak", "Faible", "Weak", "Débil"},
    {"pwd_strength_medium", "Moyen", "Medium", "Media"},
    {"pwd_strength_strong", "Fort", "Strong", "Fuerte"},
    {"pwd_strength_very_strong", "Très fort", "Very strong", "Muy fuerte"},

    // Onboarding
    {"onboard_title_1", "Protegez vos\nseed phrases", "Protect your\nseed phrases", "Protege tus\nseed phrases"},
    {"onboard_sub_1", "Quarvel chiffre vos phrases de récupération avec un chiffrement militaire AES-256-GCM.", "Quarvel encrypts your recovery phrases with military-grade AES-256-GCM encryption.", "Quarvel cifra tus frases de recuperación con cifrado militar AES-256-GCM."},
    {"onboard_title_2", "Chiffrement\nhors pair", "Unmatched\nencryption", "Cifrado\nsin igual"},
    {"onboard_sub_2", "PBKDF2-SHA512 avec 600 000 itérations protège votre mot de passe contre le brute-force.", "PBKDF2-SHA512 with 600,000 iterations protects your password against brute-force.", "PBKDF2-SHA512 con 600.000 iteraciones protege tu contraseña contra la fuerza bruta."},
    {"onboard_title_3", "100% hors ligne\nzero telemetrie", "100% offline\nzero telemetry", "100% sin conexion\ncero telemetria"},
    {"onboard_sub_3", "Aucune donnée ne quitte jamais votre appareil. Aucun serveur, aucune API, aucun pistage.", "No data ever leaves your device. No server, no API, no tracking.", "Ningún dato sale nunca de tu dispositivo. Sin servidor, sin API, sin rastreo."},
    {"onboard_title_4", "Export PDF\net HTML", "PDF & HTML\nexport", "Exportar\nPDF y HTML"},
    {"onboard_sub_4", "Générez une sauvegarde papier avec un QR code scannable. Imprimez-la ou partagez-la en toute sécurité.", "Generate a paper backup with scannable QR code. Print it or share it securely.", "Genera una copia en papel con código QR escaneable. Imprímela o compártela de forma segura."},
    {"onboard_title_5", "Import &\nexport facile", "Easy import\n& export", "Importar y\nexportar facil"},
    {"onboard_sub_5", "Exportez toutes vos seeds dans un fichier. Importez-les sur un autre appareil en un clic.", "Export all your seeds to a file. Import them on another device in one tap.", "Exporta todas tus seeds a un archivo. Impórtalas en otro dispositivo con un toque."},
    {"onboard_desktop_subtitle", "Vos phrases de récupération, chiffrées et sécurisées", "Your seed phrases, encrypted and secure", "Tus frases de recuperación, cifradas y seguras"},
    {"onboard_start", "Commencer", "Get started", "Empezar"},

    // Lock screen
    {"lock_title", "Application verrouillée", "App locked", "Aplicación bloqueada"},
    {"lock_pin_wrong", "PIN incorrect", "Wrong PIN", "PIN incorrecto"},
    {"lock_pin_remaining", "{n} tentative(s) restante(s)", "{n} attempt(s) remaining", "{n} intento(s) restante(s)"},
    {"lock_pin_locked", "Trop de tentatives. Réessayez dans {s}s", "Too many attempts. Retry in {s}s", "Demasiados intentos. Reintentar en {s}s"},
    {"lock_pin_missing_title", "PIN introuvable", "PIN record missing", "Falta el registro del PIN"},
    {"lock_pin_missing", "L'enregistrement du PIN est introuvable : le coffre sécurisé a été supprimé ou remplacé. Choisissez un nouveau PIN pour ouvrir Quarvel. Vos seeds restent scellées par leurs mots de passe.", "The PIN record is missing: the secure store was deleted or replaced. Choose a new PIN to open Quarvel. Your seeds stay sealed by their passwords.", "Falta el registro del PIN: el almacén seguro se borró o se sustituyó. Elige un PIN nuevo para abrir Quarvel. Tus seeds siguen selladas por sus contraseñas."},

    // The secure store (PIN record and wrong-password counters) when it fails: what happened and what to do
    {"store_unreadable_file", "Le coffre sécurisé est illisible : {path}. Tant qu'il l'est, aucun PIN n'est vérifié et aucune tentative de mot de passe n'est comptée. Déplacez ce fichier ailleurs (gardez-le), puis réessayez : Quarvel vous demandera un nouveau PIN. Vos seeds restent scellées par leurs mots de passe.", "The secure store cannot be read: {path}. Until it can, no PIN is checked and no password attempt is counted. Move this file aside (keep it), then try again: Quarvel will ask for a new PIN. Your seeds stay sealed by their passwords.", "El almacén seguro no se puede leer: {path}. Mientras tanto, no se comprueba ningún PIN ni se cuenta ningún intento de contraseña. Mueve este archivo a otro sitio (consérvalo) y vuelve a intentarlo: Quarvel te pedirá un PIN nuevo. Tus seeds siguen selladas por sus contraseñas."},
    {"store_unreadable_keyring", "Le coffre sécurisé du trousseau (service « quarvel », entrée « secure_store ») est illisible. Tant qu'il l'est, aucun PIN n'est vérifié et aucune tentative de mot de passe n'est comptée. Supprimez cette entrée avec l'outil du trousseau (par exemple « Mots de passe et clés »), puis réessayez : Quarvel vous demandera un nouveau PIN. Vos seeds restent scellées par leurs mots de passe.", "The secure store in the desktop keyring (service \"quarvel\", entry \"secure_store\") cannot be read. Until it can, no PIN is checked and no password attempt is counted. Remove that entry with the keyring's own tool (for example \"Passwords and Keys\"), then try again: Quarvel will ask for a new PIN. Your seeds stay sealed by their passwords.", "El almacén seguro del llavero (servicio «quarvel», entrada «secure_store») no se puede leer. Mientras tanto, no se comprueba ningún PIN ni se cuenta ningún intento de contraseña. Borra esa entrada con la herramienta del llavero (por ejemplo «Contraseñas y claves») y vuelve a intentarlo: Quarvel te pedirá un PIN nuevo. Tus seeds siguen selladas por sus contraseñas."},
    {"store_full", "Le coffre sécurisé est plein (16 Mio) : rien n'a été écrit, il est inchangé. « Réinitialiser tous les verrouillages » dans les paramètres libère de la place.", "The secure store is full (16 MiB): nothing was written, it is unchanged. \"Reset all locks\" in the settings frees its space.", "El almacén seguro está lleno (16 MiB): no se escribió nada, sigue igual. «Restablecer todos los bloqueos» en los ajustes libera espacio."},
    {"store_key_refused", "L'identifiant de cette seed est trop long pour que ses tentatives soient comptées : la tentative est refusée et rien n'a été modifié.", "This seed's id is too long for its attempts to be counted: the attempt is refused and nothing was changed.", "El identificador de esta seed es demasiado largo para contar sus intentos: el intento se rechaza y no se cambió nada."},
    {"store_failed", "Le coffre sécurisé n'a pas pu être utilisé ({error}). Réessayez.", "The secure store could not be used ({error}). Try again.", "No se pudo usar el almacén seguro ({error}). Vuelve a intentarlo."},

    // Lock set-up screen
    {"lock_setup_choose_pin", "Choisissez un PIN à 4 chiffres", "Choose a 4-digit PIN", "Elige un PIN de 4 dígitos"},
    {"lock_setup_confirm_pin", "Confirmez votre PIN", "Confirm your PIN", "Confirma tu PIN"},
    {"lock_setup_mismatch", "Les codes ne correspondent pas", "Codes do not match", "Los códigos no coinciden"},

    // Accessible names and status announcements of controls that show an icon or a picture rather than a text
    {"pin_key_delete", "Effacer le dernier chiffre", "Delete the last digit", "Borrar el último dígito"},
    {"pin_dots_count", "{n} chiffre(s) saisi(s) sur {total}", "{n} of {total} digits entered", "{n} de {total} dígitos introducidos"},
    {"pin_dialog_close", "Fermer sans changer le PIN", "Close without changing the PIN", "Cerrar sin cambiar el PIN"},
    {"field_show_secret", "Afficher le mot de passe", "Show the password", "Mostrar la contraseña"},
    {"field_hide_secret", "Masquer le mot de passe", "Hide the password", "Ocultar la contraseña"},
    {"seeds_search_icon", "Rechercher", "Search", "Buscar"},
    {"detail_qr_image", "QR code du paquet chiffré", "QR code of the encrypted packet", "Código QR del paquete cifrado"},
    {"decrypt_packet_close", "Retirer ce paquet", "Remove this packet", "Quitar este paquete"},
    {"seeds_card_open", "Ouvrir", "Open", "Abrir"},

    // Shared words
    {"offline", "Hors ligne", "Offline", "Sin conexión"},
    {"online", "En ligne", "Online", "En línea"},
    {"delete", "Supprimer", "Delete", "Eliminar"},
    {"back", "Retour", "Back", "Atrás"},
    {"error", "Erreur", "Error", "Error"},

    // The secure store and the desktop keyring: waiting, failures, start-up
    {"store_wait_keyring", "Quarvel attend le trousseau du bureau…", "Waiting for the desktop keyring…", "Esperando al llavero del escritorio…"},
    {"store_wait_prompt", "Le trousseau demande son mot de passe dans sa propre fenêtre. Répondez-y pour continuer, ou annulez.", "The keyring asks for its password in a window of its own. Answer it to go on, or cancel.", "El llavero pide su contraseña en una ventana propia. Respóndela para continuar o cancela."},
    {"store_wait_cancel", "Annuler", "Cancel", "Cancelar"},
    {"store_try_again", "Réessayer", "Try again", "Reintentar"},
    {"store_err_unlock", "Le coffre sécurisé est dans le trousseau du bureau, qui est verrouillé. Déverrouillez le trousseau pour continuer.", "The secure store is in the desktop keyring, which is locked. Unlock the keyring to go on.", "El almacén seguro está en el llavero del escritorio, que está bloqueado. Desbloquea el llavero para continuar."},
    {"store_err_silent", "Le coffre sécurisé est dans le trousseau du bureau, qui ne répond pas. Vérifiez que le trousseau fonctionne, puis réessayez.", "The secure store is in the desktop keyring, which does not answer. Check that the keyring is running, then try again.", "El almacén seguro está en el llavero del escritorio, que no responde. Comprueba que el llavero funciona y vuelve a intentarlo."},
    {"store_err_refused", "Le trousseau du bureau a refusé l'accès au coffre sécurisé : {error}", "The desktop keyring refused access to the secure store: {error}", "El llavero del escritorio denegó el acceso al almacén seguro: {error}"},
    {"pin_save_failed", "Le code PIN n'a pas pu être enregistré. Saisissez-le de nouveau pour réessayer.", "The PIN could not be stored. Type it again to try again.", "No se pudo guardar el PIN. Vuelve a escribirlo para reintentar."},
    {"startup_problem_title", "Quarvel ne peut pas encore s'ouvrir", "Quarvel cannot open yet", "Quarvel aún no puede abrirse"},
    {"startup_problem_other", "Le démarrage a échoué : {error}", "Start-up failed: {error}", "El arranque falló: {error}"},
    {"settings_err_failed", "La modification n'a pas pu être enregistrée : {error}", "The change could not be saved: {error}", "No se pudo guardar el cambio: {error}"},
    {"settings_store_title", "Coffre sécurisé", "Secure store", "Almacén seguro"},
    {"settings_store_keyring", "Dans le trousseau du bureau", "In the desktop keyring", "En el llavero del escritorio"},
    {"settings_store_file", "Dans un fichier réservé à votre compte (0600)", "In a file only your account can read (0600)", "En un archivo que solo tu cuenta puede leer (0600)"},
    {"settings_store_file_dismissed", "Dans un fichier réservé à votre compte (0600) : la fenêtre du trousseau a été annulée", "In a file only your account can read (0600): the keyring's prompt was cancelled", "En un archivo que solo tu cuenta puede leer (0600): se canceló la ventana del llavero"},
    {"settings_store_file_missing", "Dans un fichier réservé à votre compte (0600) : aucun trousseau du bureau ne répond", "In a file only your account can read (0600): no desktop keyring answers", "En un archivo que solo tu cuenta puede leer (0600): ningún llavero del escritorio responde"},
    {"settings_store_unavailable", "Dans le trousseau du bureau, qui ne répond pas ou est verrouillé", "In the desktop keyring, which is locked or does not answer", "En el llavero del escritorio, que está bloqueado o no responde"},
    {"understood", "Compris", "Got it", "Entendido"},

    // quarvel-cli: the tool's own messages (its --help stays in English)
    {"cli_cannot_read_stdin", "impossible de lire l'entrée standard", "cannot read standard input", "no se puede leer la entrada estándar"},
    {"cli_read_folder", "impossible de lire {path} : c'est un dossier", "cannot read {path}: it is a folder", "no se puede leer {path}: es una carpeta"},
    {"cli_cannot_read", "impossible de lire {path} : {error}", "cannot read {path}: {error}", "no se puede leer {path}: {error}"},
    {"cli_stdin_name", "l'entrée standard", "standard input", "la entrada estándar"},
    {"cli_file_unreadable", "{path} : ce fichier de seed ne peut pas être lu, il n'est pas listé ({reason})", "{path}: this seed file cannot be read and is not listed ({reason})", "{path}: este archivo de seed no se puede leer y no se lista ({reason})"},
    {"cli_folder_silent", "{path} : le dossier ne répond pas, ses seeds ne sont pas listées", "{path}: the folder does not answer, its seeds are not listed", "{path}: la carpeta no responde, sus seeds no se listan"},
    {"cli_folder_refused", "{path} : refusé, son dossier .quarvel est un lien, appartient à un autre utilisateur ou n'est atteint que par le lien d'un autre utilisateur ; ses seeds ne sont pas listées", "{path}: refused, its .quarvel folder is a link, belongs to another user or is reached through another user's link; its seeds are not listed", "{path}: rechazada, su carpeta .quarvel es un enlace, pertenece a otro usuario o solo se alcanza por el enlace de otro usuario; sus seeds no se listan"},
    {"cli_input_too_large", "l'entrée est trop grande pour un paquet", "the input is too large for a packet", "la entrada es demasiado grande para un paquete"},
    {"cli_not_utf8", "{what} : ce n'est pas du texte UTF-8", "the {what} is not UTF-8 text", "{what}: no es texto UTF-8"},
    {"cli_fd_needs_number", "{option} attend un numéro de descripteur de fichier", "{option} needs a file descriptor number", "{option} requiere un número de descriptor de archivo"},
    {"cli_fd_not_open", "le descripteur de fichier {n} donné à {option} n'est pas ouvert", "file descriptor {n} given to {option} is not open", "el descriptor de archivo {n} dado a {option} no está abierto"},
    {"cli_fd_read_error", "impossible de lire le descripteur de fichier {n} : {error}", "cannot read file descriptor {n}: {error}", "no se puede leer el descriptor de archivo {n}: {error}"},
    {"cli_fd_line_too_long", "une ligne du descripteur de fichier {n} est trop longue", "a line on file descriptor {n} is too long", "una línea del descriptor de archivo {n} es demasiado larga"},
    {"cli_no_line_stdin", "{what} : aucune ligne sur l'entrée standard", "no {what} on standard input", "{what}: ninguna línea en la entrada estándar"},
    {"cli_no_line_fd", "{what} : aucune ligne sur le descripteur de fichier {n}", "no {what} on file descriptor {n}", "{what}: ninguna línea en el descriptor de archivo {n}"},
    {"cli_no_terminal", "aucun terminal pour demander : {what} ({hint})", "no terminal to ask for the {what} ({hint})", "no hay terminal para pedir: {what} ({hint})"},
    {"cli_cannot_write", "impossible d'écrire {path} : {error}", "cannot write {path}: {error}", "no se puede escribir {path}: {error}"},
    {"cli_option_twice", "{option} est donnée deux fois", "{option} is given twice", "{option} se indica dos veces"},
    {"cli_option_needs_value", "{option} attend une valeur", "{option} needs a value", "{option} requiere un valor"},
    {"cli_unknown_option", "option inconnue {option}", "unknown option {option}", "opción desconocida {option}"},
    {"cli_unknown_command", "commande inconnue « {name} » (voir quarvel-cli --help)", "unknown command \"{name}\" (see quarvel-cli --help)", "comando desconocido «{name}» (ver quarvel-cli --help)"},
    {"cli_no_arguments", "{name} ne prend aucun argument", "{name} takes no arguments", "{name} no admite argumentos"},
    {"cli_unexpected_argument", "{name} : argument inattendu « {arg} »", "{name}: unexpected argument \"{arg}\"", "{name}: argumento inesperado «{arg}»"},
    {"cli_one_packet", "{name} lit un seul paquet (voir quarvel-cli {name} --help)", "{name} reads one packet (see quarvel-cli {name} --help)", "{name} lee un solo paquete (ver quarvel-cli {name} --help)"},
    {"cli_one_seed_id", "{name} attend un ID de seed", "{name} takes one seed id", "{name} requiere un ID de seed"},
    {"cli_no_seed_id", "aucune seed enregistrée n'a l'ID « {id} » (voir quarvel-cli list)", "no stored seed has the ID \"{id}\" (see quarvel-cli list)", "ninguna seed guardada tiene el ID «{id}» (ver quarvel-cli list)"},
    {"cli_paste_packet", "Collez le paquet, puis appuyez sur Ctrl+D sur une nouvelle ligne.", "Paste the packet, then press Ctrl+D on a new line.", "Pegue el paquete y pulse Ctrl+D en una línea nueva."},
    {"cli_store_no_keyring", "aucun trousseau ne répond : {error}", "no keyring answers: {error}", "ningún llavero responde: {error}"},
    {"cli_store_keyring_refused", "le trousseau a refusé : {error}", "the keyring refused: {error}", "el llavero se negó: {error}"},
    {"cli_store_keyring_timeout", "le trousseau n'a pas répondu dans les {n} ms", "the keyring did not answer within {n} ms", "el llavero no respondió en {n} ms"},
    {"cli_store_keyring_corrupt", "l'entrée du trousseau est corrompue ; elle est laissée telle quelle", "the keyring entry is corrupt; it is left as it is", "la entrada del llavero está dañada; se deja tal cual"},
    {"cli_store_file_unusable", "le fichier n'a pas pu être lu, il n'a donc pas été déplacé dans le trousseau : {error}", "the file could not be read, so it was not moved into the keyring: {error}", "no se pudo leer el archivo, así que no se movió al llavero: {error}"},
    {"cli_store_marker_failed", "le déplacement dans le trousseau n'a pas pu être noté : {error}", "the move into the keyring could not be recorded: {error}", "no se pudo anotar el traslado al llavero: {error}"},
    {"cli_store_unavailable", "le coffre est dans le trousseau, qui ne répond pas", "the store is in the keyring, which does not answer", "el almacén está en el llavero, que no responde"},
    {"cli_store_keyring_dismissed", "la fenêtre du trousseau a été annulée", "the keyring's prompt was cancelled", "se canceló la ventana del llavero"},
    {"cli_store_not_moved", "un trousseau répond ; le coffre y sera déplacé à la première écriture", "a keyring answers; the store moves into it at the first write", "un llavero responde; el almacén se moverá a él en la primera escritura"},
    {"cli_what_packet", "paquet", "packet", "paquete"},
    {"cli_what_phrase", "phrase de récupération", "phrase", "frase de recuperación"},
    {"cli_what_password", "mot de passe", "password", "contraseña"},
    {"cli_prompt_phrase", "Phrase de récupération (masquée) : ", "Recovery phrase (not shown): ", "Frase de recuperación (oculta): "},
    {"cli_prompt_password", "Mot de passe (masqué) : ", "Password (not shown): ", "Contraseña (oculta): "},
    {"cli_prompt_password_again", "Mot de passe, à nouveau : ", "Password again: ", "Contraseña de nuevo: "},
    {"cli_hint_fd", "utilisez {option} N", "use {option} N", "use {option} N"},
    {"cli_dir_needs_folder", "--dir attend un dossier", "--dir needs a folder", "--dir requiere una carpeta"},
    {"cli_deriving", "Dérivation de la clé ({n} itérations PBKDF2)...", "Deriving the key ({n} PBKDF2 iterations)...", "Derivando la clave ({n} iteraciones PBKDF2)..."},
    {"cli_seed_locked", "trop de mots de passe erronés : cette seed est verrouillée, réessayez dans {s} s", "too many wrong passwords: this seed is locked, try again in {s} s", "demasiadas contraseñas incorrectas: esta seed está bloqueada, reintente en {s} s"},
    {"cli_wrong_password_left", "mot de passe erroné ou paquet endommagé ({n} tentative(s) restante(s))", "wrong password or damaged packet ({n} attempt(s) left)", "contraseña incorrecta o paquete dañado ({n} intento(s) restante(s))"},
    {"cli_wrong_password_locked", "mot de passe erroné ou paquet endommagé ; la seed est maintenant verrouillée pour {s} s", "wrong password or damaged packet; the seed is now locked for {s} s", "contraseña incorrecta o paquete dañado; la seed queda bloqueada durante {s} s"},
    {"cli_encrypt_no_file", "encrypt ne prend aucun fichier ; les secrets ne sont jamais lus sur la ligne de commande (voir quarvel-cli encrypt --help)", "encrypt takes no file argument; secrets are never taken from the command line (see quarvel-cli encrypt --help)", "encrypt no admite archivos; los secretos nunca se toman de la línea de comandos (ver quarvel-cli encrypt --help)"},
    {"cli_out_needs_file", "--out attend un nom de fichier", "--out needs a file name", "--out requiere un nombre de archivo"},
    {"cli_phrase_empty", "la phrase est vide", "the phrase is empty", "la frase está vacía"},
    {"cli_passwords_differ", "les deux mots de passe diffèrent ; rien n'a été chiffré", "the two passwords differ; nothing was encrypted", "las dos contraseñas difieren; no se cifró nada"},
    {"cli_password_too_short", "le mot de passe doit contenir au moins {n} caractères", "the password needs at least {n} characters", "la contraseña necesita al menos {n} caracteres"},
    {"cli_packet_written", "Paquet écrit dans {path}", "Packet written to {path}", "Paquete escrito en {path}"},
    {"cli_no_storage_chosen", "aucun dossier de stockage choisi : choisissez-en un avec quarvel-cli locations select CHEMIN (ou locations add CHEMIN), ou utilisez --dir DOSSIER", "no storage folder chosen: choose one with quarvel-cli locations select PATH (or locations add PATH), or give --dir DIR", "ninguna carpeta de almacenamiento elegida: elija una con quarvel-cli locations select RUTA (o locations add RUTA), o use --dir CARPETA"},
    {"cli_no_storage_folder", "aucun dossier de stockage", "no storage folder", "ninguna carpeta de almacenamiento"},
    {"cli_backup_usage", "backup attend un ID de seed et --pdf ou --html (voir quarvel-cli backup --help)", "backup takes one seed ID and either --pdf or --html (see quarvel-cli backup --help)", "backup requiere un ID de seed y --pdf o --html (ver quarvel-cli backup --help)"},
    {"cli_not_deleted", "seed « {id} » non supprimée : aucune copie trouvée, ou une copie n'a pas pu être supprimée", "seed \"{id}\" not deleted: no copy found, or a copy could not be removed", "seed «{id}» no eliminada: no se encontró ninguna copia, o una copia no pudo eliminarse"},
    {"cli_deleted", "supprimée : {id}", "deleted {id}", "eliminada: {id}"},
    {"cli_export_format_values", "export : --format vaut json ou compact", "export: --format is json or compact", "export: --format es json o compact"},
    {"cli_export_format_required", "export : --format json|compact est obligatoire", "export: --format json|compact is required", "export: --format json|compact es obligatorio"},
    {"cli_warn_word_count", "attention : la phrase compte {n} mots ; une phrase BIP39 en a 12, 15, 18, 21 ou 24", "warning: the phrase has {n} words; BIP39 phrases have 12, 15, 18, 21 or 24", "aviso: la frase tiene {n} palabras; las frases BIP39 tienen 12, 15, 18, 21 o 24"},
    {"cli_warn_unknown_words", "attention : {n} mot(s) de la phrase ne figurent pas dans sa liste BIP39 ({list})", "warning: {n} word(s) of the phrase are not in its BIP39 list ({list})", "aviso: {n} palabra(s) de la frase no están en su lista BIP39 ({list})"},
    {"cli_import_one_file", "import attend un seul fichier", "import takes one file", "import requiere un solo archivo"},
    {"cli_warning", "attention : {text}", "warning: {text}", "aviso: {text}"},
    {"cli_locations_needs_path", "locations {action} attend au moins un CHEMIN", "locations {action} needs at least one PATH", "locations {action} requiere al menos una RUTA"},
    {"cli_locations_not_listed", "« {path} » n'est pas un emplacement de stockage (voir quarvel-cli locations ; ajoutez un dossier avec quarvel-cli locations add CHEMIN)", "\"{path}\" is not a storage location (see quarvel-cli locations; add a folder with quarvel-cli locations add PATH)", "«{path}» no es una ubicación de almacenamiento (ver quarvel-cli locations; añada una carpeta con quarvel-cli locations add RUTA)"},
    {"cli_locations_add_one", "locations add attend un seul CHEMIN", "locations add takes one PATH", "locations add requiere una sola RUTA"},
    {"cli_not_a_folder", "« {path} » n'est pas un dossier", "\"{path}\" is not a folder", "«{path}» no es una carpeta"},
    {"cli_locations_unexpected", "locations : argument inattendu « {arg} » (voir quarvel-cli locations --help)", "locations: unexpected argument \"{arg}\" (see quarvel-cli locations --help)", "locations: argumento inesperado «{arg}» (ver quarvel-cli locations --help)"},
    {"cli_interrupted_decrypt", "interrompu : la dérivation de la clé a été annulée ; rien n'a été déchiffré", "interrupted: the key derivation was cancelled; nothing was decrypted", "interrumpido: se canceló la derivación de la clave; no se descifró nada"},
    {"cli_interrupted_encrypt", "interrompu : la dérivation de la clé a été annulée ; rien n'a été chiffré", "interrupted: the key derivation was cancelled; nothing was encrypted", "interrumpido: se canceló la derivación de la clave; no se cifró nada"},
    {"cli_what_pin", "PIN", "PIN", "PIN"},
    {"cli_prompt_pin", "PIN (masqué) : ", "PIN (not shown): ", "PIN (oculto): "},
    {"cli_pin_wrong_left", "PIN erroné ({n} tentative(s) restante(s)) ; aucun verrou n'a été levé", "wrong PIN ({n} attempt(s) left); no lock was reset", "PIN incorrecto ({n} intento(s) restante(s)); no se desbloqueó nada"},
    {"cli_pin_locked", "trop de PIN erronés : le PIN est verrouillé, réessayez dans {s} s ; aucun verrou n'a été levé", "too many wrong PINs: the PIN is locked, try again in {s} s; no lock was reset", "demasiados PIN incorrectos: el PIN está bloqueado, reintente en {s} s; no se desbloqueó nada"},
    {"cli_pin_empty", "aucun PIN saisi ; aucun verrou n'a été levé", "no PIN given; no lock was reset", "no se indicó ningún PIN; no se desbloqueó nada"},
};
// clang-format on

constexpr std::array<const char*, 3> kLocales = {"fr", "en", "es"};

// Decides which characters a key may hold: a to z, 0 to 9 and the underscore. Digits are needed by
// keys such as "val_min8" and "onboard_title_1". It is constexpr because
// keysAreWellFormedAndUnique calls it while the program is being compiled.
constexpr bool isKeyChar(char c)
{
    // The range tests rely on the letters being contiguous, as they are in ASCII. Capitals,
    // spaces, hyphens and dots fail them. So does an accented letter, whose UTF-8 bytes all lie
    // outside ASCII: "é" is the two bytes 0xC3 0xA9, and neither falls in a range whether char is
    // signed or not.
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Every key is non-empty lower-case ASCII with underscores, and appears once.
constexpr bool keysAreWellFormedAndUnique()
{
    // One pass does both jobs: it checks the spelling of row i, then compares it with the rows
    // after it. Everything in the loop must stay usable in a constant expression, so no QString or
    // other run-time type can be brought in here.
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        // The view gives the key a length and a comparison by content. Comparing the char pointers
        // themselves would compare addresses, which says nothing about whether two literals spell
        // the same key. Measuring a null key is not a constant expression, so a row without a key
        // stops the build as well.
        const std::string_view key(kRows[i].key);
        // The empty test has to come first, because front() and back() may not be called on an
        // empty view. The two ends need a test of their own since isKeyChar accepts an underscore
        // wherever it stands: "_home" and "home_" would pass the character loop below, but are
        // refused here.
        if (key.empty() || key.front() == '_' || key.back() == '_') {
            return false;
        }
        for (const char c : key) {
            // One bad character is enough to refuse the whole table. "nav_Home" stops at the H and
            // "nav-home" at the hyphen. Keeping keys to ASCII is also what allows rowIndex and
            // keys to convert them with fromLatin1, which maps each byte to one character.
            if (!isKeyChar(c)) {
                return false;
            }
        }
        // Starting at i + 1 compares each pair once and keeps a row from being compared with
        // itself. Four rows need 3 + 2 + 1 = 6 comparisons. The number grows with the square of
        // the table, and compilers limit how much work one constant expression may do, so a much
        // larger table may need that limit raised.
        for (std::size_t j = i + 1; j < std::size(kRows); ++j) {
            // The comparison covers the whole key, so one key may begin with another:
            // "detail_location" and "detail_locations" are two different keys. A repeated key is
            // refused even when the two rows carry the same texts.
            if (key == std::string_view(kRows[j].key)) {
                return false;
            }
        }
    }
    // Reached only when each key has passed the spelling test and no pair matched. An empty table
    // could not get this far, since an array without a size needs at least one row.
    return true;
}
// Evaluated by the compiler, so it costs nothing at run time and a mistyped key cannot reach a
// running program. Uniqueness matters to rowIndex: QHash::insert replaces the value of a key it
// already holds, so of two rows with one key only the later would be found, while keys would list
// both.
static_assert(keysAreWellFormedAndUnique(), "text keys must be lower-case words joined by underscores, each once");

// Every row carries all three languages.
constexpr bool rowsAreComplete()
{
    // Looks only at the three texts, since the key has its own check above. It cannot tell whether
    // a translation is right; it makes sure that there is something to show in each column, so
    // that switching the language does not leave a label blank.
    for (const AppStringRow& row : kRows) {
        // The three null tests stand before the three reads, and || stops at the first one that is
        // true, so a null pointer is never read through. Reading the first character is enough to
        // detect an empty text, as an empty literal holds only its terminator. A row written one
        // string short is caught here too.
        if (row.fr == nullptr || row.en == nullptr || row.es == nullptr || *row.fr == '\0' || *row.en == '\0' ||
            *row.es == '\0') {
            return false;
        }
    }
    // True means that each column has a text, not that the three texts agree. Placeholders are not
    // compared between the languages, so whoever edits a row must keep the same names in each:
    // "decrypt_attempts" has {n} and {max} in all three. A name changed in one language would stay
    // unfilled there.
    return true;
}
// Because of this, textIn returns a usable text for any row of the table whenever it is asked for
// one of its three codes. What is left for resolve to handle is a code without a column, or a row
// that does not come from this table.
static_assert(rowsAreComplete(), "every text row needs its French, English and Spanish text");

// Index into kLocales of the current language. Atomic so that a lookup made off the interface thread (a sheet
// written by a worker) still reads a whole value.
std::atomic<int> g_locale{0};

// Gives the hash from key to table row that find uses, so a lookup does not have to walk the
// table. The values are pointers into kRows, which has static storage and is constant, so they
// stay valid and the texts are not copied. Callers get a const reference and cannot add or change
// entries.
const QHash<QString, const AppStringRow*>& rowIndex()
{
    // A function-local static is initialized on the first call, and the language guarantees that
    // this happens once even if several threads arrive together; the others wait until it is done.
    // From then on the hash is only read, so lookups need no lock. Calling the lambda on the spot
    // lets the finished hash be const although filling it takes many steps.
    static const QHash<QString, const AppStringRow*> index = [] {
        QHash<QString, const AppStringRow*> built;
        // The final size is known, so room is made once instead of growing and rehashing step by
        // step while the rows go in. The cast is there because std::size gives an unsigned value
        // and Qt's containers count with the signed qsizetype.
        built.reserve(static_cast<qsizetype>(std::size(kRows)));
        // The loop variable has to be a reference, because its address is stored below. With a
        // copy, each stored pointer would refer to a loop variable that is gone after its turn,
        // instead of to the row in the table.
        for (const AppStringRow& row : kRows) {
            // The key becomes a QString so that it hashes and compares like the QString that
            // callers pass in: the row "nav_home" is found by QString("nav_home"). No entry is
            // overwritten here, because the check above has already ruled out repeated keys.
            built.insert(QString::fromLatin1(row.key), &row);
        }
        return built;
    }();
    // Returned by reference, so the hash is neither copied nor rebuilt on later calls. It stays in
    // place until the program's static objects are destroyed at exit.
    return index;
}

// Picks the column of a row by language code. The result is borrowed: it points to a literal of
// the table, must not be freed and holds UTF-8. A new language needs a field in the row type, a
// text in each row, a test in rowsAreComplete, a branch here and an entry in kLocales. Without the
// branch, resolve would show French for it.
const char* textIn(const AppStringRow& row, const QString& locale)
{
    // The match is exact and case-sensitive. "fr" is known, while "FR", "fr_FR" and "french" are
    // not and fall through to the null at the end. A caller that starts from a system locale name
    // has to reduce it to the two-letter code first.
    if (locale == QLatin1String("fr")) {
        return row.fr;
    }
    if (locale == QLatin1String("en")) {
        return row.en;
    }
    if (locale == QLatin1String("es")) {
        return row.es;
    }
    // Null says that there is no column for this code, which is a different matter from an empty
    // text. The choice of a replacement is left to resolve, so the fallback language is decided in
    // one place.
    return nullptr;
}

} // namespace

// The usual way to get a text: it finds the row, reads the current language and lets resolve do
// the rest. With "en" set, the key "nav_home" gives "Home"; with "es" it gives "Inicio". The
// language is read afresh on each call, so calls made after setLocale answer in the new language,
// while strings handed out earlier keep the old one.
QString AppStrings::t(const QString& key, const Params& params)
{
    // The language is read once per call and passed on as a value. If another thread changes it
    // meanwhile, this text still comes whole from one column. Two calls in a row can differ in
    // language, however, so a document that must be in one language should read the locale once
    // and call resolve with it. The key is passed next to the row because resolve needs it when
    // the row is null.
    return resolve(find(key), key, currentLocale(), params);
}

// Depends on its arguments alone and does not read the current language, so it can produce a text
// in a language other than the one on screen. For the row of "nav_back", the locale "es" gives
// "Volver" and "en" gives "Back". The row may be null, as find returns it for an unknown key, so
// the result of find can be passed straight in.
QString AppStrings::resolve(const AppStringRow* row, const QString& key, const QString& locale, const Params& params)
{
    // An unknown key comes back as its own text: asking for "nav_hme" shows "nav_hme". The screen
    // then names the key that is missing, rather than staying blank or failing. The function
    // returns before the placeholder loop, so params have no effect on such a key.
    if (row == nullptr) {
        return key;
    }
    const char* raw = textIn(*row, locale);
    // A language without a column falls back to French, which is also the language at start-up.
    // For the row of "nav_settings", a locale of "de" gives "Paramètres". The caller is not told
    // that the fallback was used.
    if (raw == nullptr) {
        raw = row->fr;
    }
    // The table's texts are UTF-8 and have to be decoded as such: the "è" of "Paramètres" is two
    // bytes, which a Latin-1 conversion would turn into two wrong characters. The null test
    // matters only for a row from elsewhere, since a row of this table has a French text. The key
    // is the last resort, as it is for an unknown row.
    QString text = raw != nullptr ? QString::fromUtf8(raw) : key;
    // The replacements are made one after another in the text built so far, in the order in which
    // params is iterated. With no params the loop does nothing and the text is returned as it
    // stands in the table, including any placeholders.
    for (const auto& [name, value] : params) {
        // Puts the braces around the name, so callers pass "n" and not "{n}". replace changes
        // every occurrence and respects case: "cli_one_packet" has {name} twice, and with
        // "decrypt" its English text becomes "decrypt reads one packet (see quarvel-cli decrypt
        // --help)". A name that the text lacks changes nothing, and a placeholder without a param
        // stays visible. Other braces are left alone, such as those of the JSON sample in
        // "decrypt_paste_hint".
        text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    }
    // The result is a string of its own that shares nothing with the table, so a caller may change
    // it or keep it. Values were put in as they are, without escaping; a caller that places the
    // text in HTML has to escape it for that purpose.
    return text;
}

// Looks up the row without choosing a language. The returned pointer is borrowed from the table
// and stays valid while the program runs, so it can be kept and passed to resolve again later, for
// example after a language change, without another hash lookup. Keys match exactly, capitals
// included.
const AppStringRow* AppStrings::find(const QString& key)
{
    // value() gives the stated default for a missing key and leaves the hash as it is. The null it
    // returns for an unknown key is what resolve tests for first. The first call from any thread
    // pays for building the hash.
    return rowIndex().value(key, nullptr);
}

// Gives the two-letter code of the language in use, "fr" until setLocale has accepted another one.
// The code is one of those in supportedLocales, so it can be passed to resolve or back to
// setLocale as it is.
QString AppStrings::currentLocale()
{
    // The array access does not check its index, and relies on g_locale holding a position within
    // kLocales. That holds because it starts at 0 and setLocale is the only writer, storing only
    // an index that its own loop reached: 0, 1 or 2. Any new code that writes g_locale has to keep
    // to that range.
    return QString::fromLatin1(kLocales[static_cast<std::size_t>(g_locale.load())]);
}

// Changes the language for lookups made from now on, in the whole process. A code that is not
// supported leaves the current language as it was and gives the caller no sign of it; comparing
// currentLocale with the code afterwards shows whether it was taken. Nothing is sent out from
// here, so a view that already shows text has to ask for it again.
void AppStrings::setLocale(const QString& code)
{
    // Searches for the position of the code, since the position is what gets stored. The order of
    // kLocales therefore matters in two ways: the first entry is the language at start-up, and
    // supportedLocales returns the codes in that order. textIn goes by code instead, so the texts
    // do not depend on the order.
    for (std::size_t i = 0; i < kLocales.size(); ++i) {
        // The whole code has to match, as in textIn: "en" is found at position 1, while "EN" or
        // "en_GB" matches nothing. Both functions must know the same codes. One listed in kLocales
        // but missing from textIn could be set here, and its texts would then come out in French.
        if (code == QLatin1String(kLocales[i])) {
            // A single atomic store, so a lookup on another thread reads either the old index or
            // the new one. The strings themselves are constant and need no further protection. The
            // cast cannot lose anything, as the index is below the small size of kLocales.
            g_locale.store(static_cast<int>(i));
            // Ends the search at the match. A search that runs to the end of the array has stored
            // nothing, which is how an unknown code leaves the language unchanged.
            return;
        }
    }
}

// Lists the codes that setLocale accepts, in the order "fr", "en", "es". The list is made from the
// same array that setLocale searches, so the two cannot drift apart. Each call returns a new list,
// which the caller may reorder or change without any effect here.
QStringList AppStrings::supportedLocales()
{
    QStringList out;
    for (const char* code : kLocales) {
        out << QString::fromLatin1(code);
    }
    return out;
}

// Lists the table's keys in the order in which the rows are written, grouped as they are there. It
// walks the table and not the hash, because QHash promises no particular order, and so it does not
// cause the hash to be built either. Each key in the list is found by find, and none appears
// twice.
QStringList AppStrings::keys()
{
    QStringList out;
    // One entry per row is added below, so the list gets its full size at once and does not
    // reallocate as it grows.
    out.reserve(static_cast<qsizetype>(std::size(kRows)));
    for (const AppStringRow& row : kRows) {
        // The same conversion as in rowIndex, so a key from this list compares equal to the key
        // stored in the hash. It is lossless because the compile-time check admits only ASCII
        // characters in keys.
        out << QString::fromLatin1(row.key);
    }
    return out;
}
