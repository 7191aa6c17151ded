#pragma once
// The simulated machine's disk: DOS's file services on one host directory,
// beneath which every name resolves, and the conditions of the disk that a
// test or atsim can stage. Host only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "platform/sim/owned_fd.h"

namespace platform::sim {

enum class DiskCondition : uint8_t { ok, write_protected, full, not_ready };

// The names DOS keeps for its character devices, with any extension, in
// any directory; none of them is ever a host file. NUL and CON are served,
// the ports and CLOCK$ are not simulated and are refused as a name DOS may
// not use.
enum class DosDevice : uint8_t { none, null, console, refused };

class SimDisk {
public:
    // The console takes what is written to CON, as standard output does.
    SimDisk(std::filesystem::path directory, std::function<uint16_t(std::string_view)> console);
    ~SimDisk();
    SimDisk(const SimDisk&) = delete;
    SimDisk& operator=(const SimDisk&) = delete;

    DosResult<FileHandle> create_file(std::string_view name);
    DosResult<UniqueFile> create_unique_file();
    DosResult<FileHandle> open_file(std::string_view name, OpenAccess access);
    // The observer sees a file that was open for writing once it is closed.
    DosError close_file(FileHandle handle,
                        const std::function<void(const std::filesystem::path&)>& written_file_closed_observer);
    Transfer read_file(FileHandle handle, std::span<uint8_t> buffer);
    Transfer write_file(FileHandle handle, std::span<const uint8_t> bytes);
    DosError delete_file(std::string_view name);
    DosResult<uint32_t> seek_file(FileHandle handle, SeekOrigin origin, int32_t offset);
    DosError rename_file(std::string_view from, std::string_view to);
    DosResult<uint8_t> file_attributes(std::string_view name);
    // The read-only bit is kept as the host file's write permission, and
    // honoured whoever runs the machine, root too; the other bits are not kept.
    DosError set_file_attributes(std::string_view name, uint8_t attributes);
    // What DOS does to a program's files at its end.
    void close_all();

    void set_condition(DiskCondition condition, uint32_t free_bytes = 0);
    DiskCondition condition() const { return condition_; }
    uint32_t free_bytes() const { return free_bytes_; }
    const std::filesystem::path& directory() const { return directory_; }
    int open_files() const { return static_cast<int>(files_.size()); }

private:
    struct OpenFile;
    // What a name reaches: a device, or the packed name with the host entry
    // under it, if any, once the disk could be read.
    struct Resolved {
        DosError error = DosError::none; // a bad name, or a disk that cannot be read
        DosDevice device = DosDevice::none;
        std::string file;
        std::optional<std::string> entry;
        // none only for a name with an entry
        DosError existing() const;
    };
    Resolved resolve(std::string_view name) const;
    std::optional<std::string> find(const std::string& wanted) const;
    DosResult<FileHandle> add_file(const std::string& entry, OpenAccess access, int flags);
    DosResult<FileHandle> add_device(DosDevice device, OpenAccess access);
    FileHandle add_handle(std::unique_ptr<OpenFile> file);
    DosError check_disk(bool writing) const;

    std::filesystem::path directory_;
    OwnedFd directory_fd_;
    std::function<uint16_t(std::string_view)> console_;
    DiskCondition condition_ = DiskCondition::ok;
    uint32_t free_bytes_ = 0;
    uint32_t unique_names_made_ = 0;
    std::map<FileHandle, std::unique_ptr<OpenFile>> files_;
};

} // namespace platform::sim
