#pragma once

// The product's web address: shown (as it is) and opened by the settings page's link.
namespace Product {
inline constexpr char kWebAddress[] = "https://quarvel.app";
} // namespace Product
