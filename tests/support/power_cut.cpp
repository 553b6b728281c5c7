/*
 * Works out which folder states a power cut could leave behind during a recorded run of syncs,
 * renames and removals. It replays the steps, keeping the names fixed by the folder's last sync,
 * the changes pending since then and the files whose contents were synced. Before the first step
 * and after each one it emits an image for every subset of the pending changes.
 */
#include "support/power_cut.hpp"

#include <cstdlib>
#include <string>
#include <utility>

namespace hml::test {
namespace fs = std::filesystem;

namespace {

bool in_folder(const fs::path& path, FileId folder) { return file_id(path.parent_path()) == folder; }

void apply(const SyncStep& step, FileId folder, FolderNames& names) {
    const std::string from = step.path.filename().string();
    auto at = names.find(from);
    if (at == names.end()) {
        // A file made during the run (its making is not recorded) is taken as there; one known by another name is
        // not at this one in this image.
        for (const auto& [name, file] : names) {
            if (file == step.file) return;
        }
    } else if (at->second != step.file) {
        // The name still holds another file, as when an earlier rename onto it has not landed, so
        // this step changes nothing.
        return;
    }
    // A rename out of the folder only loses the old name; one within it also replaces whatever
    // held the new name.
    if (step.kind == SyncStep::Kind::rename && in_folder(step.to, folder))
        names[step.to.filename().string()] = step.file;
    names.erase(from);
}

std::string describe(const SyncStep& step) {
    switch (step.kind) {
        case SyncStep::Kind::data_sync:
            return "fdatasync " + step.path.filename().string();
        case SyncStep::Kind::full_sync:
            return "fsync " + step.path.filename().string();
        case SyncStep::Kind::drive_sync:
            return "syncfs " + step.path.filename().string();
        case SyncStep::Kind::rename:
            return "rename " + step.path.filename().string() + " -> " + step.to.filename().string();
        case SyncStep::Kind::remove:
            return "unlink " + step.path.filename().string();
    }
    return "?";
}

}  // namespace

FolderNames folder_names(const fs::path& folder) {
    FolderNames names;
    for (const auto& entry : fs::directory_iterator(folder)) names[entry.path().filename().string()] = file_id(entry);
    return names;
}

bool CutImage::whole(const std::string& name) const {
    auto at = names.find(name);
    // A name alone is not enough: the file it leads to must also have had its contents synced.
    return at != names.end() && lasting.contains(at->second);
}

std::vector<CutImage> cut_images(const fs::path& folder, const FolderNames& before, std::set<FileId> lasting,
                                 const std::vector<SyncStep>& steps) {
    const FileId folder_id = file_id(folder);
    FolderNames synced = before;
    std::vector<const SyncStep*> pending;  // name changes since the folder's last sync
    std::vector<CutImage> images;
    auto cut_now = [&](std::size_t done, std::string last) {
        if (pending.size() > 16) std::abort();  // a run that long without a folder sync is not worth 65536 images
        // Each bit of `landed` stands for one pending change. With two pending there are four
        // images: 0 has neither, 1 the first, 2 the second and 3 both, applied in step order.
        for (unsigned landed = 0; landed < (1u << pending.size()); ++landed) {
            CutImage image{done, last, synced, lasting};
            for (std::size_t i = 0; i < pending.size(); ++i) {
                if (landed & (1u << i)) apply(*pending[i], folder_id, image.names);
            }
            images.push_back(std::move(image));
        }
    };
    cut_now(0, "before the first step");
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const SyncStep& step = steps[i];
        bool syncs = step.kind == SyncStep::Kind::data_sync || step.kind == SyncStep::Kind::full_sync;
        if (syncs && step.file == folder_id) {
            // Syncing the folder makes the pending changes certain, so they move into `synced` in
            // order and later images no longer vary over them.
            for (const SyncStep* change : pending) apply(*change, folder_id, synced);
            pending.clear();
        } else if (syncs) {
            // Syncing a file secures its contents but not its name, so the pending changes stay.
            lasting.insert(step.file);
        } else if (in_folder(step.path, folder_id)) {
            pending.push_back(&step);
        }
        cut_now(i + 1, describe(step));
    }
    return images;
}

}  // namespace hml::test
