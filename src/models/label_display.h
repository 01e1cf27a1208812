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

} // namespace LabelDisplay
