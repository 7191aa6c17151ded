#include "platform/sim/sim_disk.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sys/stat.h>

namespace platform::sim {

namespace {

std::string upper(std::string_view name)
{
    std::string result(name);
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

// What DOS would see under a name: a file or a directory. A FIFO, a socket
// or a device is nothing DOS knows; it is refused (DOS error 5) and never
// opened, since opening a FIFO waits for its other end.
enum class EntryKind : uint8_t { missing, file, directory, other };

EntryKind entry_kind(const std::filesystem::path& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return EntryKind::missing;
    if (S_ISREG(status.st_mode)) return EntryKind::file;
    if (S_ISDIR(status.st_mode)) return EntryKind::directory;
    return EntryKind::other;
}

bool valid_name(std::string_view name)
{
    if (name.empty() || name.size() > 12) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || static_cast<unsigned char>(c) < 0x20;
    });
}

} // namespace

struct SimDisk::OpenFile {
    std::fstream stream;
    OpenAccess access;
    std::filesystem::path path;
};

SimDisk::SimDisk(std::filesystem::path directory) : directory_(std::move(directory)) {}

SimDisk::~SimDisk() = default;

std::optional<std::filesystem::path> SimDisk::find(std::string_view name) const
{
    std::string wanted = upper(name);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory_, error)) {
        if (upper(entry.path().filename().string()) == wanted) return entry.path();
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

// DOS keeps 20 handles a program, five of them taken by the standard devices.
constexpr size_t open_file_limit = 15;
constexpr FileHandle first_file_handle = 5;

DosError SimDisk::add_file(const std::filesystem::path& path, OpenAccess access, std::ios::openmode mode,
                              FileHandle& handle)
{
    if (files_.size() >= open_file_limit) return DosError::too_many_open_files;
    EntryKind kind = entry_kind(path);
    if (kind == EntryKind::directory || kind == EntryKind::other) return DosError::access_denied;
    auto file = std::make_unique<OpenFile>();
    file->stream.open(path, mode | std::ios::binary);
    if (!file->stream) return DosError::access_denied;
    file->access = access;
    file->path = path;
    handle = first_file_handle;
    while (files_.count(handle)) ++handle;
    files_[handle] = std::move(file);
    return DosError::none;
}

DosError SimDisk::create_file(std::string_view name, FileHandle& handle)
{
    if (!valid_name(name)) return DosError::path_not_found;
    if (DosError error = check_disk(true); error != DosError::none) return error;
    std::filesystem::path path = find(name).value_or(directory_ / upper(name));
    return add_file(path, OpenAccess::read_write, std::ios::in | std::ios::out | std::ios::trunc, handle);
}

DosError SimDisk::open_file(std::string_view name, OpenAccess access, FileHandle& handle)
{
    if (!valid_name(name)) return DosError::path_not_found;
    if (DosError error = check_disk(false); error != DosError::none) return error;
    auto path = find(name);
    if (!path) return DosError::file_not_found;
    if (DosError error = check_disk(access != OpenAccess::read); error != DosError::none) return error;
    std::ios::openmode mode = std::ios::in;
    if (access != OpenAccess::read) mode |= std::ios::out;
    return add_file(*path, access, mode, handle);
}

DosError SimDisk::close_file(FileHandle handle, const std::function<void(const std::filesystem::path&)>& written_file_closed_observer)
{
    auto it = files_.find(handle);
    if (it == files_.end()) return DosError::invalid_handle;
    bool written = it->second->access != OpenAccess::read;
    std::filesystem::path path = it->second->path;
    files_.erase(it);
    if (written && written_file_closed_observer) written_file_closed_observer(path);
    return DosError::none;
}

Transfer SimDisk::read_file(FileHandle handle, std::span<uint8_t> buffer)
{
    auto it = files_.find(handle);
    if (it == files_.end() || it->second->access == OpenAccess::write) return Transfer{0, DosError::invalid_handle};
    if (DosError error = check_disk(false); error != DosError::none) return Transfer{0, error};
    auto& stream = it->second->stream;
    stream.clear();
    stream.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    auto count = static_cast<uint16_t>(stream.gcount());
    stream.clear();
    return Transfer{count, DosError::none};
}

Transfer SimDisk::write_file(FileHandle handle, std::span<const uint8_t> bytes)
{
    auto it = files_.find(handle);
    if (it == files_.end() || it->second->access == OpenAccess::read) return Transfer{0, DosError::access_denied};
    if (DosError error = check_disk(true); error != DosError::none) return Transfer{0, error};
    auto& stream = it->second->stream;
    stream.clear();
    if (bytes.empty()) {
        // A write of zero bytes cuts the file at the current position.
        auto position = static_cast<uintmax_t>(stream.tellp());
        stream.flush();
        std::error_code error;
        std::filesystem::resize_file(it->second->path, position, error);
        return Transfer{0, error ? DosError::access_denied : DosError::none};
    }
    size_t count = bytes.size();
    if (condition_ == DiskCondition::full) {
        count = std::min<size_t>(count, free_bytes_);
        free_bytes_ -= static_cast<uint32_t>(count);
    }
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(count));
    stream.flush();
    return Transfer{static_cast<uint16_t>(count), DosError::none};
}

DosError SimDisk::delete_file(std::string_view name)
{
    if (!valid_name(name)) return DosError::path_not_found;
    if (DosError error = check_disk(false); error != DosError::none) return error;
    auto path = find(name);
    if (!path) return DosError::file_not_found;
    if (entry_kind(*path) != EntryKind::file) return DosError::access_denied; // DOS deletes no directory
    if (DosError error = check_disk(true); error != DosError::none) return error;
    std::error_code error;
    if (!std::filesystem::remove(*path, error)) return DosError::access_denied;
    return DosError::none;
}

DosError SimDisk::seek_file(FileHandle handle, SeekOrigin origin, int32_t offset, uint32_t& position)
{
    auto it = files_.find(handle);
    if (it == files_.end()) return DosError::invalid_handle;
    auto& stream = it->second->stream;
    stream.clear();
    std::ios::seekdir direction = origin == SeekOrigin::start ? std::ios::beg
                                  : origin == SeekOrigin::current ? std::ios::cur
                                                                  : std::ios::end;
    stream.seekg(offset, direction);
    auto where = stream.tellg();
    stream.seekp(where);
    position = static_cast<uint32_t>(where);
    return DosError::none;
}

DosError SimDisk::rename_file(std::string_view from, std::string_view to)
{
    if (!valid_name(from) || !valid_name(to)) return DosError::path_not_found;
    if (DosError error = check_disk(false); error != DosError::none) return error;
    auto source = find(from);
    if (!source) return DosError::file_not_found;
    if (entry_kind(*source) == EntryKind::other) return DosError::access_denied;
    if (find(to)) return DosError::access_denied; // the new name is taken, even by the file itself
    if (DosError error = check_disk(true); error != DosError::none) return error;
    std::error_code error;
    std::filesystem::rename(*source, directory_ / upper(to), error);
    return error ? DosError::access_denied : DosError::none;
}

DosError SimDisk::file_attributes(std::string_view name, uint8_t& attributes)
{
    if (!valid_name(name)) return DosError::path_not_found;
    if (DosError error = check_disk(false); error != DosError::none) return error;
    auto path = find(name);
    if (!path) return DosError::file_not_found;
    EntryKind kind = entry_kind(*path);
    if (kind == EntryKind::other || kind == EntryKind::missing) return DosError::access_denied;
    std::error_code error;
    auto status = std::filesystem::status(*path, error);
    if (error) return DosError::access_denied;
    attributes = kind == EntryKind::directory ? file_attribute::directory : file_attribute::archive;
    if ((status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none)
        attributes |= file_attribute::read_only;
    return DosError::none;
}

void SimDisk::set_condition(DiskCondition condition, uint32_t free_bytes)
{
    condition_ = condition;
    free_bytes_ = free_bytes;
}

void SimDisk::close_all() { files_.clear(); }

} // namespace platform::sim
