#pragma once

// The product's web address: shown (as it is) and opened by the settings page's link.
namespace Product {
inline constexpr char kWebAddress[] = "https://quarvel.app";
// The desktop entry's id (its file name without ".desktop"), which is also the icon's name in the icon theme.
inline constexpr char kDesktopId[] = QUARVEL_APP_ID;
} // namespace Product
