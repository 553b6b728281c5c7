// Build step: draws the 512x512 window icon and writes it as raw RGBA pixels, row by row from the top left.
//   make_icon <out.rgba>
// The mark: a dark rounded tile with a pale moon over a hollow, wave-cut lake.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

constexpr int size = 512;
constexpr int samples = 4;  // per axis, for smooth edges

struct Rgba {
    double r, g, b, a;
};

double rounded_box(double x, double y, double half, double radius) {
    double qx = std::abs(x) - half + radius, qy = std::abs(y) - half + radius;
    double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

Rgba over(Rgba top, Rgba bottom) {
    double a = top.a + bottom.a * (1 - top.a);
    if (a <= 0) return {0, 0, 0, 0};
    auto mix = [&](double t, double b) { return (t * top.a + b * bottom.a * (1 - top.a)) / a; };
    return {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), a};
}

Rgba shade(double x, double y) {
    // Coordinates centred on the tile, y down, in pixels.
    Rgba out{0, 0, 0, 0};
    if (rounded_box(x, y, 240, 104) > 0) return out;
    double t = (y + 240) / 480;
    out = {25 + 22 * t, 17 + 10 * t, 19 + 14 * t, 1};
    // Lake: a band below the horizon whose top edge is a gentle wave; the middle is hollowed out.
    double wave = 70 + 10 * std::sin(x / 38.0);
    if (y > wave && y < 180 && std::abs(x) < 190 - (y - 70) * 0.5) {
        bool hollow = y > wave + 26 && y < 150 && std::abs(x) < 120 - (y - 70) * 0.4;
        if (!hollow) out = over({214, 96, 116, 1}, out);
    }
    // Moon: a disc with a bite taken out of its right side.
    double moon = std::hypot(x + 20, y + 60) - 104;
    double bite = std::hypot(x + 20 - 52, y + 60 - 30) - 88;
    if (moon < 0 && bite > 0) out = over({240, 222, 224, 1}, out);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon <out.rgba>\n");
        return 2;
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    double x = px + (sx + 0.5) / samples - size / 2.0;
                    double y = py + (sy + 0.5) / samples - size / 2.0;
                    Rgba c = shade(x, y);
                    double w = c.a;
                    r += c.r * w, g += c.g * w, b += c.b * w, a += w;
                }
            }
            const double n = samples * samples;
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(py) * size + px) * 4];
            p[0] = static_cast<std::uint8_t>(a > 0 ? std::lround(r / a) : 0);
            p[1] = static_cast<std::uint8_t>(a > 0 ? std::lround(g / a) : 0);
            p[2] = static_cast<std::uint8_t>(a > 0 ? std::lround(b / a) : 0);
            p[3] = static_cast<std::uint8_t>(std::lround(255 * a / n));
        }
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
