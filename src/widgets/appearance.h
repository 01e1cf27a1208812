#pragma once

#include <QObject>

#include <functional>
#include <memory>

// Keeps a widget in step with the language and the display choices without rebuilding it: apply() runs once now
// and again whenever localeNotifier, themeNotifier or proThemeNotifier changes, for as long as owner lives.
// A widget puts every text lookup and colour read into apply() (or calls update() there and reads the palette in
// paintEvent), so a change relabels and repaints it in place and its state (scroll position, typed text, loaded
// data) stays as it was. Fonts set with setFont() stay set: the application has no style sheet that could re-polish
// them away (see AppTheme::apply).
void bindAppearance(QObject* owner, std::function<void()> apply);
