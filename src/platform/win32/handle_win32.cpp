// Handles on Windows: HANDLEs, duplicated without inheritance.
#include <windows.h>

#include "platform/handle.h"
#include "platform/win32/text_win32.h"

namespace kob::platform {

int closeHandle(NativeHandle handle) noexcept {
    return ::CloseHandle(win32::toHandle(handle)) ? 0 : static_cast<int>(::GetLastError());
}

NativeHandle duplicateHandle(NativeHandle handle, int& error) noexcept {
    HANDLE copy = nullptr;
    const HANDLE self = ::GetCurrentProcess();
    // DUPLICATE_SAME_ACCESS makes the system ignore the 0 passed as access rights. Both handles
    // refer to one open file object, so they share its file position, yet each must be closed by
    // its own closeHandle.
    if (!::DuplicateHandle(self, win32::toHandle(handle), self, &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        error = static_cast<int>(::GetLastError());
        return kNoHandle;
    }
    error = 0;
    return win32::fromHandle(copy);
}

}  // namespace kob::platform
