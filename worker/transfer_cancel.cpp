/*
 * Two atomics carry the state between threads: one counts copies, the other keeps only the latest
 * cancelled number.
 */
#include "worker/transfer_cancel.h"

#include <atomic>

namespace lumo {
namespace {

std::atomic<std::uint64_t> last_started{0};
std::atomic<std::uint64_t> cancelled_transfer{0};  // 0: none

}  // namespace

std::uint64_t start_transfer_number() { return ++last_started; }

void cancel_transfer(std::uint64_t transfer) { cancelled_transfer = transfer; }

// Without the first test, 0 would match the initial "none" and read as cancelled.
bool transfer_cancelled(std::uint64_t transfer) { return transfer != 0 && cancelled_transfer.load() == transfer; }

}  // namespace lumo
