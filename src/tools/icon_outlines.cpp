// Writes the icons' outline tables (see widgets/icon_outline.h) from the icon font, at build time.
//
// Usage: icon_outlines FONT.ttf OUTPUT.cpp
//
// Each icon's glyph is read from the font as the program used to read it at run time: a raw font at the reference
// size, the glyph's outline as a path (the font library's quadratic curves already turned into cubic ones), its
// advance, and the font's ascent and descent. An icon whose character the font lacks gets an empty outline, which
// paints nothing, as before.

#include "widgets/icon_outline.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRawFont>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>

namespace {

// The outlines are taken at this size and scaled when drawn: large enough that a float keeps every point exact to
// far below a pixel at any size an icon is drawn.
constexpr qreal kReferencePixelSize = 256;

QString number(qreal value)
{
    // Nine significant digits give back the same float.
    return QString::number(float(value), 'g', 9);
}

const char* kindName(QPainterPath::ElementType type)
{
    switch (type) {
    case QPainterPath::MoveToElement:
        return "OutlinePoint::Move";
    case QPainterPath::LineToElement:
        return "OutlinePoint::Line";
    case QPainterPath::CurveToElement:
    case QPainterPath::CurveToDataElement:
        break;
    }
    return "OutlinePoint::Curve";
}

int fail(const char* message)
{
    std::fprintf(stderr, "icon_outlines: %s\n", message);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        return fail("usage: icon_outlines FONT.ttf OUTPUT.cpp");
    }
    // The font library is reached through a platform's font database; the offscreen one needs no display.
    int qtArgc = 3;
    char platformOption[] = "-platform";
    char platformName[] = "offscreen";
    char* qtArgv[] = {argv[0], platformOption, platformName, nullptr};
    QGuiApplication app(qtArgc, qtArgv);

    QFile fontFile(QString::fromLocal8Bit(argv[1]));
    if (!fontFile.open(QIODevice::ReadOnly)) {
        return fail("cannot read the font");
    }
    const QRawFont font(fontFile.readAll(), kReferencePixelSize);
    if (!font.isValid()) {
        return fail("the font cannot be loaded");
    }

    QString text;
    QTextStream out(&text);
    out << "// Made by icon_outlines from " << QFileInfo(fontFile).fileName() << " at build time. Do not edit.\n\n"
        << "#include \"widgets/icon_outline.h\"\n\n"
        << "namespace Icons {\nnamespace {\n\n";
    QStringList outlines;
    Qt::FillRule fillRule = Qt::WindingFill;
    for (int i = 0; i < Icons::kIconCount; ++i) {
        const auto icon = Icons::Icon(i);
        const char32_t cp = Icons::codepoint(icon);
        const QList<quint32> indexes = font.glyphIndexesForString(QString::fromUcs4(&cp, 1));
        if (indexes.isEmpty() || indexes.first() == 0) {
            outlines << QStringLiteral("{nullptr, 0, 0}");
            continue;
        }
        const QPainterPath path = font.pathForGlyph(indexes.first());
        fillRule = path.fillRule();
        const QList<QPointF> advances = font.advancesForGlyphIndexes(indexes);
        const qreal advance = advances.isEmpty() ? 0.0 : advances.first().x();
        const QString name = QStringLiteral("kIcon%1").arg(i);
        out << "// U+" << QString::number(uint(cp), 16).toUpper() << "\n"
            << "constexpr OutlinePoint " << name << "[] = {\n";
        for (int e = 0; e < path.elementCount(); ++e) {
            const QPainterPath::Element element = path.elementAt(e);
            out << "    {" << kindName(element.type) << ", " << number(element.x) << ", " << number(element.y)
                << "},\n";
        }
        out << "};\n";
        outlines << QStringLiteral("{%1, %2, %3}").arg(name).arg(path.elementCount()).arg(number(advance));
    }
    out << "\nconstexpr Outline kOutlines[kIconCount] = {\n";
    for (const QString& outline : outlines) {
        out << "    " << outline << ",\n";
    }
    out << "};\n\n"
        << "constexpr OutlineTable kTable{" << number(kReferencePixelSize) << ", " << number(font.ascent()) << ", "
        << number(font.descent()) << ", " << (fillRule == Qt::WindingFill ? "Qt::WindingFill" : "Qt::OddEvenFill")
        << "};\n\n"
        << "} // namespace\n\n"
        << "const OutlineTable& outlineTable()\n{\n    return kTable;\n}\n\n"
        << "const Outline& outlineOf(Icon icon)\n{\n"
        << "    static constexpr Outline kNone{};\n"
        << "    return int(icon) >= 0 && int(icon) < kIconCount ? kOutlines[int(icon)] : kNone;\n}\n\n"
        << "} // namespace Icons\n";
    out.flush();

    QSaveFile output(QString::fromLocal8Bit(argv[2]));
    if (!output.open(QIODevice::WriteOnly) || output.write(text.toUtf8()) < 0 || !output.commit()) {
        return fail("cannot write the output");
    }
    return 0;
}
