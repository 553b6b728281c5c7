// Build step: the packaged icon files from the window icon's raw pixels.
//   make_icon_files <in.rgba> <out.png> <out.ico>
// The PNG keeps the full 512x512 picture; the ICO holds PNG images of 256, 64, 32 and 16 pixels.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The input has no header, so its byte count is the only check on its size. Each shrink factor
// used in main must divide this number evenly.
constexpr int source_size = 512;

// A square picture: rgba holds size * size * 4 bytes, row by row from the top.
struct Image {
    int size = 0;
    std::vector<std::uint8_t> rgba;
};

// Most significant byte first, as PNG requires: 512 becomes 00 00 02 00.
void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}
// Least significant byte first, as ICO requires.
void put16le(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}
void put32le(std::string& out, std::uint32_t v) {
    put16le(out, static_cast<std::uint16_t>(v & 0xffff));
    put16le(out, static_cast<std::uint16_t>(v >> 16));
}

// The length counts the data alone, while the checksum covers type and data. The type must have at
// least four characters, since exactly four are copied.
void chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

bool encode_png(const Image& image, std::string& png) {
    std::string raw;
    const std::size_t row = static_cast<std::size_t>(image.size) * 4;
    for (int y = 0; y < image.size; ++y) {
        // PNG expects this byte before every row, so the raw data is size * (4 * size + 1) bytes
        // long, 1049088 for the full picture.
        raw.push_back(0);  // no filter
        raw.append(reinterpret_cast<const char*>(image.rgba.data()) + y * row, row);
    }
    // compress2 needs room for the worst case and then overwrites packed_size with the real
    // length. The resize below cuts the unused tail, which would otherwise end up in the IDAT
    // chunk.
    uLongf packed_size = compressBound(raw.size());
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                  raw.size(), Z_BEST_COMPRESSION) != Z_OK) {
        return false;
    }
    packed.resize(packed_size);
    std::string header;
    put32(header, static_cast<std::uint32_t>(image.size));
    put32(header, static_cast<std::uint32_t>(image.size));
    // The explicit length keeps the zero bytes, at which a plain literal would be cut off.
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter set, no interlace
    png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    return true;
}

// Averages factor x factor blocks, weighting colour by coverage so that edges do not darken.
Image shrink(const Image& in, int factor) {
    // The division drops any remainder, so in.size has to be a multiple of factor or the right and
    // bottom edges are lost.
    Image out{in.size / factor, {}};
    out.rgba.resize(static_cast<std::size_t>(out.size) * out.size * 4);
    for (int y = 0; y < out.size; ++y) {
        for (int x = 0; x < out.size; ++x) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < factor; ++sy) {
                for (int sx = 0; sx < factor; ++sx) {
                    const std::uint8_t* p = &in.rgba[((static_cast<std::size_t>(y) * factor + sy) * in.size +
                                                      static_cast<std::size_t>(x) * factor + sx) *
                                                     4];
                    // Example for factor 2: one opaque pixel of red 255 and three fully
                    // transparent ones give red 255 * 255 / 255 = 255 and alpha 255 / 4, rounded
                    // to 64. A plain mean would have darkened the red to 64 as well.
                    double w = p[3];
                    r += p[0] * w, g += p[1] * w, b += p[2] * w, a += w;
                }
            }
            std::uint8_t* q = &out.rgba[(static_cast<std::size_t>(y) * out.size + x) * 4];
            // Adding 0.5 turns the cast's truncation into rounding. A block without any coverage
            // has no colour to divide out and becomes zero.
            q[0] = static_cast<std::uint8_t>(a > 0 ? r / a + 0.5 : 0);
            q[1] = static_cast<std::uint8_t>(a > 0 ? g / a + 0.5 : 0);
            q[2] = static_cast<std::uint8_t>(a > 0 ? b / a + 0.5 : 0);
            q[3] = static_cast<std::uint8_t>(a / (factor * factor) + 0.5);
        }
    }
    return out;
}

bool write_file(const char* path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing first flushes the buffer, so a write that fails only then still shows in the
    // stream's state.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_icon_files <in.rgba> <out.png> <out.ico>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    // A file that cannot be opened yields no bytes and is caught by the size check below.
    Image full{source_size, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
    if (full.rgba.size() != static_cast<std::size_t>(source_size) * source_size * 4) {
        std::fprintf(stderr, "make_icon_files: %s is not a %dx%d RGBA picture\n", argv[1], source_size, source_size);
        return 1;
    }
    std::string png;
    if (!encode_png(full, png) || !write_file(argv[2], png)) {
        std::fprintf(stderr, "make_icon_files: cannot write %s\n", argv[2]);
        return 1;
    }

    std::vector<std::string> images;
    std::vector<int> sizes;
    // Gives edges of 256, 64, 32 and 16 pixels.
    for (int factor : {2, 8, 16, 32}) {
        Image small = shrink(full, factor);
        std::string encoded;
        if (!encode_png(small, encoded)) return 1;
        images.push_back(std::move(encoded));
        sizes.push_back(small.size);
    }
    std::string ico;
    put16le(ico, 0);  // reserved
    put16le(ico, 1);  // icon
    put16le(ico, static_cast<std::uint16_t>(images.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image: 6 + 16 * 4 = 70.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        ico.push_back(static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]));  // 0 stands for 256
        ico.push_back(static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]));
        ico.push_back(0);  // no palette
        ico.push_back(0);
        put16le(ico, 1);   // planes
        put16le(ico, 32);  // bits per pixel
        put32le(ico, static_cast<std::uint32_t>(images[i].size()));
        put32le(ico, offset);
        // Each offset assumes that the images are appended without gaps and in this same order, as
        // the loop below does.
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const std::string& image : images) ico += image;
    if (!write_file(argv[3], ico)) {
        std::fprintf(stderr, "make_icon_files: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
