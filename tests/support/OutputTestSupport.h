// Odd places for outputs, made for real: a small file system that fills up, named pipes,
// folders in the way. Linux only; the full disk needs root (CI runs the tests as root).
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace outputtest {

// Ends the test program when a case blocks: nothing here may ever wait on a pipe or a device,
// and a test that does is killed by SIGALRM after `seconds` and so fails.
inline void FailIfBlockedFor(unsigned seconds) {
    alarm(seconds);
}

// A tmpfs of `kibibytes` mounted on a fresh temporary folder while the object lives. Fill()
// takes every free byte with a filler file; Free() removes it again.
class SmallDisk {
public:
    explicit SmallDisk(int kibibytes = 256) {
        if (!folder_.isValid())
            return;
        const std::string options = "size=" + std::to_string(kibibytes) + "k,mode=0777";
        mounted_ = ::mount("tmpfs", Path().c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!mounted_)
            error_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(Path().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    // Why the mount failed (for the failure message).
    const std::string& Error() const { return error_; }
    std::filesystem::path Path() const { return QFile::encodeName(folder_.path()).toStdString(); }
    QString QPath() const { return folder_.path(); }

    // Writes a filler file until the file system has no byte left; true when it is full.
    bool Fill() {
        const int fd = ::open((Path() / ".filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        const std::string block(4096, 'x');
        bool full = false;
        for (;;) {
            const ssize_t n = ::write(fd, block.data(), block.size());
            if (n < 0) {
                full = errno == ENOSPC;
                break;
            }
            if (n < static_cast<ssize_t>(block.size())) {
                // A last short write leaves a rest of the block; the next one fails.
                continue;
            }
        }
        ::close(fd);
        return full;
    }
    void Free() { std::filesystem::remove(Path() / ".filler"); }

private:
    QTemporaryDir folder_;
    bool mounted_ = false;
    std::string error_;
};

inline bool MakeFifo(const std::filesystem::path& path) {
    return ::mkfifo(path.c_str(), 0666) == 0;
}

inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

// Names of the leftovers that a write could have left in `folder` (temporary files).
inline QStringList HiddenFiles(const std::filesystem::path& folder) {
    QStringList names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".") && name != ".filler")
            names << QString::fromStdString(name);
    }
    return names;
}

} // namespace outputtest
