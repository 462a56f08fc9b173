// FaultPlan: failures planned by a test, taken by the calls of this layer in the thread that
// installed the plan and nowhere else, so that a full disk or a failing read can be shown on
// every system and no plan outlives its test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/file_info.h"
#include "platform/system_error.h"

namespace kob::platform {

class FaultPlan {
  public:
    // Writes (writeAll, writeAllAt) fail with `why` once `afterBytes` bytes have been written
    // under the plan; the write that would pass the mark writes nothing.
    FaultPlan& failWrites(Condition why, std::uint64_t afterBytes = 0);
    // Reads (InputFile::read and readAt) fail with `why` once `afterBytes` bytes have been read
    // under the plan; the read that would pass the mark reads nothing.
    FaultPlan& failReads(Condition why, std::uint64_t afterBytes = 0);
    // The same, but only the first read that would pass the mark fails; reads go on after it.
    FaultPlan& failOneRead(Condition why, std::uint64_t afterBytes);
    // Each read call delivers at most `bytes` bytes, as the system may (0: no cap).
    FaultPlan& capReads(std::size_t bytes);
    // Every file read under the plan seems to end after `bytes` bytes, as if cut short.
    FaultPlan& endFilesAt(std::uint64_t bytes);
    // Reads that ask where their bytes come from (InputFile::readCachedFirst) are told `from`;
    // otherwise, under a plan, that the system cannot tell.
    FaultPlan& readsFrom(ReadFrom from);
    // Renames (renameAt) fail with `why`.
    FaultPlan& failRenames(Condition why);
    // Syncs (syncFile) fail with `why`.
    FaultPlan& failSyncs(Condition why);
    // Threads of this layer (the stop-signal guard's) do not start, as when the system refuses
    // one.
    FaultPlan& refuseThreads();

    // The plan installed in this thread, or nullptr.
    static FaultPlan* current() noexcept;

    // For this layer's calls: the error number that a call must fail with, or 0; and the bytes
    // it may move.
    int writeFault(std::size_t& length) noexcept;
    void wrote(std::size_t length) noexcept { written_ += length; }
    int readFault(std::uint64_t offset, std::size_t& length) noexcept;
    void readBytes(std::size_t length) noexcept { read_ += length; }
    int renameFault() const noexcept;
    ReadFrom readFrom() const noexcept { return readsFrom_; }
    int syncFault() const noexcept;
    bool refusesThreads() const noexcept { return refuseThreads_; }

  private:
    std::optional<Condition> writeFailure_;
    std::uint64_t writeLimit_ = 0;
    std::uint64_t written_ = 0;
    std::optional<Condition> readFailure_;
    std::uint64_t readLimit_ = 0;
    bool readFailsOnce_ = false;
    std::uint64_t read_ = 0;
    std::size_t readCap_ = 0;
    std::uint64_t fileEnd_ = std::numeric_limits<std::uint64_t>::max();
    ReadFrom readsFrom_ = ReadFrom::unknown;
    std::optional<Condition> renameFailure_;
    std::optional<Condition> syncFailure_;
    bool refuseThreads_ = false;
};

// Installs a plan for the current thread while it lives, then puts back the one before.
class ScopedFaultPlan {
  public:
    explicit ScopedFaultPlan(FaultPlan& plan) noexcept;
    ~ScopedFaultPlan();
    ScopedFaultPlan(const ScopedFaultPlan&) = delete;
    ScopedFaultPlan& operator=(const ScopedFaultPlan&) = delete;

  private:
    FaultPlan* previous_;
};

}  // namespace kob::platform
