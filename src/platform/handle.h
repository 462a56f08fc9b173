// Handles of open files and folders as the system gives them: a descriptor on POSIX, a HANDLE
// on Windows. Kept as a plain value so that the core can hold one without knowing which.
#pragma once

#include <cstdint>

namespace kob::platform {

#ifdef _WIN32
using NativeHandle = std::intptr_t;
#else
using NativeHandle = int;
#endif

// The value of no open handle.
inline constexpr NativeHandle kNoHandle = -1;

// Closes `handle`. Returns 0, or the system's error number (a close can report a write that
// failed late).
int closeHandle(NativeHandle handle) noexcept;

// A second handle to what `handle` names, not inherited by child processes; kNoHandle and the
// error number in `error` on failure.
NativeHandle duplicateHandle(NativeHandle handle, int& error) noexcept;

// Owns one handle and closes it when it goes.
class Handle {
  public:
    Handle() = default;
    explicit Handle(NativeHandle handle) noexcept : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = other.release();
        }
        return *this;
    }

    NativeHandle get() const noexcept { return handle_; }
    bool valid() const noexcept { return handle_ != kNoHandle; }
    NativeHandle release() noexcept {
        const NativeHandle h = handle_;
        handle_ = kNoHandle;
        return h;
    }
    // Closes the handle now, ignoring what the close reports.
    void reset() noexcept {
        if (valid()) closeHandle(release());
    }

  private:
    NativeHandle handle_ = kNoHandle;
};

}  // namespace kob::platform
