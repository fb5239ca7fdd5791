#pragma once
// The demo apps' icons: a 256 x 256 PNG per app, a vertical gradient between the app's two
// colours. The platform's symbol images do not exist on Linux, so an icon carries no symbol: it is
// the bare gradient that an unknown symbol would give. Stateless and thread-safe; nothing here
// throws except std::bad_alloc.

#include <optional>
#include <string>
#include <string_view>

namespace cvn::demo::DemoMode {

// An sRGB colour with alpha 1, each channel from 0 to 1.
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;

  bool operator==(const Color&) const = default;
};

// The colour of a hexadecimal text ("3FA7D6"): the whole text read as a signed base-16 integer
// (either case, an optional sign); red is its bits 16-23, green 8-15, blue 0-7, each over 255. A
// text that does not read, or overflows 64 bits, is black.
Color color(std::string_view hex);

// The PNG bytes of an icon: 256 x 256 RGBA, `top` at the top edge fading to `bottom` at the bottom
// edge (colours as color() reads them). `symbol` names the symbol the platform would draw; none
// exists here, so it is not drawn. nullopt when encoding fails.
std::optional<std::string> renderIcon(std::string_view symbol, std::string_view top, std::string_view bottom);

// A PNG of `width` x `height` RGBA pixels (each 1 to 4096), a vertical gradient from `top` to
// `bottom`: the icons, and the demo screenshots' images. nullopt for another size or when
// encoding fails.
std::optional<std::string> renderGradient(int width, int height, std::string_view top, std::string_view bottom);

}  // namespace cvn::demo::DemoMode
