#pragma once
// One program at a time owns the simulated AT. A host program holds its
// machine file from load to save, so that a change made meanwhile by
// another program can never be overwritten by the holder's older copy.
//
// The lock is the kernel's (a write lock on the file beside the machine
// file, FILE.lock, beside its target when the machine file is a symbolic
// link), so it goes with its process on every way out, SIGKILL
// included. Under the lock the holder writes its name and process id into
// that file; the record only names the holder, it never decides anything:
// a record left by a killed program names nobody once its lock is gone.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sim/owned_fd.h"
#include "platform/term/machine_file.h"

namespace platform::term {

class MachineLock {
public:
    // Takes the machine for this program at once, or throws MachineInUse
    // (or MachineFileError when the lock file cannot be opened).
    MachineLock(const std::filesystem::path& machine_file, std::string_view program_name);
    ~MachineLock();
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

    // Who holds the machine now ("cfgvault (process 1234)"), without
    // taking it: for a program that only reads the machine file. Not for
    // the holder itself: a process that closes any descriptor of the lock
    // file loses its lock (the kernel's rule for these locks).
    static std::optional<std::string> holder(const std::filesystem::path& machine_file);

private:
    sim::OwnedFd fd_;
};

} // namespace platform::term
