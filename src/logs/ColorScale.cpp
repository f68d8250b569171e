#include "logs/ColorScale.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// The scale at 0, 0.1, ..., 1; colours between them are blended linearly.
constexpr Rgb kStops[] = {
    {0x44, 0x01, 0x54}, {0x48, 0x24, 0x75}, {0x41, 0x44, 0x87}, {0x35, 0x5F, 0x8D},
    {0x2A, 0x78, 0x8E}, {0x21, 0x91, 0x8C}, {0x22, 0xA8, 0x84}, {0x44, 0xBF, 0x70},
    {0x7A, 0xD1, 0x51}, {0xBD, 0xDF, 0x26}, {0xFD, 0xE7, 0x25},
};
constexpr int kSteps = int(std::size(kStops)) - 1;

quint8 Blend(quint8 a, quint8 b, double t) {
    return quint8(std::lround(a + (b - a) * t));
}

double Linear(quint8 channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

namespace ColorScale {

Rgb At(double fraction) {
    if (!(fraction > 0)) // NaN too
        return kStops[0];
    if (fraction >= 1)
        return kStops[kSteps];
    const double position = fraction * kSteps;
    const int i = std::min(int(position), kSteps - 1);
    const double t = position - i;
    const Rgb& a = kStops[i];
    const Rgb& b = kStops[i + 1];
    return {Blend(a.r, b.r, t), Blend(a.g, b.g, t), Blend(a.b, b.b, t)};
}

Rgb ForValue(double value, double low, double high) {
    if (!(high > low))
        return At(0.5);
    return At((value - low) / (high - low));
}

double Luminance(Rgb c) {
    return 0.2126 * Linear(c.r) + 0.7152 * Linear(c.g) + 0.0722 * Linear(c.b);
}

double Contrast(Rgb a, Rgb b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb TextOn(Rgb background) {
    const Rgb black{0, 0, 0};
    const Rgb white{255, 255, 255};
    return Contrast(background, black) >= Contrast(background, white) ? black : white;
}

} // namespace ColorScale
