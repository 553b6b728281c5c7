// Finding the session bus never starts one: an autolaunch address is dropped, and without an address only a real
// socket in the runtime folder counts.
#include "shell/session_bus_address.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "support/temp_dir.hpp"

namespace hml::shell {
namespace {

// A listening unix socket at `path`, closed with the object (the file stays, as a dead bus leaves it).
class UnixSocket {
  public:
    // The member initialiser of bound_ has already run when this body starts, so the object begins
    // as not bound and only the body can change that.
    explicit UnixSocket(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The structure starts zeroed and at most its size less one is copied, so the path stays
        // terminated; a longer one would be cut short.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // The steps stop at the first failure, which leaves bound_ false instead of throwing, so a
        // test has to check bound() before it relies on the socket.
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 1) == 0;
    }
    // A copy would close the same descriptor a second time.
    UnixSocket(const UnixSocket&) = delete;
    UnixSocket& operator=(const UnixSocket&) = delete;
    ~UnixSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool bound() const { return bound_; }

  private:
    int fd_;
    bool bound_ = false;
};

TEST(SessionBusAddress, TheEnvironmentsAddressWithoutAutolaunchOrTheRuntimeFoldersSocket) {
    hml::test::TempDir root;
    const auto with_socket = root / "run dir";
    const auto with_file = root / "file";
    const auto empty = root / "empty";
    std::filesystem::create_directories(with_socket);
    std::filesystem::create_directories(empty);
    // This entry has the right name but is a plain file, so a check for mere existence would
    // wrongly accept it.
    hml::test::write_bytes(with_file / "bus", "");
    UnixSocket socket(with_socket / "bus");
    ASSERT_TRUE(socket.bound());
    // The space in "run dir" has to come back as %20, while the temporary folder's own path is
    // expected unchanged.
    const std::string socket_address = "unix:path=" + root.path().string() + "/run%20dir/bus";

    // In the inputs nullopt stands for an unset variable, which is distinct from an empty one; as
    // the result it means that no address was found.
    struct Case {
        std::optional<std::string> env;
        std::optional<std::string> runtime_dir;
        std::optional<std::string> address;
    };
    // An address in the environment wins over a live socket. One with nothing but autolaunch gives
    // no address even when the folder has a socket, whereas an empty one counts as unset and falls
    // back to the folder.
    const Case cases[] = {
        {"unix:path=/run/user/1000/bus", with_socket.string(), "unix:path=/run/user/1000/bus"},
        {"unix:path=/a;autolaunch:;unix:abstract=/b", {}, "unix:path=/a;unix:abstract=/b"},
        {"autolaunch:", with_socket.string(), std::nullopt},
        {"autolaunch:scope=*user;", {}, std::nullopt},
        {"", with_socket.string(), socket_address},
        {{}, with_socket.string(), socket_address},
        {{}, with_file.string(), std::nullopt},
        {{}, empty.string(), std::nullopt},
        {{}, "", std::nullopt},
        {{}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto found = session_bus_address(c.env, c.runtime_dir);
        EXPECT_EQ(found, c.address) << "DBUS_SESSION_BUS_ADDRESS=" << c.env.value_or("(unset)")
                                    << " XDG_RUNTIME_DIR=" << c.runtime_dir.value_or("(unset)");
    }
}

}  // namespace
}  // namespace hml::shell
