/*
 * Checks how a request path for a picture becomes a response: status, content type, body and the
 * cross-origin header. The fixture lays out one instance with good pictures next to entries that
 * must not be served, and a table sends one path per case against it. Further tests cover a
 * picture deleted between two requests, the size limit and a linked source folder. The last three
 * call the helpers for decoding, content type and path joining directly, without files.
 */
#include "page/image_scheme.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "page/image_file.hpp"
#include "page_fixture.hpp"

namespace hml::page {
namespace {

namespace fs = std::filesystem;

// Counts exact pairs and wants one, so a missing header fails and so does a repeated one, which
// browsers reject.
bool has_cors(const shell::SchemeResponse& r) {
    return std::ranges::count(r.headers, std::pair<std::string, std::string>{"Access-Control-Allow-Origin", "*"}) == 1;
}

// An instance with a few pictures, a secret beside it and links that point out of the folders.
class ImageScheme : public ::testing::Test {
  protected:
    // The pictures are written first because the links, the folder and the pipe below need the
    // screenshots folder to exist. Each body is different, so a test can tell which file was
    // served.
    void SetUp() override {
        testing::write_file(shots / "shot.png", "PNG-BYTES");
        testing::write_file(shots / "a+b.png", "PLUS");
        testing::write_file(shots / "with space.png", "SPACE");
        testing::write_file(shots / "a..b.png", "DOTS");
        testing::write_file(shots / "back\\slash.png", "BACKSLASH");
        testing::write_file(shots / "sub" / "inner.png", "INNER");
        testing::write_file(walls / "WALL.JPG", "JPEG-BYTES");
        testing::write_file(walls / "ninth.jpeg", "NINTH");
        testing::write_file(dir.path() / "secret.png", "SECRET");
        // The target exists and both names are valid picture names, which leaves the link itself
        // as the reason for refusing it.
        fs::create_symlink(dir.path() / "secret.png", shots / "escape.png");
        // This link lies in the instance folder, one level above the screenshots, and its target
        // is relative to that place. The request that goes up with .. from the screenshots aims at
        // it.
        fs::create_symlink("../secret.png", instance / "relative.png");
        fs::create_directory(shots / "folder.png");
        ::mkfifo((shots / "pipe.png").c_str(), 0600);
    }

    // Members are initialised in the order of declaration and each path is built from the ones
    // above it, so this order must be kept.
    testing::TempDir dir;
    fs::path instance = dir.path() / "instance";
    fs::path shots = instance / "screenshots";
    fs::path walls = instance / "config" / "hmc_1_21_1_nf" / "wallpapers";
};

struct RequestCase {
    std::string path;
    int status;
    std::string content_type;
    std::string body;
};

// Joins the shared fixture with the table parameter, so table cases and plain TEST_F tests run on
// the same set of files.
class ImageRequests : public ImageScheme, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(ImageRequests, Answer) {
    const auto& c = GetParam();
    const auto r = image_response(instance, c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.content_type, c.content_type) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
    // Refused requests must carry the header too, not just the pictures that are found.
    EXPECT_TRUE(has_cors(r)) << c.path;
}

// Leading slashes are dropped and the separator may be encoded or plain. A plus stays a plus, as
// in a+b.png, and is not read as a space. Several refused paths name files that do exist, such as
// a..b.png, sub/inner.png and back\slash.png, so their 404 comes from the name rule and not from a
// missing file.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageRequests,
    ::testing::Values(RequestCase{"/screenshots%2Fshot.png", 200, "image/png", "PNG-BYTES"},  // as the page builds it
                      RequestCase{"/screenshots/shot.png", 200, "image/png", "PNG-BYTES"},
                      RequestCase{"///screenshots%2Fshot.png", 200, "image/png", "PNG-BYTES"},
                      RequestCase{"/screenshots%2Fa+b.png", 200, "image/png", "PLUS"},
                      RequestCase{"/screenshots%2Fa%2Bb.png", 200, "image/png", "PLUS"},
                      RequestCase{"/screenshots%2Fwith%20space.png", 200, "image/png", "SPACE"},
                      RequestCase{"/wallpapers%2FWALL.JPG", 200, "image/jpeg", "JPEG-BYTES"},
                      RequestCase{"/wallpapers%2Fninth.jpeg", 200, "image/jpeg", "NINTH"},
                      RequestCase{"/Screenshots%2Fshot.png", 404, "", ""},  // source names are case-sensitive
                      RequestCase{"/screenshots", 404, "", ""}, RequestCase{"/screenshots%2F", 404, "", ""},
                      RequestCase{"/pictures%2Fshot.png", 404, "", ""}, RequestCase{"/", 404, "", ""},
                      RequestCase{"", 404, "", ""}, RequestCase{"/screenshots%2Fsub%2Finner.png", 404, "", ""},
                      RequestCase{"/screenshots%2F..%2F..%2Fsecret.png", 404, "", ""},
                      RequestCase{"/screenshots%2F..%2Frelative.png", 404, "", ""},
                      RequestCase{"/screenshots%2Fa..b.png", 404, "", ""},  // ".." anywhere in the name
                      RequestCase{"/screenshots%2Fx..png", 404, "", ""},
                      RequestCase{"/screenshots%2Fback%5Cslash.png", 404, "", ""},
                      RequestCase{"/screenshots%2Fshot.png%00.png", 404, "", ""},
                      RequestCase{"/screenshots%2Fescape.png", 404, "", ""},  // a link out of the folder
                      RequestCase{"/screenshots%2Ffolder.png", 404, "", ""},
                      RequestCase{"/screenshots%2Fpipe.png", 404, "", ""},  // must not hang on the FIFO either
                      RequestCase{"/screenshots%2Fmissing.png", 404, "", ""},
                      RequestCase{"/screenshots%2Fshot.gif", 404, "", ""},
                      RequestCase{"/screenshots%2F.shot.png", 404, "", ""}));

// The first request proves the picture was there; the second shows that its bytes are not answered
// from memory after the file is gone.
TEST_F(ImageScheme, DeletedPictureAnswersNotFound) {
    ASSERT_EQ(image_response(instance, "/screenshots%2Fshot.png").status, 200);
    fs::remove(shots / "shot.png");
    EXPECT_EQ(image_response(instance, "/screenshots%2Fshot.png").status, 404);
}

// The limit is inclusive: PNG-BYTES has 9 bytes, so a limit of 9 returns it whole, while 8 gives
// no value instead of a shortened picture.
TEST_F(ImageScheme, SizeBound) {
    EXPECT_EQ(read_image_file(shots, "shot.png", 9), "PNG-BYTES");
    EXPECT_EQ(read_image_file(shots, "shot.png", 8), std::nullopt);
}

TEST_F(ImageScheme, LinkedFolderIsFollowed) {
    // The folder itself may live elsewhere; only the file must not be a link.
    testing::write_file(dir.path() / "moved" / "m.png", "MOVED");
    // A second instance whose screenshots folder is itself a link, kept apart from the one made by
    // the fixture.
    fs::path other = dir.path() / "other";
    fs::create_directories(other);
    fs::create_directory_symlink(dir.path() / "moved", other / "screenshots");
    const auto r = image_response(other, "/screenshots%2Fm.png");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "MOVED");
}

// All three leading slashes go, %2F becomes a slash and %20 a space, while the plus is kept. The
// byte ff is not valid UTF-8 and turns into the replacement character U+FFFD, the three bytes EF
// BF BD.
TEST(ImageId, Decoding) {
    EXPECT_EQ(image_id_from_path("///a%2Fb+c%20d"), "a/b+c d");
    EXPECT_EQ(image_id_from_path("/%ff"), "\xEF\xBF\xBD");
}

// The last extension decides and letter case is ignored, so b.png.jpg counts as JPEG. A name
// without a png extension falls to image/jpeg.
TEST(ImageContentType, ByExtension) {
    EXPECT_EQ(image_content_type("a/b.PnG"), "image/png");
    EXPECT_EQ(image_content_type("b.png.jpg"), "image/jpeg");
    EXPECT_EQ(image_content_type("b.jpeg"), "image/jpeg");
    EXPECT_EQ(image_content_type(".png"), "image/jpeg");  // a leading dot alone is no extension
}

// The source name is mapped to its folder, which for wallpapers lies deeper than the name
// suggests. An id without a slash has no file name and gives no path.
TEST(ResolveImagePath, JoinsTheSourceFolder) {
    EXPECT_EQ(resolve_image_path("/i", "wallpapers/w.png"), fs::path("/i/config/hmc_1_21_1_nf/wallpapers/w.png"));
    EXPECT_EQ(resolve_image_path("/i", "screenshots/s.jpg"), fs::path("/i/screenshots/s.jpg"));
    EXPECT_EQ(resolve_image_path("/i", "screenshots"), std::nullopt);
}

}  // namespace
}  // namespace hml::page
