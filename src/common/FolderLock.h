#pragma once

#include <filesystem>
#include <string>

namespace varnok {

// The lock file that a capture folder's one writer holds, beside the captures.
inline constexpr const char* FolderLockFileName = "varnok.lock";

// An exclusive hold on a capture folder: one process at a time appends to its captures and
// drains its outbox. Released when destroyed, and by the system when the process ends.
class FolderLock {
public:
    FolderLock() = default;
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    // True while the folder is held.
    bool Held() const { return fd_ >= 0; }

    // For LockFolder: takes over the open, locked lock file.
    explicit FolderLock(int fd) : fd_(fd) {}

private:
    int fd_ = -1;
};

// What LockFolder did: the hold, or why there is none.
struct FolderLockAttempt {
    FolderLock Lock;
    // Empty when the folder is held; otherwise one sentence that names the folder and, when
    // another process holds it, that process's id.
    std::string Problem;
    // The process that holds the folder already; 0 when unknown or when the lock was taken.
    long HolderPid = 0;
    // True when this process may not write to the folder at all, so it can write no capture
    // there either (and can double nobody's).
    bool FolderUnwritable = false;
};

// Takes the exclusive lock (flock) on `folder`'s lock file, made with mode 0600 when missing,
// without waiting, and writes this process's id into it.
FolderLockAttempt LockFolder(const std::filesystem::path& folder);

} // namespace varnok
