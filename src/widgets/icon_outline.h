#pragma once

#include "widgets/icons.h"

#include <QPainterPath>

// The icons' outlines, compiled into the program: each icon font glyph's outline at a reference size, as the font
// gives it (unhinted), with the glyph's advance and the font's ascent and descent to centre it. The tables are made
// at build time from the packaged icon font (src/tools/icon_outlines.cpp), so drawing an icon never loads the font: a
// font of several thousand glyphs, a font-configuration lookup and a face of the font library, all on the interface
// thread before the first frame.
namespace Icons {

// The icon font's character for each icon.
char32_t codepoint(Icon icon);

// One point of an outline: a move, a line end, or a cubic curve's point (its two controls, then its end).
struct OutlinePoint
{
    enum Kind : unsigned char { Move, Line, Curve };
    Kind kind;
    float x;
    float y;
};

struct Outline
{
    const OutlinePoint* points = nullptr;
    int count = 0;
    float advance = 0; // the glyph's horizontal advance
};

// The generated tables: the reference pixel size they are drawn at, the font's ascent and descent at it, the fill
// rule, and each icon's outline (an icon the font lacks has an empty outline).
struct OutlineTable
{
    float pixelSize = 0;
    float ascent = 0;
    float descent = 0;
    Qt::FillRule fillRule = Qt::WindingFill;
};
const OutlineTable& outlineTable();
// An icon outside the table (none, while kIconCount is kept up to date) has an empty outline.
const Outline& outlineOf(Icon icon);

// The outline as a path, in the reference size's pixels, its origin on the glyph's baseline.
QPainterPath pathOf(const Outline& outline);

} // namespace Icons
