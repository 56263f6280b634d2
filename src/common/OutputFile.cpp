/*
 * Writes and reads small files for the programs' output, with POSIX calls and a standard-library
 * branch for Windows. Every writer first asks NotRegularFileReason, so that a folder, named pipe
 * or device at the path is refused by name before anything is opened. The POSIX readers and
 * AppendToFile open without blocking and check the opened descriptor again with fstat, so the file
 * checked is the file used. WriteFileAtomically puts the new content in a sibling temporary file
 * and renames it over the target, while AppendToFile cuts the file back when a write fails.
 * Failures come back as the system's error text from ErrnoText.
 */
#include "common/OutputFile.h"

#include <cerrno>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace varnok {

namespace {

// Uses the generic category, so ENOSPC gives "No space left on device" on every platform.
std::string ErrnoText(int error) {
    return std::generic_category().message(error);
}

} // namespace

#ifndef _WIN32

namespace {

// Writes all of `bytes` to `fd`; false with errno set when the system takes less.
bool WriteAll(int fd, std::string_view bytes) {
    // A write may take fewer bytes than asked, so each pass drops the part written from the front;
    // after EINTR nothing went out and the same bytes are tried again.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write of zero bytes with bytes still left would loop for ever; it is reported as a
        // full device, so the caller gets a reason.
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Opens `path` for reading without ever waiting on a named pipe or a device: only a regular
// file is kept open. -1 with `reason` set otherwise.
int OpenRegularForReading(const std::filesystem::path& path, std::string& reason) {
    // With O_NONBLOCK a named pipe without a writer opens at once instead of waiting, and O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = ErrnoText(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        reason = ErrnoText(errno);
        ::close(fd);
        return -1;
    }
    // The mode comes from the open descriptor and not from the path, so a file swapped in after
    // the open cannot slip past.
    if (const auto notRegular = NotRegularModeReason(info.st_mode)) {
        reason = *notRegular;
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<std::string> ReadUpTo(int fd, std::size_t maxBytes, std::string& reason) {
    // The buffer gets its full size at once and is filled in place; the final resize trims it to
    // what came, so maxBytes 10 and a 4-byte file give 4 bytes.
    std::string content(maxBytes, '\0');
    std::size_t filled = 0;
    while (filled < maxBytes) {
        const ssize_t got = ::read(fd, content.data() + filled, maxBytes - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            reason = ErrnoText(errno);
            return std::nullopt;
        }
        // Zero means the end of the file, which is reached before maxBytes when the file is
        // shorter.
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    content.resize(filled);
    return content;
}

} // namespace

OutputWriteResult WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    OutputWriteResult result;
    // The refusal comes before any temporary file exists, so nothing is left to clean up.
    if (auto notRegular = NotRegularFileReason(path)) {
        result.Reason = std::move(*notRegular);
        return result;
    }
    // A link to a file is followed, so that the file it names gets the new content.
    std::filesystem::path target = path;
    std::error_code error;
    // On a failed resolve the target stays the link itself, and the rename would then put a
    // regular file in the link's place.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
        const std::filesystem::path resolved = std::filesystem::canonical(path, error);
        if (!error)
            target = resolved;
    }
    struct stat earlier {};
    // The stat follows links, and its mode is handed on to the new file when the target exists.
    const bool exists = ::stat(target.c_str(), &earlier) == 0;

    // The temporary file lies in the target's folder, so that the rename stays on one file
    // system and replaces the target in one step.
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::random_device seed;
    std::mt19937 random(seed());
    std::filesystem::path temporary;
    int fd = -1;
    // With O_EXCL a taken name fails with EEXIST instead of reusing someone's file; up to 100
    // random names are tried, and any other error ends the loop at once. For "a/log.txt" a name
    // looks like "a/.log.txt.tmp-123456".
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder / ("." + target.filename().string() + ".tmp-" +
                              std::to_string(random() % 1000000));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        result.Reason = ErrnoText(errno);
        return result;
    }

    bool ok = WriteAll(fd, bytes);
    // The mask 07777 keeps the permission bits with setuid, setgid and sticky and drops the
    // file-type bits, so the replacement keeps the old file's access.
    if (ok && exists)
        ok = ::fchmod(fd, earlier.st_mode & 07777) == 0;
    if (ok)
        ok = ::fsync(fd) == 0;
    // errno is taken right after the failing step, before close can overwrite it.
    int failure = ok ? 0 : errno;
    // A close can report a write error the system deferred; it counts only when nothing failed
    // before, so the first failure's reason is kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    // The rename is the one step that swaps the content, reached only once the data is flushed and
    // closed.
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        failure = errno;
    }
    // The target is untouched here because the rename never happened or failed; only the temporary
    // file goes.
    if (!ok) {
        ::unlink(temporary.c_str());
        result.Reason = ErrnoText(failure);
        return result;
    }
    result.Ok = true;
    return result;
}

OutputWriteResult AppendToFile(const std::filesystem::path& path, std::string_view bytes) {
    OutputWriteResult result;
    if (auto notRegular = NotRegularFileReason(path)) {
        result.Reason = std::move(*notRegular);
        return result;
    }
    // O_NONBLOCK: should a named pipe take the file's place after the look above, the open
    // fails or returns at once instead of waiting for a reader; fstat then refuses it.
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        result.Reason = ErrnoText(errno);
        return result;
    }
    // Besides checking the opened object, fstat records the length before the append, which is
    // where a failed write cuts the file back to.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        result.Reason = ErrnoText(errno);
        ::close(fd);
        return result;
    }
    if (auto notRegular = NotRegularModeReason(info.st_mode)) {
        result.Reason = std::move(*notRegular);
        ::close(fd);
        return result;
    }
    bool ok = WriteAll(fd, bytes);
    int failure = ok ? 0 : errno;
    // The cut is retried after EINTR; its other failures are ignored, and the reason reported
    // stays the write's. A 100-byte file with 40 of 60 bytes written goes back to 100.
    if (!ok) {
        // A part of an entry would be read later as a frame of its own: cut it off again.
        while (::ftruncate(fd, info.st_size) != 0 && errno == EINTR) {
        }
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        result.Reason = ErrnoText(failure);
        return result;
    }
    result.Ok = true;
    return result;
}

// No path check here: the fstat inside OpenRegularForReading refuses anything that is not regular,
// and its reason is dropped because only the missing value is reported.
std::optional<std::string> ReadFileHead(const std::filesystem::path& path, std::size_t maxBytes) {
    std::string reason;
    const int fd = OpenRegularForReading(path, reason);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> head = ReadUpTo(fd, maxBytes, reason);
    ::close(fd);
    return head;
}

std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, std::size_t maxBytes,
                                         std::string& reason) {
    // Cleared first, so an empty reason together with a value means success.
    reason.clear();
    if (auto notRegular = NotRegularFileReason(path)) {
        reason = std::move(*notRegular);
        return std::nullopt;
    }
    const int fd = OpenRegularForReading(path, reason);
    if (fd < 0)
        return std::nullopt;
    // One byte beyond the limit: with maxBytes 4 a 10-byte file gives 5 bytes, which tells the
    // caller it is too long without reading the rest.
    std::optional<std::string> content = ReadUpTo(fd, maxBytes + 1, reason);
    ::close(fd);
    return content;
}

#else // _WIN32: no named pipes in the file system; the standard library does the work.

OutputWriteResult WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    OutputWriteResult result;
    if (auto notRegular = NotRegularFileReason(path)) {
        result.Reason = std::move(*notRegular);
        return result;
    }
    std::filesystem::path temporary = path;
    // The temporary file is the path plus ".tmp" in the same folder, so the rename stays on one
    // volume.
    temporary += ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        file.close();
        // The state is checked after close, so a failed flush counts as well as a failed write;
        // when the stream set no errno, EIO stands in.
        if (!file) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            result.Reason = ErrnoText(errno != 0 ? errno : EIO);
            return result;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        result.Reason = error.message();
        return result;
    }
    result.Ok = true;
    return result;
}

OutputWriteResult AppendToFile(const std::filesystem::path& path, std::string_view bytes) {
    OutputWriteResult result;
    if (auto notRegular = NotRegularFileReason(path)) {
        result.Reason = std::move(*notRegular);
        return result;
    }
    std::error_code error;
    // The length before appending, 0 for a new file, is what a failed write cuts back to.
    const auto earlier =
        std::filesystem::exists(path, error) ? std::filesystem::file_size(path, error) : 0;
    std::ofstream file(path, std::ios::binary | std::ios::app);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
        std::filesystem::resize_file(path, earlier, error);
        result.Reason = ErrnoText(errno != 0 ? errno : EIO);
        return result;
    }
    result.Ok = true;
    return result;
}

std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, std::size_t maxBytes,
                                         std::string& reason) {
    if (auto notRegular = NotRegularFileReason(path)) {
        reason = std::move(*notRegular);
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        // The stream may leave errno unset, and then ENOENT stands as the reason.
        reason = ErrnoText(errno != 0 ? errno : ENOENT);
        return std::nullopt;
    }
    // One read of at most maxBytes + 1 bytes; gcount tells how many arrived, which is fewer at the
    // end of the file.
    std::string content(maxBytes + 1, '\0');
    file.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<std::size_t>(file.gcount()));
    return content;
}

std::optional<std::string> ReadFileHead(const std::filesystem::path& path, std::size_t maxBytes) {
    std::string reason;
    auto content = ReadSmallFile(path, maxBytes, reason);
    // ReadSmallFile may return one byte beyond maxBytes, which the head trims off.
    if (content && content->size() > maxBytes)
        content->resize(maxBytes);
    return content;
}

#endif

} // namespace varnok
