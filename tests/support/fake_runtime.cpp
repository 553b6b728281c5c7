/*
 * Makes Java runtime archives for tests and the API reply that describes one. A FakeRuntime
 * becomes a list of entries, write_tar_gz() turns the list into a file, and build_fake_runtime()
 * reads that file back for its bytes and SHA-256, which runtime_api_reply() then quotes. The
 * bin/java inside is a shell script that hands over to the test JDK, so the archive stays small
 * yet can run real Java, but only on the machine whose JDK path it holds.
 */
#include "support/fake_runtime.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "support/archive.hpp"
#include "support/digest_hex.hpp"

namespace hml::test {

namespace fs = std::filesystem;

fs::path test_jdk_java() { return HML_TEST_JAVA; }

std::uint32_t test_jdk_major() { return HML_TEST_JDK_MAJOR; }

// Stops at the first failure with libarchive's text, and leaves on disk whatever was written by
// then.
std::optional<std::string> write_tar_gz(const fs::path& path, const std::vector<TarEntry>& entries) {
    support::ArchiveWriter writer(archive_write_new());
    archive_write_add_filter_gzip(writer.get());
    archive_write_set_format_pax_restricted(writer.get());
    if (archive_write_open_filename(writer.get(), path.c_str()) != ARCHIVE_OK)
        return support::archive_error_text(writer.get());
    for (const auto& item : entries) {
        support::ArchiveEntry entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), item.name.c_str());
        archive_entry_set_perm(entry.get(), item.mode);
        // One fixed time for all entries, so their headers do not depend on when the test runs.
        archive_entry_set_mtime(entry.get(), 1'700'000'000, 0);
        switch (item.kind) {
            case TarEntry::Kind::file:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                // The header goes out before the content and states its length, so the size must
                // be set by then.
                archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.data.size()));
                break;
            case TarEntry::Kind::dir:
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
                break;
            case TarEntry::Kind::symlink:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_symlink(entry.get(), item.data.c_str());
                break;
            case TarEntry::Kind::hardlink:
                // A hard link is a regular file entry with a target and no size; no content
                // follows it, as only Kind::file writes data below.
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_hardlink(entry.get(), item.data.c_str());
                break;
        }
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
            return support::archive_error_text(writer.get());
        if (item.kind == TarEntry::Kind::file && !item.data.empty() &&
            archive_write_data(writer.get(), item.data.data(), item.data.size()) < 0) {
            return support::archive_error_text(writer.get());
        }
    }
    // Closing writes the end of the archive and what is still buffered, so a full disk may show
    // only here.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return support::archive_error_text(writer.get());
    return std::nullopt;
}

// With 17, a first argument of exactly "-version" prints "17.0.2" and exits with 0 without
// starting Java. Only the first argument is looked at: "-Xmx1g -version" reaches the test JDK and
// gives its real version.
std::string java_script(std::optional<std::uint32_t> major) {
    std::string script = "#!/bin/sh\n";
    if (major) {
        std::string v = std::to_string(*major);
        script +=
            "if [ \"$1\" = -version ]; then\n"
            "  echo 'openjdk version \"" +
            v +
            ".0.2\" 2024-01-16' >&2\n"
            "  echo 'OpenJDK Runtime Environment (build " +
            v +
            ".0.2+13)' >&2\n"
            "  exit 0\n"
            "fi\n";
    }
    // exec replaces the shell, so signals and the exit status are those of the JDK itself; "$@"
    // keeps arguments with spaces whole.
    return script + "exec " + test_jdk_java().string() + " \"$@\"\n";
}

std::vector<TarEntry> fake_runtime_entries(const FakeRuntime& runtime) {
    // The default gives "jdk-21.0.2+13-jre", the macOS layout "jdk-21.0.2+13-jre/Contents/Home".
    // In the plain layout home equals top, so that folder is listed twice.
    std::string home = runtime.top + (runtime.macos_layout ? "/Contents/Home" : "");
    std::vector<TarEntry> entries{TarEntry::dir(runtime.top)};
    if (runtime.macos_layout) {
        entries.push_back(TarEntry::dir(runtime.top + "/Contents"));
        entries.push_back(TarEntry::file(runtime.top + "/Contents/Info.plist", "<plist/>\n"));
    }
    entries.push_back(TarEntry::dir(home));
    entries.push_back(TarEntry::dir(home + "/bin"));
    entries.push_back(TarEntry::file(home + "/bin/java", java_script(runtime.major), 0755));
    // Names the same major as "-version" does: the claimed one, or the test JDK's when none is
    // claimed.
    entries.push_back(TarEntry::file(
        home + "/release", "JAVA_VERSION=\"" + std::to_string(runtime.major.value_or(test_jdk_major())) + "\"\n"));
    entries.push_back(TarEntry::dir(home + "/legal"));
    entries.push_back(TarEntry::file(home + "/legal/LICENSE", "test runtime\n"));
    entries.push_back(TarEntry::symlink(home + "/legal/NOTICE", "LICENSE"));
    return entries;
}

BuiltArchive build_fake_runtime(const fs::path& path, const FakeRuntime& runtime) {
    // A failure comes back as empty bytes and an empty digest, and its reason is dropped.
    if (auto failure = write_tar_gz(path, fake_runtime_entries(runtime))) return {};
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string digest = sha256_hex(bytes);
    return {std::move(bytes), std::move(digest)};
}

std::string runtime_api_reply(const std::string& link, const BuiltArchive& archive, const std::string& name) {
    nlohmann::json package = {
        {"link", link}, {"checksum", archive.sha256}, {"size", archive.bytes.size()}, {"name", name}};
    // The reply is an array with one element, whose package sits under "binary".
    return nlohmann::json::array({{{"binary", {{"package", package}}}}}).dump();
}

}  // namespace hml::test
