// A real ext4 drive for one test that can be made to fail its writes as a full or dying disk does: the file system
// lies on a loop device whose image is a file on a small tmpfs of its own. Once the tmpfs is full, no block the file
// system has not used yet can be written: writeback fails with ENOSPC, and Linux then marks those pages clean, so
// the cache goes on showing bytes the drive never got and a second sync of the file reports nothing. Mounting the
// drive again shows what really reached it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace hml::test {

class FailingDrive {
  public:
    // Fails with a reason where this machine cannot make one (not root, no loop devices, the tools missing, no
    // discard on loop devices): the caller skips then.
    static std::expected<FailingDrive, std::string> mount();

    FailingDrive(FailingDrive&&) noexcept;
    FailingDrive& operator=(FailingDrive&&) = delete;
    FailingDrive(const FailingDrive&) = delete;
    ~FailingDrive();  // unmounts, frees the loop device and the tmpfs, removes the folder

    const std::filesystem::path& root() const { return root_; }

    // From now on every block the file system has not used yet fails to be written: the data of new files, and
    // data written before that has no place on the drive yet. What it holds already (the folders made so far and
    // their entries, the journal, the files whose data reached it) is still rewritten, so the drive stays usable:
    // make the folders a test needs first, as a new folder takes a new block.
    std::expected<void, std::string> refuse_new_blocks();
    // Writes reach the drive again.
    void make_room();
    // Unmounts and mounts the drive again: the cache is gone, and what is read is what reached the drive. No file on
    // it may be open.
    std::expected<void, std::string> remount();

  private:
    FailingDrive() = default;
    void release();

    std::filesystem::path folder_;  // holds the tmpfs and the mount point
    std::filesystem::path store_;   // the tmpfs that holds the image
    std::filesystem::path root_;    // the mounted drive
    std::string loop_device_;
    bool store_mounted_ = false;
    bool mounted_ = false;
};

// The errno of a sync through a descriptor opened now, as another program's would be: of the file or folder at
// `path` itself, or of its whole drive. 0 when it succeeds, -1 when `path` does not open.
int fresh_sync_error(const std::filesystem::path& path, bool whole_drive);

// Bytes as a failure message can show them: their length, and that they are all zeros (what a drive that lost them
// reads back) or else their digest.
std::string described(std::string_view bytes);

}  // namespace hml::test
