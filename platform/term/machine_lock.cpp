#include "platform/term/machine_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/term/printable.h"

namespace platform::term {

namespace {

// Beside the file the name stands for: two names of one machine share its lock.
std::filesystem::path lock_path(const std::filesystem::path& machine_file)
{
    return machine_file_target(machine_file).string() + ".lock";
}

flock whole_file(short type)
{
    flock region{};
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = 0;
    region.l_len = 0;
    return region;
}

// The lock file is opened without waiting on whatever may stand under its
// name, never through a symbolic link (whose target the holder would
// truncate), and must be a plain file. A new one is created exclusively, so
// that what stands under the name is either made here or opened as it is.
sim::OwnedFd open_lock_file(const std::filesystem::path& path, bool create, std::string& why)
{
    constexpr int common = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = -1;
    // A file removed between the two opens is created on the second round.
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        if (create) fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | common, 0644);
        if (fd < 0 && (!create || errno == EEXIST)) fd = ::open(path.c_str(), (create ? O_RDWR : O_RDONLY) | common);
        if (fd < 0 && (!create || errno != ENOENT)) break;
    }
    sim::OwnedFd owned(fd);
    if (!owned) {
        why = errno == ELOOP ? "it is a symbolic link, not a regular file" : std::strerror(errno);
        return owned;
    }
    struct stat status {};
    if (::fstat(owned.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        why = "not a regular file";
        owned.reset();
    }
    return owned;
}

// The holder's record: "NAME PID". It is believed only for the process the
// kernel names as the holder of the lock.
std::string describe_holder(int fd, pid_t lock_pid)
{
    char text[128] = {};
    ssize_t count = ::pread(fd, text, sizeof text - 1, 0);
    std::string record = count > 0 ? std::string(text, static_cast<size_t>(count)) : std::string();
    std::string name;
    long record_pid = 0;
    if (size_t blank = record.find(' '); blank != std::string::npos) {
        name = record.substr(0, blank);
        record_pid = std::strtol(record.c_str() + blank + 1, nullptr, 10);
    }
    // A holder in another process namespace shows as process 0: its record is all there is.
    if (lock_pid == 0) lock_pid = static_cast<pid_t>(record_pid);
    if (!name.empty() && record_pid == lock_pid) return printable(name) + " (process " + std::to_string(lock_pid) + ")";
    return "process " + std::to_string(lock_pid);
}

// The holder of the write lock on the open lock file, if any.
std::optional<std::string> current_holder(int fd)
{
    flock probe = whole_file(F_WRLCK);
    if (::fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return std::nullopt;
    return describe_holder(fd, probe.l_pid);
}

} // namespace

MachineLock::MachineLock(const std::filesystem::path& machine_file, std::string_view program_name)
{
    std::filesystem::path path = lock_path(machine_file);
    std::error_code ignored;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    std::string why;
    fd_ = open_lock_file(path, true, why);
    if (!fd_) throw MachineFileError("cannot lock the machine file " + machine_file.string() + " (" + path.string() + ": " + why + ")");
    // A holder that ends between the failed attempt and the question who
    // it was leaves nobody to name: then the machine is free, try again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        flock region = whole_file(F_WRLCK);
        if (::fcntl(fd_.get(), F_SETLK, &region) == 0) {
            std::string record = std::string(program_name) + " " + std::to_string(getpid()) + "\n";
            if (::ftruncate(fd_.get(), 0) == 0) (void)!::pwrite(fd_.get(), record.data(), record.size(), 0);
            return;
        }
        if (errno != EACCES && errno != EAGAIN) break;
        if (std::optional<std::string> holder = current_holder(fd_.get())) {
            // Without the file's name, which can be of any length, the
            // line fits a terminal's width; atsim show names the file.
            throw MachineInUse("the machine is in use by " + *holder + "; try again later");
        }
    }
    why = std::strerror(errno);
    throw MachineFileError("cannot lock the machine file " + machine_file.string() + " (" + path.string() + ": " + why + ")");
}

MachineLock::~MachineLock()
{
    // The record goes first, then the lock: a record without a lock names nobody anyway.
    (void)!::ftruncate(fd_.get(), 0);
}

std::optional<std::string> MachineLock::holder(const std::filesystem::path& machine_file)
{
    std::string why;
    sim::OwnedFd fd = open_lock_file(lock_path(machine_file), false, why);
    if (!fd) return std::nullopt; // no lock file: nobody ever held this machine
    return current_holder(fd.get());
}

} // namespace platform::term
