// Which drives one sync of the whole drive (syncfs) brings onto the drive itself. Elsewhere it may not: through FUSE
// the kernel answers it without the file system's server syncing anything, and the FAT, exFAT and NTFS drivers and
// the network and stacked file systems write out less on it, or flush the drive less, than on a sync of each file.
#pragma once

namespace hml::support {

// True where a sync of the drive that holds the open file is known to reach the drive: the journalled or
// copy-on-write local file systems (ext2/3/4, XFS, Btrfs, F2FS), and those in memory, which have no drive behind
// them. Any other, or one that cannot be asked, is false: each file there is synced on its own.
bool sync_drive_reaches_drive(int fd);

}  // namespace hml::support
