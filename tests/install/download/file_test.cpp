// One file against a loopback server that misbehaves on purpose: every case ends in its outcome, with the
// number of requests that outcome takes, no corrupt target, and a partial file only where one must stay.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>

#include "install/download/check.hpp"
#include "install/download/fixture.hpp"
#include "support/ascii_case.hpp"
#include "support/http_server.hpp"
#include "support/library_text.hpp"
#include "support/temp_dir.hpp"

namespace hml::install {
namespace {

using namespace std::chrono_literals;
using hml::test::Reply;
using hml::test::SeenRequest;
using test::pattern;

// The right content for a target, 2000 bytes long, so the resume and cut offsets used below (100
// to 1000) all fall inside it. It is defined ahead of Case and full(), which take it as a default.
const std::string body = pattern(2000);
// Stands at the target before a case that must fail. It shares no content with `body`, so a target
// that was overwritten, even in part, shows in the comparison.
const std::string old_target = "the previous version of the file";

// Where redirects may point: another loopback server, and an address of this machine that is not loopback.
struct Peers {
    // A URL on a second loopback HttpServer, which differs from the first only in its port.
    std::string other;
    // Empty when this machine has no usable address but loopback; the case that needs it is then
    // skipped.
    std::string outside;
};

// What one case sets up and what must come of it. Left at its defaults, a case describes a plain
// success: size and digest known, one request, no partial file left behind. A table entry
// therefore names only what differs, and its designated initializers must follow the order in
// which the fields are declared here.
struct Case {
    // Also becomes the test's name once other characters are turned into underscores, so two names
    // must differ in more than spaces or punctuation.
    std::string name{};
    // Answers the n-th request (from 0).
    std::function<Reply(const SeenRequest&, int n, const Peers& peers)> reply;
    // Written to the part path before the download starts.
    std::string part_before{};  // "" for none
    bool with_digest = true;    // SHA-256 of `body`
    bool upper_case_digest = false;
    // What the item claims, not what the server sends. Without a value the client has no length to
    // hold the body to.
    std::optional<std::uint64_t> size = body.size();
    std::chrono::milliseconds read_timeout = 30s;  // short only where the server stalls on purpose
    // Outcome
    std::string code{};     // "" for success
    std::string message{};  // "{url}" stands for the item's URL
    // Counts what the first server received. A redirect that is followed reaches the other server
    // and adds nothing here.
    int requests = 1;
    std::string first_range{};                // Range header of the first request, "" for none
    std::string second_range{};               // of the second request
    // No value is an assertion too: the test then fails if a partial file exists.
    std::optional<std::size_t> part_after{};  // length of the partial file left, none when there must be none
    std::uint64_t bytes_counted = 0;          // what on_bytes added up, checked when not 0
};

// Sends the text from its first byte whatever Range was asked for, which is how a server that
// ignores resuming is played.
Reply full(std::string text = body) { return Reply::text(std::move(text)); }

// Lets the server apply the Range header: for "bytes=1000-" it sends the last 1000 of the 2000
// bytes.
Reply ranged() {
    Reply r = full();
    r.honour_range = true;
    return r;
}

// Ends the body early while the full length stays promised. By default Range is ignored, so a
// retry brings the same first bytes again: with cut(500) the second request asks for "bytes=500-",
// gets bytes 0 to 499, and the partial file is still 500 long after three attempts, not 1500.
Reply cut(std::size_t after, bool honour_range = false) {
    Reply r = full();
    r.cut_body_after = after;
    r.honour_range = honour_range;
    return r;
}

// The table of server behaviours. An entry with a code expects failure, and such entries all take
// three requests, because the client tries again before it gives up. An entry with no code expects
// `body` at the target, after as many requests as its recovery needs.
std::vector<Case> cases() {
    // As long as `body` but with another seed, so the size agrees and only the digest can tell
    // them apart: byte 0 is 7 in `body` and 63 here. The lambda below keeps a copy, since it runs
    // after this function has returned.
    const auto wrong = pattern(2000, 9);
    return {
        {.name = "fresh", .reply = [](auto&, int, auto&) { return full(); }, .bytes_counted = 2000},
        {.name = "resume honoured",
         .reply = [](auto&, int, auto&) { return ranged(); },
         .part_before = body.substr(0, 1000),
         .first_range = "bytes=1000-",
         .bytes_counted = 2000},
        {.name = "resume ignored",
         .reply = [](auto&, int, auto&) { return full(); },
         .part_before = std::string(1000, 'x'),
         .first_range = "bytes=1000-"},
        {.name = "fixed status 404",
         .reply = [](auto&, int, auto&) { return Reply::text("gone", 404); },
         .code = "download",
         .message = "HTTP 404 Not Found: {url}",
         .requests = 3},
        {.name = "fixed status 500 removes the partial file",
         .reply = [](auto&, int, auto&) { return Reply::text("oops", 500); },
         .part_before = body.substr(0, 300),
         .code = "download",
         .message = "HTTP 500 Internal Server Error: {url}",
         .requests = 3,
         .first_range = "bytes=300-",
         .second_range = ""},
        {.name = "wrong bytes",
         .reply = [wrong](auto&, int, auto&) { return full(wrong); },
         .code = "checksum",
         .message = "{url}",
         .requests = 3},
        {.name = "stale partial file fails the digest, then starts over",
         .reply = [](auto&, int, auto&) { return ranged(); },
         .part_before = std::string(1000, 'x'),
         .requests = 2,
         .first_range = "bytes=1000-",
         .second_range = ""},
        {.name = "upper-case digest", .reply = [](auto&, int, auto&) { return full(); }, .upper_case_digest = true},
        {.name = "known size differs, no digest",
         .reply = [](auto&, int, auto&) { return full(body.substr(0, 1500)); },
         .with_digest = false,
         .code = "checksum",
         .message = "{url}",
         .requests = 3},
        {.name = "no size, no digest",
         .reply = [](auto&, int, auto&) { return full(); },
         .with_digest = false,
         .size = std::nullopt},
        {.name = "whole partial file is named without a request",
         .reply = [](auto&, int, auto&) { return ranged(); },
         .part_before = body,
         .requests = 0,
         .bytes_counted = 2000},
        {.name = "partial file of the whole size but other bytes starts over",
         .reply = [](auto&, int, auto&) { return ranged(); },
         .part_before = std::string(2000, '\0'),
         .first_range = "",
         .bytes_counted = 2000},
        // Nothing could check what an earlier run left (a power cut may have left zeros for its last bytes).
        {.name = "partial file without a digest starts over",
         .reply = [](auto&, int, auto&) { return ranged(); },
         .part_before = std::string(1000, '\0'),
         .with_digest = false,
         .size = std::nullopt,
         .first_range = "",
         .bytes_counted = 2000},
        {.name = "without a digest, a body cut once is resumed",
         .reply = [](auto&, int n, auto&) { return n == 0 ? cut(700) : ranged(); },
         .with_digest = false,
         .requests = 2,
         .second_range = "bytes=700-"},
        {.name = "body cut every time",
         .reply = [](auto&, int, auto&) { return cut(500); },
         .code = "network",
         .message = hml::test::curl_text(CURLE_PARTIAL_FILE),
         .requests = 3,
         .second_range = "bytes=500-",
         .part_after = 500},
        {.name = "body cut once, then resumed",
         .reply = [](auto&, int n, auto&) { return n == 0 ? cut(700) : ranged(); },
         .requests = 2,
         .second_range = "bytes=700-",
         .bytes_counted = 2000},  // each byte once, whichever attempt brought it
        {.name = "stall",
         .reply =
             [](auto&, int, auto&) {
                 Reply r = cut(100);
                 // Ten times the read time-out of this case, so the client's time-out ends the
                 // attempt before the server closes the connection. That is why the expected error
                 // is a time-out and not a partial file.
                 r.stall_after_cut = 3s;
                 return r;
             },
         .read_timeout = 300ms,  // what ends each stall
         .code = "network",
         .message = hml::test::curl_text(CURLE_OPERATION_TIMEDOUT),
         .requests = 3,
         .second_range = "bytes=100-",
         .part_after = 100},
        {.name = "206 at the wrong offset",
         .reply =
             [](const SeenRequest& request, int, auto&) {
                 // Only the resume gets the bad answer. The retry comes without Range and receives
                 // the whole file, which ends the case in success at the second request.
                 if (!request.header("Range")) return full();
                 Reply r = full();
                 r.status = 206;
                 // The client asked for byte 1000 on, but this range starts at 0. Appending the
                 // body would put the start of the file at offset 1000, so the client must drop
                 // the partial file and begin again.
                 r.headers.emplace_back("Content-Range", "bytes 0-1999/2000");
                 return r;
             },
         .part_before = body.substr(0, 1000),
         .requests = 2,
         .first_range = "bytes=1000-",
         .second_range = ""},
        {.name = "partial file longer than the file",
         .reply = [](auto&, int, auto&) { return ranged(); },
         .part_before = pattern(2500),
         .requests = 2,
         .first_range = "bytes=2500-",
         .second_range = ""},
        {.name = "redirect to another port",
         .reply =
             [](auto&, int, const Peers& peers) {
                 // The same 302 as in the refused case below; only the place it points to decides
                 // the outcome. The second hop lands on the other server, so one request is
                 // counted here.
                 Reply r = Reply::text("", 302);
                 r.headers.emplace_back("Location", peers.other);
                 return r;
             }},
        {.name = "redirect from loopback to an outside http address refused",
         .reply =
             [](auto&, int, const Peers& peers) {
                 Reply r = Reply::text("", 302);
                 // Leaves loopback over plain http, which the client must refuse. Each of the
                 // three attempts asks the first server again and meets the same redirect.
                 r.headers.emplace_back("Location", peers.outside);
                 return r;
             },
         .code = "network",
         .message = "redirect refused",
         .requests = 3},
    };
}

// Listens on every address; its URL names this machine's first address that is not loopback ("" when none).
// It never answers: the client must refuse the redirect once connected, before it sends the request.
class OutsideListener {
  public:
    // Any step that fails leaves host_ empty, so url() returns "" and the case that needs this
    // listener is skipped instead of failing.
    OutsideListener() {
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0) return;
        for (ifaddrs* a = list; a; a = a->ifa_next) {
            // An interface may have no address at all, and the cast below holds only for IPv4.
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
            char text[INET_ADDRSTRLEN];
            auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
            if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) || std::string_view(text).starts_with("127.")) {
                continue;
            }
            host_ = text;
            break;
        }
        ::freeifaddrs(list);
        if (host_.empty()) return;
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed, it means every local address and port 0, for which the kernel picks a free port.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        socklen_t size = sizeof address;
        // The order matters: getsockname can tell the chosen port only after bind. Once listen
        // succeeds the kernel completes connections by itself, up to its backlog, so a client gets
        // connected although accept is never called. If socket failed, bind fails on the -1 and
        // ends here as well.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            // Only the name is cleared; the destructor still closes the socket.
            host_.clear();
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~OutsideListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    std::string url() const {
        return host_.empty() ? "" : "http://" + host_ + ":" + std::to_string(port_) + "/file.bin";
    }

  private:
    int fd_ = -1;
    std::string host_;
    int port_ = 0;
};

class DownloadFile : public testing::TestWithParam<Case> {};

// Puts the case's files in place, runs one download against the case's server, then checks the
// requests seen, the result, the target, the partial file and the bytes reported, in that order.
TEST_P(DownloadFile, EndsInItsOutcome) {
    const Case& c = GetParam();
    hml::test::TempDir dir;
    hml::test::HttpServer server, other;
    // Raised by the server's handler while this thread waits in download_file, hence atomic.
    std::atomic<int> n{0};
    OutsideListener outside;
    Peers peers{other.url("/real.bin"), outside.url()};
    if (c.message == "redirect refused" && peers.outside.empty()) GTEST_SKIP() << "no address but loopback";
    other.route("GET", "/real.bin", [](const SeenRequest&) { return full(); });
    // The post-increment hands the first request n = 0, the number the replies above test for.
    server.route("GET", "/file.bin", [&](const SeenRequest& r) { return c.reply(r, n++, peers); });

    // In a case that starts with no partial file and expects success, nothing here has made "sub",
    // so the download has to create it.
    DownloadItem item{server.url("/file.bin"), dir / "sub" / "file.bin", c.size, std::nullopt};
    if (c.with_digest) {
        std::string hex = test::sha256_hex(body);
        if (c.upper_case_digest) hex = support::ascii_upper(hex);
        item.digest = Digest::sha256(hex);
    }
    if (!c.part_before.empty()) hml::test::write_bytes(part_path(item.path), c.part_before);
    // Only a case that must fail starts with a target; the others must create theirs.
    bool keep_old_target = !c.code.empty();
    if (keep_old_target) hml::test::write_bytes(item.path, old_target);

    // Keeps the retries from really waiting, and records the waits for the check below.
    test::RecordedPauses pauses;
    std::atomic<std::uint64_t> counted{0};
    auto result = download_file(
        test::download_client(c.read_timeout), item, [&](std::uint64_t b) { counted += b; }, pauses.tuning());

    auto seen = server.requests();
    EXPECT_EQ(static_cast<int>(seen.size()), c.requests);
    // "-" stands for a request that was not made. It equals neither a range nor "", so a missing
    // request cannot pass for one sent without Range.
    auto range_of = [&](std::size_t i) { return i < seen.size() ? seen[i].header("Range").value_or("") : "-"; };
    if (!c.first_range.empty()) {
        EXPECT_EQ(range_of(0), c.first_range);
    }
    // Compared even when empty: "" then demands a retry without Range, that is, one that starts
    // the file over.
    if (c.requests > 1) {
        EXPECT_EQ(range_of(1), c.second_range);
    }
    if (c.code.empty()) {
        ASSERT_TRUE(result) << result.error().code << ": " << result.error().message;
        EXPECT_EQ(hml::test::read_bytes(item.path), body);
    } else {
        ASSERT_FALSE(result);
        std::string message = c.message;
        // The server's port is known only at run time, so the table cannot hold the URL itself.
        // The 5 is the length of "{url}".
        if (auto at = message.find("{url}"); at != std::string::npos) message.replace(at, 5, item.url);
        EXPECT_EQ(result.error(), core::error_new(c.code, message));
        EXPECT_EQ(hml::test::read_bytes(item.path), old_target);  // never replaced by a failed download
        // Three requests go with three pauses, each 400 ms longer than the one before.
        EXPECT_EQ(pauses.asked, (std::vector<std::chrono::milliseconds>{400ms, 800ms, 1200ms}));
    }
    if (c.part_after) {
        EXPECT_EQ(std::filesystem::file_size(part_path(item.path)), *c.part_after);
    } else {
        EXPECT_FALSE(std::filesystem::exists(part_path(item.path)));
    }
    if (c.bytes_counted) {
        EXPECT_EQ(counted.load(), c.bytes_counted);
    }
}

// GoogleTest accepts only letters, digits and underscores in these names: "fixed status 404"
// becomes "fixed_status_404".
INSTANTIATE_TEST_SUITE_P(Faults, DownloadFile, testing::ValuesIn(cases()), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name) {
        if (!support::ascii_is_alnum(ch)) ch = '_';
    }
    return name;
});

// The transfer succeeds and only the last step, the rename onto the target, can fail. Fetching
// again could not cure that, so one request is expected and the finished partial file stays.
TEST(DownloadFileTarget, ADirectoryInTheWayFailsTheRenameOnce) {
    hml::test::TempDir dir;
    hml::test::HttpServer server;
    server.route("GET", "/f", [](const SeenRequest&) { return full(); });
    // A file cannot be renamed onto a directory, and the entry inside keeps this one from being
    // empty.
    std::filesystem::create_directories(dir / "f" / "inside");
    DownloadItem item{server.url("/f"), dir / "f", std::nullopt, std::nullopt};
    EXPECT_FALSE(file_is_current(item, false));
    test::RecordedPauses pauses;
    auto result = download_file(
        test::download_client(), item, [](std::uint64_t) {}, pauses.tuning());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "io");
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(hml::test::read_bytes(part_path(item.path)), body);  // complete and verified, left for next time
}

// The target's folder would have to lie under a regular file, so it cannot be created. The error
// must come before the network is used.
TEST(DownloadFileTarget, AParentThatIsAFileFailsBeforeAnyRequest) {
    hml::test::TempDir dir;
    hml::test::HttpServer server;
    hml::test::write_bytes(dir / "blocker", "x");
    DownloadItem item{server.url("/f"), dir / "blocker" / "f", std::nullopt, std::nullopt};
    auto result = download_file(test::download_client(), item, [](std::uint64_t) {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "io");
    EXPECT_TRUE(server.requests().empty());
}

// A body that runs past the known size ends its attempt there: no attempt writes more than that size.
TEST(DownloadFileTarget, ABodyLongerThanTheKnownSizeIsCutOffAtThatSize) {
    const std::size_t size = 64u << 10;
    // 4 MiB against a known size of 64 KiB, so a client that reads on would overshoot by far.
    const std::string endless = pattern(4u << 20);
    for (bool resumed : {false, true}) {
        SCOPED_TRACE(resumed ? "resumed" : "fresh");
        hml::test::TempDir dir;
        hml::test::HttpServer server;
        server.route("GET", "/f", [&](const SeenRequest&) {
            Reply r = full(endless);
            // Matters when resumed: the reply then starts at byte 1000 and still runs far past the
            // known size.
            r.honour_range = true;
            return r;
        });
        // The digest is right for the first 64 KiB, so the checksum error expected below comes
        // from the extra length and not from wrong bytes.
        DownloadItem item{server.url("/f"), dir / "f", size, Digest::sha256(test::sha256_hex(endless.substr(0, size)))};
        // A true beginning of the file, so the resume itself gives no cause to fail.
        if (resumed) hml::test::write_bytes(part_path(item.path), endless.substr(0, 1000));
        std::uintmax_t longest = 0;
        std::uint64_t counted = 0;
        test::RecordedPauses pauses;
        auto result = download_file(
            test::download_client(), item,
            [&](std::uint64_t b) {
                counted += b;
                // Measured during the transfer, because the partial file is gone once
                // download_file returns.
                longest = std::max(longest, std::filesystem::file_size(part_path(item.path)));
            },
            pauses.tuning());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), core::error_new("checksum", item.url));
        EXPECT_EQ(server.requests().size(), 3u);
        EXPECT_EQ(server.connections_accepted(), 3u);  // a connection left half-read is never used again
        EXPECT_LE(longest, size);
        // Three attempts of at most 65536 bytes each, 196608 in all.
        EXPECT_LE(counted, 3 * size);
        EXPECT_FALSE(std::filesystem::exists(part_path(item.path)));
        EXPECT_FALSE(std::filesystem::exists(item.path));
    }
}

// The suffix is added after the extension and does not replace it, so x.jar and x.zip in one
// folder would get different partial files.
TEST(PartPath, AppendsToTheFileName) {
    EXPECT_EQ(part_path("/a/b/x.jar"), std::filesystem::path("/a/b/x.jar.part"));
    EXPECT_EQ(part_path("x"), std::filesystem::path("x.part"));
}

// Only the case of letters is forgiven: a leading space, a missing digit or another digit makes
// the texts differ.
TEST(DigestText, SameLengthAndEqualIgnoringAsciiCase) {
    EXPECT_TRUE(digest_text_matches("ab12", "AB12"));
    EXPECT_FALSE(digest_text_matches("ab12", " ab12"));
    EXPECT_FALSE(digest_text_matches("ab12", "ab1"));
    EXPECT_FALSE(digest_text_matches("ab12", "ab13"));
}

}  // namespace
}  // namespace hml::install
