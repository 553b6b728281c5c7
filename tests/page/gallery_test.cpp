/*
 * Checks which pictures gallery_ids lists for an instance folder, in what order and how many, and
 * which file names is_image_name accepts. Each table case turns its entries into real files,
 * folders or links with chosen modification times in a fresh temporary folder, then compares the
 * returned ids, written as source/name, with an exact list. Two separate tests cover what a table
 * cannot express: pictures with equal times, whose order depends on the file system, and a source
 * path that is a regular file.
 */
#include "page/gallery.hpp"

#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page/image_sources.hpp"
#include "page_fixture.hpp"

namespace hml::page {
namespace {

namespace fs = std::filesystem;

enum class Kind { file, folder, link };

struct Entry {
    std::string source;  // "wallpapers" or "screenshots"
    std::string name;
    // Offset handed to set_mtime, so a larger number means a newer picture; only the differences
    // between entries matter.
    long seconds = 0;
    Kind kind = Kind::file;
};

struct GalleryCase {
    const char* what;
    std::vector<Entry> entries;
    std::vector<std::string> expected;
};

// The lookup result is dereferenced without a check, so source must be a name that
// find_image_source knows.
fs::path folder_of(const fs::path& instance, const std::string& source) {
    return find_image_source(source)->folder(instance);
}

// Creates one entry under its source folder, making the parent folders first because
// create_directory and create_symlink do not make them.
void make(const fs::path& instance, const Entry& e) {
    const fs::path path = folder_of(instance, e.source) / e.name;
    fs::create_directories(path.parent_path());
    switch (e.kind) {
        case Kind::file:
            testing::write_file(path, "x");
            break;
        case Kind::folder:
            fs::create_directory(path);
            break;
        case Kind::link:
            // The target is a regular file with a picture name outside the source folder, so a
            // missing link.png in the result is due to the link and not to a dangling target.
            testing::write_file(instance / "elsewhere.png", "x");
            fs::create_symlink(instance / "elsewhere.png", path);
            break;
    }
    // This comes last because creating or writing the entry sets its time to now. set_mtime does
    // not follow links, so a link gets its own time and its target keeps another.
    testing::set_mtime(path, e.seconds);
}

// The number in the name is also the time: with count 12 and stem w, w11.png is the newest and
// w0.png the oldest.
std::vector<Entry> numbered(const std::string& source, int count, const std::string& stem) {
    std::vector<Entry> list;
    for (int i = 0; i < count; ++i) list.push_back({source, stem + std::to_string(i) + ".png", i});
    return list;
}

// Builds the expected ids in the order of the given numbers, so the caller states the sort order.
std::vector<std::string> ids(const std::string& source, const std::string& stem, std::vector<int> numbers) {
    std::vector<std::string> list;
    for (int n : numbers) list.push_back(source + "/" + stem + std::to_string(n) + ".png");
    return list;
}

std::vector<Entry> concat(std::vector<Entry> a, const std::vector<Entry>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Gallery : public ::testing::TestWithParam<GalleryCase> {};

TEST_P(Gallery, ListsNewestPictures) {
    testing::TempDir dir;
    // The folder itself is not created here; a case without entries therefore runs against a path
    // that does not exist.
    const fs::path instance = dir.path() / "instance";
    for (const auto& e : GetParam().entries) make(instance, e);
    EXPECT_EQ(gallery_ids(instance), GetParam().expected) << GetParam().what;
}

// The two counting cases fix a total of eight with wallpapers served first: twelve wallpapers
// leave no room, so w11 to w4 are listed and no screenshot is, while three wallpapers leave five
// places, filled by s9 to s5. In the last case the rejected .png and the name that is not valid
// UTF-8 have the newest times, 9 and 8, so they would lead the list if accepted. Only four
// pictures remain there, so the limit cannot hide a wrong entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, Gallery,
    ::testing::Values(GalleryCase{"no instance folder", {}, {}},
                      GalleryCase{
                          "newest first",
                          {{"screenshots", "a.png", 5}, {"screenshots", "b.png", 9}, {"screenshots", "c.png", 1}},
                          {"screenshots/b.png", "screenshots/a.png", "screenshots/c.png"}},
                      GalleryCase{"twelve wallpapers and five screenshots",
                                  concat(numbered("wallpapers", 12, "w"), numbered("screenshots", 5, "s")),
                                  ids("wallpapers", "w", {11, 10, 9, 8, 7, 6, 5, 4})},
                      GalleryCase{"three wallpapers and ten screenshots",
                                  concat(numbered("wallpapers", 3, "w"), numbered("screenshots", 10, "s")),
                                  concat(ids("wallpapers", "w", {2, 1, 0}), ids("screenshots", "s", {9, 8, 7, 6, 5}))},
                      GalleryCase{"older wallpapers still come before screenshots",
                                  {{"screenshots", "new.png", 100}, {"wallpapers", "old.jpg", 1}},
                                  {"wallpapers/old.jpg", "screenshots/new.png"}},
                      GalleryCase{"names and kinds",
                                  {{"screenshots", "UPPER.PNG", 7},
                                   {"screenshots", "photo.JPEG", 6},
                                   {"screenshots", "shot.jpg", 5},
                                   {"screenshots", ".hidden.png", 4},
                                   {"screenshots", "anim.gif", 3},
                                   {"screenshots", "dir.png", 2, Kind::folder},
                                   {"screenshots", "link.png", 1, Kind::link},
                                   {"screenshots", "\xFF\xFE.png", 8},
                                   {"screenshots", ".png", 9},
                                   {"screenshots", "a.jpeg", 0}},
                                  {"screenshots/UPPER.PNG", "screenshots/photo.JPEG", "screenshots/shot.jpg",
                                   "screenshots/a.jpeg"}}));

// Pictures with the same time must stay in the order in which the directory lists them, which
// calls for a stable sort. The times are equal down to the nanosecond, 50 s and 123 ns.
TEST(Gallery, EqualTimesKeepListingOrder) {
    testing::TempDir dir;
    const fs::path folder = dir.path() / "screenshots";
    for (const char* name : {"one.png", "two.png", "three.png", "four.png"}) {
        testing::write_file(folder / name, "x");
        testing::set_mtime(folder / name, 50, 123);
    }
    testing::write_file(folder / "newest.png", "x");
    testing::set_mtime(folder / "newest.png", 50, 124);  // only the nanoseconds differ

    std::vector<std::string> expected = {"screenshots/newest.png"};
    // Directory order differs between file systems, so the expected order is read from the same
    // folder rather than written down. No file may be added or removed between this loop and the
    // call to gallery_ids.
    DIR* listing = ::opendir(folder.c_str());
    ASSERT_NE(listing, nullptr);
    while (const dirent* e = ::readdir(listing)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && name != "newest.png") expected.push_back("screenshots/" + name);
    }
    ::closedir(listing);
    EXPECT_EQ(gallery_ids(dir.path()), expected);
}

// A source that cannot be listed must not empty the whole gallery: the wallpaper is still
// returned.
TEST(Gallery, SourceThatIsAFileIsSkipped) {
    testing::TempDir dir;
    testing::write_file(dir.path() / "screenshots", "not a folder");
    testing::write_file(dir.path() / "config" / "hmc_1_21_1_nf" / "wallpapers" / "w.png", "x");
    EXPECT_EQ(gallery_ids(dir.path()), std::vector<std::string>{"wallpapers/w.png"});
}

struct NameCase {
    std::string name;
    bool image;
};

class ImageName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ImageName, FollowsThePictureRule) {
    EXPECT_EQ(is_image_name(GetParam().name), GetParam().image) << GetParam().name;
}

// A name needs a stem, a dot and a known extension in either letter case. The last extension
// decides, so a.png.txt is refused, and jpeg without a dot is refused as well.
INSTANTIATE_TEST_SUITE_P(Cases, ImageName,
                         ::testing::Values(NameCase{"a.png", true}, NameCase{"A.PNG", true}, NameCase{"x.Jpg", true},
                                           NameCase{"x.jpeg", true}, NameCase{"X.JPEG", true},
                                           NameCase{".png", false},  // four bytes, but a leading dot
                                           NameCase{"jpeg", false}, NameCase{".jpeg", false}, NameCase{"a.gif", false},
                                           NameCase{"png", false}, NameCase{"a.png.txt", false}, NameCase{"", false}));

}  // namespace
}  // namespace hml::page
