#pragma once

#include <QString>

// A seed's label as the interface, the paper sheets and the command-line tool show it. The label is the user's
// plain text and anyone's in an imported packet: characters that are never seen but change how the text around them
// reads (right-to-left overrides and isolates, zero-width spaces and joiners, soft hyphens, byte-order marks,
// invisible fillers, control characters) could make one seed pass for another in the list. Each is shown as what it
// is, "[U+202E]", so two labels that look the same are the same. The stored packet keeps its label unchanged.
namespace LabelDisplay {

// The label with every hidden character written as "[U+XXXX]". Line breaks and tabs stay: the places that show one
// line turn them into spaces themselves.
QString shown(const QString& label);

// Whether the code point is one that shown() writes out.
bool isHidden(char32_t codePoint);

// JSON text (a packet's, as shown on the detail page or printed on a sheet) with every hidden character written as
// its JSON escape ("\u202e"): it reads as it looks, and still reads to the very same packet. Outside its strings a
// packet's JSON text is plain ASCII, so a hidden character always stands inside one, where the escape means the
// same.
QString escapedInJson(const QString& jsonText);

} // namespace LabelDisplay
