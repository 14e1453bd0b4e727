// The lock file of a serial device, as serial programs on Linux share a
// modem: /var/lock/LCK..ttyS0 holds the owner's process id as ten characters
// and a newline. A program that finds the file looks whether that process
// still runs: if so the device is taken; if not the lock is stale and may be
// removed. The port takes the lock before it opens the device and removes it
// when it closes.
//
//   PortLock lock;
//   switch (lock.acquire("/dev/ttyS0", PortLock::defaultFolder())) {
//   case PortLock::Taken: ...          // open the device; lock.release() after closing
//   case PortLock::Busy: ...           // lock.holder() has it
//   case PortLock::Unavailable: ...    // no lock folder to write in: lock.problem()
//   }
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace nimbra::fax {

class PortLock {
public:
    enum Result { Taken, Busy, Unavailable };

    PortLock() = default;
    ~PortLock() { release(); }
    PortLock(PortLock&& other) noexcept;
    PortLock& operator=(PortLock&& other) noexcept;
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // The lock folder: $NIMBRA_LOCK_DIR when set, else /var/lock.
    static std::filesystem::path defaultFolder();
    // The lock file's name for a device: "LCK.." and the device's name under
    // /dev after symbolic links are followed ("LCK..ttyACM0" for a
    // /dev/serial/by-id name; "/" inside the name becomes "_", as in
    // "LCK..pts_3").
    static std::string fileName(const std::string& devicePath);

    // Takes the lock of `devicePath` in `folder`. A lock of a process that
    // no longer runs is removed first (if it is still the same file when it
    // is removed). A lock held by another port of this process counts as busy.
    Result acquire(const std::string& devicePath, const std::filesystem::path& folder);
    // Removes the lock file when this object holds it (and it still names
    // this process).
    void release();

    // Which file a lock is: its device and inode, as fstat() gave them.
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        bool valid() const { return inode != 0; }
    };
    // Unlinks `file` only if it is still the file `read` was taken from.
    // False with errno ENOENT when it is gone, ESTALE when another file has
    // taken its name since, else unlink()'s errno.
    static bool removeIfUnchanged(const std::filesystem::path& file, const FileIdentity& read);

    bool held() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }
    // After Busy: the process that holds the lock and its lock file.
    pid_t holder() const { return holder_; }
    const std::filesystem::path& holderFile() const { return holderFile_; }
    // After Unavailable: why there is no lock (for the log).
    const std::string& problem() const { return problem_; }

private:
    std::filesystem::path path_;        // the lock file held, empty when none
    pid_t holder_ = 0;
    std::filesystem::path holderFile_;
    std::string problem_;
};

} // namespace nimbra::fax
