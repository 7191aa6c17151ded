#include "platform/sim/sim_disk.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::sim {

namespace {

using Device = DosDevice;

// DOS's names have one case; only the ASCII letters have another.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(std::string_view name)
{
    std::string result(name);
    for (char& c : result) c = upper(c);
    return result;
}

// What DOS would see under a host entry: a file or a directory. A FIFO, a
// socket or a device is nothing DOS knows, and a symbolic link would lead
// out of the disk: each is refused (DOS error 5), never opened or followed.
enum class EntryKind : uint8_t { missing, file, directory, other };

EntryKind entry_kind(int directory_fd, const std::string& entry)
{
    struct stat status {};
    if (::fstatat(directory_fd, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::missing;
    if (S_ISREG(status.st_mode)) return EntryKind::file;
    if (S_ISDIR(status.st_mode)) return EntryKind::directory;
    return EntryKind::other;
}

// What DOS takes in a file name besides the letters and digits. The bytes
// from 80h up, which DOS reads as letters of its code page, are refused:
// every name the disk gives the host is plain ASCII.
bool name_character(char c)
{
    constexpr std::string_view punctuation = "!#$%&'()-@^_`{}~";
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           punctuation.find(c) != std::string_view::npos;
}

// One part of a name as DOS packs it into a directory entry: blanks at its
// end are the entry's padding, what passes the part's length is dropped,
// as DOS drops it. Nothing when a character is one DOS refuses.
std::optional<std::string> packed_part(std::string_view part, size_t longest)
{
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    std::string packed;
    for (char c : part) {
        if (!name_character(c)) return std::nullopt;
        if (packed.size() < longest) packed += upper(c);
    }
    return packed;
}

// A name of eight and three: "FOO." is FOO, "CON " is CON, "LONGNAME.TEXT"
// is LONGNAME.TEX. Neither "." nor ".." nor a name with an empty base or a
// second dot is a file.
std::optional<std::string> packed_name(std::string_view name, std::string& base)
{
    size_t dot = name.find('.');
    std::string_view extension = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (extension.find('.') != std::string_view::npos) return std::nullopt;
    auto packed_base = packed_part(name.substr(0, dot), 8);
    auto packed_extension = packed_part(extension, 3);
    if (!packed_base || !packed_extension || packed_base->empty()) return std::nullopt;
    base = *packed_base;
    return packed_extension->empty() ? base : base + "." + *packed_extension;
}

Device device_named(const std::string& base)
{
    if (base == "NUL") return Device::null;
    if (base == "CON") return Device::console;
    for (const char* refused : {"AUX", "PRN", "CLOCK$", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3"})
        if (base == refused) return Device::refused;
    return Device::none;
}

// A name as the simulated DOS reads it. The disk is drive C: and its one
// directory is the root, so "C:", a leading backslash (or slash, which
// DOS takes as one too) and nothing else may stand before the file name.
// A device is itself with any extension, in any directory.
struct DosName {
    Device device = Device::none;
    std::string file; // packed; empty when the name reaches no file of the disk
};

DosName parse_name(std::string_view name)
{
    DosName parsed;
    if (name.size() > longest_dos_name) return parsed;
    if (name.size() >= 2 && name[1] == ':') {
        if (name[0] != 'C' && name[0] != 'c') return parsed; // no other drive is simulated
        name.remove_prefix(2);
    }
    size_t last = name.find_last_of("\\/");
    std::string_view file = last == std::string_view::npos ? name : name.substr(last + 1);
    std::string base;
    std::optional<std::string> packed = packed_name(file, base);
    if (!packed) return parsed;
    parsed.device = device_named(base);
    if (parsed.device != Device::none) return parsed;
    std::string_view directory = name.substr(0, name.size() - file.size());
    if (directory.size() > 1 || (directory.size() == 1 && directory[0] != '\\' && directory[0] != '/')) return parsed;
    parsed.file = *packed;
    return parsed;
}

// What DOS answers for a host error: a full disk is no error (the count
// moved says it), the disk's own faults go to the critical-error path.
DosError dos_error_from_errno(int error, bool writing)
{
    switch (error) {
    case ENOENT: return DosError::file_not_found;
    case ENOTDIR: return DosError::path_not_found;
    case EMFILE:
    case ENFILE: return DosError::too_many_open_files;
    case EROFS: return DosError::write_protected;
    case EIO: return writing ? DosError::write_fault : DosError::read_fault;
    default: return DosError::access_denied; // ELOOP (a link), EACCES, EPERM, ENOSPC for a new entry, ...
    }
}

// DOS's read-only bit, as the host keeps it. Checked here rather than left
// to the kernel, which lets root write anyway.
bool read_only(int directory_fd, const std::string& entry)
{
    struct stat status {};
    return ::fstatat(directory_fd, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
           !(status.st_mode & S_IWUSR);
}

// A DOS file's length is a 32-bit count.
constexpr uint64_t largest_file = 0xFFFFFFFF;

bool disk_full(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// Opens one entry of the disk's directory: never through a symbolic link,
// never above the directory, never waiting on a FIFO. The kernel checks
// the whole resolution (openat2); where it lacks openat2, a name of one
// component opened with O_NOFOLLOW has nothing else to resolve.
int open_beneath(int directory_fd, const std::string& entry, int flags)
{
    constexpr mode_t new_file_mode = 0666; // less the user's umask
    flags |= O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    static std::atomic<bool> have_openat2{true};
    if (have_openat2) {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags);
        how.mode = (flags & O_CREAT) ? new_file_mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        long fd = ::syscall(SYS_openat2, directory_fd, entry.c_str(), &how, sizeof how);
        if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
        have_openat2 = false;
    }
    return ::openat(directory_fd, entry.c_str(), flags, new_file_mode);
}

// Bytes moved at an offset, and the host's error when it stopped short.
struct HostTransfer {
    size_t count = 0;
    int error = 0;
};

// Each pass moves at least one byte: at most one pass per byte.
HostTransfer read_at(int fd, std::span<uint8_t> buffer, uint64_t offset)
{
    HostTransfer done;
    while (done.count < buffer.size()) {
        ssize_t count = ::pread(fd, buffer.data() + done.count, buffer.size() - done.count, static_cast<off_t>(offset + done.count));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) done.error = errno;
        if (count <= 0) break; // 0: the end of the file
        done.count += static_cast<size_t>(count);
    }
    return done;
}

HostTransfer write_at(int fd, std::span<const uint8_t> bytes, uint64_t offset)
{
    HostTransfer done;
    while (done.count < bytes.size()) {
        ssize_t count = ::pwrite(fd, bytes.data() + done.count, bytes.size() - done.count, static_cast<off_t>(offset + done.count));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            done.error = count < 0 ? errno : ENOSPC;
            break;
        }
        done.count += static_cast<size_t>(count);
    }
    return done;
}

} // namespace

// A handle's file, or the device it names. DOS keeps the file pointer, a
// 32-bit count that any seek may set and wraps as DOS's arithmetic does.
struct SimDisk::OpenFile {
    OwnedFd fd;
    Device device = Device::none;
    OpenAccess access = OpenAccess::read;
    uint32_t position = 0;
    std::string entry;
};

SimDisk::SimDisk(std::filesystem::path directory, std::function<uint16_t(std::string_view)> console)
    : directory_(std::move(directory)),
      // Held for the machine's life: every name resolves beneath this
      // directory, whatever later happens to its path.
      directory_fd_(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), console_(std::move(console))
{
}

SimDisk::~SimDisk() = default; // here, where an OpenFile is known

// The host entry DOS sees under an upper-case name: DOS names have one case.
std::optional<std::string> SimDisk::find(const std::string& wanted) const
{
    OwnedFd fd(::openat(directory_fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    // The listing takes the descriptor over once it is made, and closes it.
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fd.get()), ::closedir);
    if (!listing) return std::nullopt;
    (void)fd.release();
    while (const dirent* entry = ::readdir(listing.get())) {
        std::string_view name = entry->d_name;
        if (name != "." && name != ".." && upper(name) == wanted) return std::string(name);
    }
    return std::nullopt;
}

// DOS reads the directory before it writes it: a name is looked up on a
// write-protected disk, and only the write that follows fails.
DosError SimDisk::check_disk(bool writing) const
{
    if (condition_ == DiskCondition::not_ready) return DosError::drive_not_ready;
    if (writing && condition_ == DiskCondition::write_protected) return DosError::write_protected;
    return DosError::none;
}

// Parse, device, disk and directory in the order DOS takes them: a device
// is found before any check of the name, a bad name before the disk, and the
// disk before the directory is read.
SimDisk::Resolved SimDisk::resolve(std::string_view name) const
{
    DosName parsed = parse_name(name);
    Resolved resolved;
    resolved.device = parsed.device;
    if (parsed.device != Device::none) return resolved;
    resolved.file = std::move(parsed.file);
    if (resolved.file.empty() || !directory_fd_) {
        resolved.error = DosError::path_not_found;
        return resolved;
    }
    resolved.error = check_disk(false);
    if (resolved.error == DosError::none) resolved.entry = find(resolved.file);
    return resolved;
}

DosError SimDisk::Resolved::existing() const
{
    if (error != DosError::none) return error;
    return entry ? DosError::none : DosError::file_not_found;
}

// DOS keeps 20 handles a program, the standard devices' among them.
constexpr size_t open_file_limit = 20 - first_file_handle;

FileHandle SimDisk::add_handle(std::unique_ptr<OpenFile> file)
{
    FileHandle handle = first_file_handle;
    while (files_.count(handle)) ++handle;
    files_[handle] = std::move(file);
    return handle;
}

DosResult<FileHandle> SimDisk::add_device(Device device, OpenAccess access)
{
    if (device == Device::refused) return {0, DosError::access_denied};
    if (files_.size() >= open_file_limit) return {0, DosError::too_many_open_files};
    auto file = std::make_unique<OpenFile>();
    file->device = device;
    file->access = access;
    return {add_handle(std::move(file))};
}

DosResult<FileHandle> SimDisk::add_file(const std::string& entry, OpenAccess access, int flags)
{
    if (files_.size() >= open_file_limit) return {0, DosError::too_many_open_files};
    EntryKind kind = entry_kind(directory_fd_.get(), entry);
    if (kind == EntryKind::directory || kind == EntryKind::other) return {0, DosError::access_denied};
    auto file = std::make_unique<OpenFile>();
    file->fd = OwnedFd(open_beneath(directory_fd_.get(), entry, flags));
    if (!file->fd) return {0, dos_error_from_errno(errno, access != OpenAccess::read)};
    // What stands under the name may have changed since it was looked at.
    struct stat status {};
    if (::fstat(file->fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return {0, DosError::access_denied};
    if (static_cast<uint64_t>(status.st_size) > largest_file) return {0, DosError::access_denied}; // no DOS file is this long
    file->access = access;
    file->entry = entry;
    return {add_handle(std::move(file))};
}

DosResult<FileHandle> SimDisk::create_file(std::string_view name)
{
    Resolved resolved = resolve(name);
    if (resolved.device != Device::none) return add_device(resolved.device, OpenAccess::read_write);
    if (resolved.error != DosError::none) return {0, resolved.error};
    if (DosError error = check_disk(true); error != DosError::none) return {0, error};
    std::string entry = resolved.entry.value_or(resolved.file);
    if (read_only(directory_fd_.get(), entry)) return {0, DosError::access_denied};
    return add_file(entry, OpenAccess::read_write, O_RDWR | O_CREAT | O_TRUNC);
}

// Names of eight hex digits, as DOS makes them, each taken only when no
// entry has it; O_EXCL makes sure nothing appeared meanwhile.
DosResult<UniqueFile> SimDisk::create_unique_file()
{
    constexpr int tries = 64;
    if (!directory_fd_) return {{}, DosError::path_not_found};
    if (DosError error = check_disk(true); error != DosError::none) return {{}, error};
    DosResult<UniqueFile> made;
    UniqueName& name = made.value.name;
    for (int attempt = 0; attempt < tries; ++attempt) {
        name.length = static_cast<uint8_t>(std::snprintf(name.chars, sizeof name.chars, "%08X", unique_names_made_++));
        std::string candidate(name.text());
        if (find(candidate)) continue;
        DosResult<FileHandle> added = add_file(candidate, OpenAccess::read_write, O_RDWR | O_CREAT | O_EXCL);
        made.value.handle = added.value;
        made.error = added.error;
        return made;
    }
    return {{}, DosError::file_exists};
}

DosResult<FileHandle> SimDisk::open_file(std::string_view name, OpenAccess access)
{
    Resolved resolved = resolve(name);
    if (resolved.device != Device::none) return add_device(resolved.device, access);
    if (DosError error = resolved.existing(); error != DosError::none) return {0, error};
    const auto& entry = resolved.entry;
    if (DosError error = check_disk(access != OpenAccess::read); error != DosError::none) return {0, error};
    if (access != OpenAccess::read && read_only(directory_fd_.get(), *entry)) return {0, DosError::access_denied};
    int flags = access == OpenAccess::read ? O_RDONLY : access == OpenAccess::write ? O_WRONLY : O_RDWR;
    return add_file(*entry, access, flags);
}

DosError SimDisk::close_file(FileHandle handle,
                             const std::function<void(const std::filesystem::path&)>& written_file_closed_observer)
{
    auto it = files_.find(handle);
    if (it == files_.end()) return DosError::invalid_handle;
    bool written = it->second->access != OpenAccess::read && it->second->device == Device::none;
    std::filesystem::path path = directory_ / it->second->entry;
    files_.erase(it);
    if (written && written_file_closed_observer) written_file_closed_observer(path);
    return DosError::none;
}

Transfer SimDisk::read_file(FileHandle handle, std::span<uint8_t> buffer)
{
    auto it = files_.find(handle);
    if (it == files_.end()) return Transfer{0, DosError::invalid_handle};
    if (it->second->access == OpenAccess::write) return Transfer{0, DosError::access_denied};
    OpenFile& file = *it->second;
    // NUL holds nothing; the console's keyboard is not read: at its end at once.
    if (file.device != Device::none) return Transfer{0, DosError::none};
    if (DosError error = check_disk(false); error != DosError::none) return Transfer{0, error};
    HostTransfer done = read_at(file.fd.get(), buffer.first(std::min<uint64_t>(buffer.size(), largest_file - file.position)), file.position);
    if (done.count == 0 && done.error) return Transfer{0, dos_error_from_errno(done.error, false)};
    file.position += static_cast<uint32_t>(done.count);
    return Transfer{static_cast<uint16_t>(done.count), DosError::none};
}

Transfer SimDisk::write_file(FileHandle handle, std::span<const uint8_t> bytes)
{
    auto it = files_.find(handle);
    if (it == files_.end()) return Transfer{0, DosError::invalid_handle};
    if (it->second->access == OpenAccess::read) return Transfer{0, DosError::access_denied};
    OpenFile& file = *it->second;
    if (file.device == Device::null) return Transfer{static_cast<uint16_t>(bytes.size()), DosError::none};
    if (file.device == Device::console)
        return Transfer{console_(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())), DosError::none};
    if (DosError error = check_disk(true); error != DosError::none) return Transfer{0, error};
    if (bytes.empty()) {
        // A write of zero bytes sets the file's length to the file pointer.
        if (::ftruncate(file.fd.get(), static_cast<off_t>(file.position)) != 0) {
            int error = errno;
            return Transfer{0, disk_full(error) ? DosError::none : dos_error_from_errno(error, true)};
        }
        return Transfer{0, DosError::none};
    }
    // Past the largest file DOS can have, nothing is written, as on a full disk.
    bytes = bytes.first(std::min<uint64_t>(bytes.size(), largest_file - file.position));
    if (condition_ == DiskCondition::full) bytes = bytes.first(std::min<size_t>(bytes.size(), free_bytes_));
    if (bytes.empty()) return Transfer{0, DosError::none};
    HostTransfer done = write_at(file.fd.get(), bytes, file.position);
    // On a full disk DOS writes what fits and says how much, with no error.
    if (done.count == 0 && done.error && !disk_full(done.error))
        return Transfer{0, dos_error_from_errno(done.error, true)};
    if (condition_ == DiskCondition::full) free_bytes_ -= static_cast<uint32_t>(done.count);
    file.position += static_cast<uint32_t>(done.count);
    return Transfer{static_cast<uint16_t>(done.count), DosError::none};
}

DosResult<uint32_t> SimDisk::seek_file(FileHandle handle, SeekOrigin origin, int32_t offset)
{
    auto it = files_.find(handle);
    if (it == files_.end()) return {0, DosError::invalid_handle};
    OpenFile& file = *it->second;
    if (file.device != Device::none) return {0};
    uint32_t base = file.position;
    if (origin == SeekOrigin::start) base = 0;
    if (origin == SeekOrigin::end) {
        struct stat status {};
        if (::fstat(file.fd.get(), &status) != 0) return {0, dos_error_from_errno(errno, false)};
        base = static_cast<uint32_t>(status.st_size);
    }
    file.position = base + static_cast<uint32_t>(offset);
    return {file.position};
}

DosError SimDisk::delete_file(std::string_view name)
{
    Resolved resolved = resolve(name);
    if (resolved.device != Device::none) return DosError::access_denied;
    if (DosError error = resolved.existing(); error != DosError::none) return error;
    const auto& entry = resolved.entry;
    if (entry_kind(directory_fd_.get(), *entry) != EntryKind::file) return DosError::access_denied; // DOS deletes no directory
    if (read_only(directory_fd_.get(), *entry)) return DosError::access_denied;
    if (DosError error = check_disk(true); error != DosError::none) return error;
    if (::unlinkat(directory_fd_.get(), entry->c_str(), 0) != 0) return dos_error_from_errno(errno, true);
    return DosError::none;
}

DosError SimDisk::rename_file(std::string_view from, std::string_view to)
{
    Resolved source = resolve(from), target = resolve(to);
    if (source.device != Device::none || target.device != Device::none) return DosError::access_denied;
    // Both met the same disk: only a bad name sets them apart.
    if (target.error == DosError::path_not_found) return target.error;
    if (DosError error = source.existing(); error != DosError::none) return error;
    EntryKind kind = entry_kind(directory_fd_.get(), *source.entry);
    if (kind != EntryKind::file && kind != EntryKind::directory) return DosError::access_denied;
    if (target.entry) return DosError::access_denied; // the new name is taken, even by the file itself
    if (DosError error = check_disk(true); error != DosError::none) return error;
    // Never onto a name that appeared meanwhile: it may be a link.
    if (::renameat2(directory_fd_.get(), source.entry->c_str(), directory_fd_.get(), target.file.c_str(), RENAME_NOREPLACE) != 0)
        return dos_error_from_errno(errno, true);
    return DosError::none;
}

DosResult<uint8_t> SimDisk::file_attributes(std::string_view name)
{
    Resolved resolved = resolve(name);
    if (resolved.device == Device::refused) return {0, DosError::access_denied};
    if (resolved.device != Device::none) return {0}; // the device is there, with no directory entry to carry bits
    if (DosError error = resolved.existing(); error != DosError::none) return {0, error};
    const auto& entry = resolved.entry;
    struct stat status {};
    if (::fstatat(directory_fd_.get(), entry->c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return {0, dos_error_from_errno(errno, false)};
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) return {0, DosError::access_denied};
    uint8_t attributes = S_ISDIR(status.st_mode) ? file_attribute::directory : file_attribute::archive;
    if (!(status.st_mode & S_IWUSR)) attributes |= file_attribute::read_only;
    return {attributes};
}

DosError SimDisk::set_file_attributes(std::string_view name, uint8_t attributes)
{
    Resolved resolved = resolve(name);
    if (resolved.device != Device::none) return DosError::access_denied;
    if (DosError error = resolved.existing(); error != DosError::none) return error;
    const auto& entry = resolved.entry;
    if (entry_kind(directory_fd_.get(), *entry) != EntryKind::file) return DosError::access_denied;
    if (DosError error = check_disk(true); error != DosError::none) return error;
    // Changed through a handle on the entry itself, which no link can be.
    OwnedFd fd(open_beneath(directory_fd_.get(), *entry, O_RDONLY));
    if (!fd) return dos_error_from_errno(errno, true);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return DosError::access_denied;
    mode_t mode = status.st_mode & 07777;
    mode = (attributes & file_attribute::read_only) ? mode & ~mode_t{0222} : mode | S_IWUSR;
    if (::fchmod(fd.get(), mode) != 0) return dos_error_from_errno(errno, true);
    return DosError::none;
}

void SimDisk::set_condition(DiskCondition condition, uint32_t free_bytes)
{
    condition_ = condition;
    free_bytes_ = free_bytes;
}

void SimDisk::close_all() { files_.clear(); }

} // namespace platform::sim
