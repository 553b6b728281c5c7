// What a drive without links or modes answers, for code that must cope with such drives on a machine that has none.
// While a `DriveAnswers` lives, every hard link, symbolic link and mode change this test program asks for (link,
// linkat, symlink, symlinkat, chmod, fchmod, fchmodat: from our code and from the libraries alike, the C++ library's
// file functions included) gets the drive's answer instead of reaching the file system. It works by defining those C
// functions in the test program, which the dynamic linker binds before the C library's; with no `DriveAnswers` alive
// they pass through.
#pragma once

namespace hml::test {

struct DriveRefusals {
    int hard_link = 0;           // the errno of every hard link (EPERM: exFAT, FAT); 0: made as usual
    int symbolic_link = 0;       // the errno of every symbolic link (EPERM: kernel exFAT, vfat; ENOSYS: FUSE)
    int mode_change = 0;         // the errno of every mode change (ENOSYS: FAT through FUSE; EPERM: kernel vfat)
    bool modes_ignored = false;  // a mode change answers success and changes nothing (exFAT through FUSE)
};

class DriveAnswers {
  public:
    explicit DriveAnswers(DriveRefusals refusals);
    ~DriveAnswers();
    DriveAnswers(const DriveAnswers&) = delete;
    DriveAnswers& operator=(const DriveAnswers&) = delete;
};

}  // namespace hml::test
