/*
 * Holds a capture folder for one process with an exclusive flock on a lock file inside it, and
 * writes the holder's process id into the file. The lock lasts as long as the FolderLock that owns
 * the descriptor. Moving the object passes the descriptor on, and the destructor closes it, which
 * frees the lock. When the folder is busy, LockFolder reads the other holder's id to name it in
 * the problem text. On Windows it takes no lock and returns a default attempt.
 */
#include "common/FolderLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace varnok {

// The source is left at -1, so its destructor closes nothing.
FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        // Moving the current descriptor into a temporary closes it, and so frees its lock, when
        // the temporary leaves scope.
        FolderLock released(std::move(*this));
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FolderLock::~FolderLock() {
#ifndef _WIN32
    if (fd_ >= 0)
        ::close(fd_); // closing the last descriptor releases the flock
#endif
}

#ifndef _WIN32

namespace {

// The process id written in the lock file; 0 when none can be read.
long ReadHolder(int fd) {
    char text[32] = {};
    // Reads at offset 0 without moving the file position. At most 31 bytes are read, so the zeroed
    // array always ends in a terminator.
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    if (got <= 0)
        return 0;
    char* end = nullptr;
    // strtol stops at the newline; text that is not a number gives 0.
    const long pid = std::strtol(text, &end, 10);
    return pid > 0 ? pid : 0;
}

} // namespace

FolderLockAttempt LockFolder(const std::filesystem::path& folder) {
    FolderLockAttempt attempt;
    const std::filesystem::path file = folder / FolderLockFileName;
    // O_NOFOLLOW: a link planted in the folder cannot make the lock write elsewhere.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // Tells a folder that cannot be written to apart from any other open failure.
        attempt.FolderUnwritable = errno == EACCES || errno == EROFS || errno == EPERM;
        attempt.Problem = "the lock file " + file.string() +
                          " cannot be opened: " + std::strerror(errno);
        return attempt;
    }
    // Does not wait: if another process holds the lock, the call fails with EWOULDBLOCK.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            attempt.HolderPid = ReadHolder(fd);
            attempt.Problem = "the capture folder " + folder.string() + " is in use by " +
                              (attempt.HolderPid > 0
                                   ? "process " + std::to_string(attempt.HolderPid)
                                   : std::string("another process")) +
                              " (it holds " + file.string() + ")";
        } else {
            attempt.Problem = "the lock file " + file.string() +
                              " cannot be locked: " + std::strerror(error);
        }
        ::close(fd);
        return attempt;
    }
    // Truncating first keeps a shorter process id from leaving behind digits of a longer one. The
    // lock is kept even if this write fails.
    const std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const auto written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    // Ownership of the descriptor passes to the attempt, so the lock lasts as long as the caller
    // keeps it.
    attempt.Lock = FolderLock(fd);
    return attempt;
}

#else

FolderLockAttempt LockFolder(const std::filesystem::path&) {
    return {};
}

#endif

} // namespace varnok
