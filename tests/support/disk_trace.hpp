// Watches the disk steps of a run and tells where a power cut could leave a name, a marker or a record standing
// for bytes that were not yet on the drive. A file counts as on the drive from a data sync of it (by any of its
// names: the partial file, the temporary file, a hard link) or of its whole drive until it is written again; a
// renamed name counts once its folder or its drive is synced.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/durable.hpp"

namespace hml::test {

class DiskTraceRecorder {
  public:
    // Traces until destroyed. At each marker or record, every regular file under `watched` (partial and temporary
    // files aside) must be on the drive, and every name renamed so far too.
    explicit DiskTraceRecorder(std::vector<std::filesystem::path> watched);
    DiskTraceRecorder(const DiskTraceRecorder&) = delete;
    DiskTraceRecorder& operator=(const DiskTraceRecorder&) = delete;
    ~DiskTraceRecorder();

    // What could outlive its data, one line each; empty when nothing could.
    std::vector<std::string> faults() const;
    // The names renamed so far whose folder is not yet synced.
    std::vector<std::string> names_not_on_the_drive() const;
    std::size_t count(support::DiskStep step) const;

  private:
    using FileId = std::pair<dev_t, ino_t>;
    void hear(const support::DiskEvent& event);
    void check_on_the_drive(const std::filesystem::path& root, const std::string& why);

    std::vector<std::filesystem::path> watched_;
    mutable std::mutex mutex_;
    std::set<FileId> synced_, written_since_;
    std::set<std::filesystem::path> pending_names_;
    std::vector<std::string> faults_;
    std::vector<std::size_t> counts_ = std::vector<std::size_t>(6);
    support::DiskTrace trace_;
};

}  // namespace hml::test
