// FaultPlan: the bookkeeping of planned failures, the same on every system.
#include "platform/fault_plan.h"

#include <algorithm>

namespace kob::platform {

namespace {

// The plan of this thread. Thread-local so that a plan never reaches another test's calls,
// nor the calls of other threads of the same test.
thread_local FaultPlan* installed = nullptr;

}  // namespace

FaultPlan& FaultPlan::failWrites(Condition why, std::uint64_t afterBytes) {
    writeFailure_ = why;
    writeLimit_ = afterBytes;
    return *this;
}

FaultPlan& FaultPlan::failReads(Condition why, std::uint64_t afterBytes) {
    readFailure_ = why;
    readLimit_ = afterBytes;
    readFailsOnce_ = false;
    return *this;
}

FaultPlan& FaultPlan::failOneRead(Condition why, std::uint64_t afterBytes) {
    failReads(why, afterBytes);
    readFailsOnce_ = true;
    return *this;
}

FaultPlan& FaultPlan::capReads(std::size_t bytes) {
    readCap_ = bytes;
    return *this;
}

FaultPlan& FaultPlan::readsFrom(ReadFrom from) {
    readsFrom_ = from;
    return *this;
}

FaultPlan& FaultPlan::endFilesAt(std::uint64_t bytes) {
    fileEnd_ = bytes;
    return *this;
}

FaultPlan& FaultPlan::failRenames(Condition why) {
    renameFailure_ = why;
    return *this;
}

FaultPlan& FaultPlan::failSyncs(Condition why) {
    syncFailure_ = why;
    return *this;
}

FaultPlan& FaultPlan::refuseThreads() {
    refuseThreads_ = true;
    return *this;
}

FaultPlan* FaultPlan::current() noexcept {
    return installed;
}

int FaultPlan::writeFault(std::size_t& length) noexcept {
    if (writeFailure_ && written_ + length > writeLimit_) {
        length = 0;
        return errorNumber(*writeFailure_);
    }
    return 0;
}

int FaultPlan::readFault(std::uint64_t offset, std::size_t& length) noexcept {
    // Capped first: the read that fails is the one the system would have made.
    if (readCap_ != 0) length = std::min(length, readCap_);
    if (readFailure_ && read_ + length > readLimit_) {
        length = 0;
        const Condition why = *readFailure_;
        if (readFailsOnce_) readFailure_.reset();
        return errorNumber(why);
    }
    const std::uint64_t left = offset < fileEnd_ ? fileEnd_ - offset : 0;
    if (left < length) length = static_cast<std::size_t>(left);
    return 0;
}

int FaultPlan::renameFault() const noexcept {
    return renameFailure_ ? errorNumber(*renameFailure_) : 0;
}

int FaultPlan::syncFault() const noexcept {
    return syncFailure_ ? errorNumber(*syncFailure_) : 0;
}

ScopedFaultPlan::ScopedFaultPlan(FaultPlan& plan) noexcept : previous_(installed) {
    installed = &plan;
}

ScopedFaultPlan::~ScopedFaultPlan() {
    installed = previous_;
}

}  // namespace kob::platform
