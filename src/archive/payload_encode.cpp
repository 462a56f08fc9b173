// Coding a payload in pieces through a chain of streaming coders.
#include "archive/payload_encode.h"

#include "archive/entry_path.h"
#include "archive/error.h"
#include "archive/methods.h"

namespace kob {

// Reduces a method string to its coding steps, last character first, and runs bytes through one
// streaming coder per step, each stage's output being the next one's input. A coder is started,
// fed piece by piece and then finished, which drains the stages in order. For "312" the steps are
// "21": rank-prefix codes the source and run-length codes the result.
std::string codingSteps(std::string_view methodString) {
    std::string steps;
    if (isStoredMethod(methodString)) return steps;
    for (auto it = methodString.rbegin(); it != methodString.rend(); ++it) {
        if (*it == '1' || *it == '2') steps += *it;
    }
    return steps;
}

void PayloadEncoder::start(std::string_view steps, std::size_t stepCount,
                           const std::vector<PrefixCounts>& tables, const std::string& subject) {
    // The vector only grows, so a shorter chain keeps the spare stages and their buffers; count_,
    // not stages_.size(), says how many run.
    if (stages_.size() < stepCount) stages_.resize(stepCount);
    count_ = stepCount;
    std::size_t table = 0;
    for (std::size_t i = 0; i < stepCount; ++i) {
        Stage& stage = stages_[i];
        stage.digit = steps[i];
        stage.out.clear();
        stage.rle.reset();
        // The table index moves only on a '2': for steps "212", stage 0 takes table 0 and stage 2
        // takes table 1.
        if (stage.digit == '2' && stage.prefix.start(tables.at(table++)) != CodecStatus::ok) {
            const std::string cause = "is too large for rank-prefix coding";
            throw Error(ErrorCode::limit, subject, quoteName(subject) + " " + cause, cause);
        }
    }
}

void PayloadEncoder::feedFrom(std::size_t first, std::span<const std::uint8_t> data,
                              const Sink& sink) {
    // Stops early when a stage holds back all it was given, so the sink never gets an empty piece.
    for (std::size_t i = first; i < count_ && !data.empty(); ++i) {
        Stage& stage = stages_[i];
        stage.out.clear();
        if (stage.digit == '1') {
            stage.rle.feed(data, stage.out);
        } else {
            stage.prefix.feed(data, stage.out);
        }
        data = stage.out;
    }
    if (!data.empty()) sink(data);
}

void PayloadEncoder::feed(std::span<const std::uint8_t> piece, const Sink& sink) {
    feedFrom(0, piece, sink);
}

void PayloadEncoder::finish(const Sink& sink) {
    for (std::size_t i = 0; i < count_; ++i) {
        Stage& stage = stages_[i];
        // A rank-prefix stage that was never fed still owes its head.
        stage.out.clear();
        if (stage.digit == '1') {
            stage.rle.finish(stage.out);
        } else {
            stage.prefix.finish(stage.out);
        }
        ByteBuffer tail;
        tail.swap(stage.out);
        // Stage i's tail is input to the later stages, so it must pass through them before the
        // loop finishes any of those.
        feedFrom(i + 1, tail, sink);
        tail.swap(stage.out);
    }
}

bool PayloadEncoder::matchedCounts() const noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
        if (stages_[i].digit == '2' && !stages_[i].prefix.matchedCounts()) return false;
    }
    return true;
}

}  // namespace kob
