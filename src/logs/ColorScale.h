#pragma once

#include <QtGlobal>

// A colour as red, green and blue bytes (sRGB).
struct Rgb {
    quint8 r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};

// A sequential colour scale for showing values as a picture: dark violet through blue and
// green to yellow (viridis), lighter with every step, so the order of the values reads from
// the colours alone, also for colour-blind eyes and in grey print.
namespace ColorScale {

// The colour at a fraction of the scale, 0 (lowest) to 1 (highest); held within them.
Rgb At(double fraction);

// The colour of value on a scale from low to high; the middle colour when the two are equal.
Rgb ForValue(double value, double low, double high);

// Relative luminance (0 black to 1 white) and the contrast ratio of two colours (1 to 21), as
// the web's accessibility guidelines define them.
double Luminance(Rgb c);
double Contrast(Rgb a, Rgb b);

// Black or white, whichever contrasts more with the background.
Rgb TextOn(Rgb background);

} // namespace ColorScale
