#pragma once

#include <QString>

// Registers a font kept in the program's resources with the font database; returns its id, or -1.
//
// A font stored without compression is handed over where it lies in the program's memory: FreeType reads only the
// tables it needs, and the process keeps no copy of the whole file on its heap (QFontDatabase::addApplicationFont
// reads the file into memory, and the font engine read it once more). A compressed one is read the usual way.
int addEmbeddedFont(const QString& resourcePath);
