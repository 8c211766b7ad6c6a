// Cancelling a running copy.
//
// The worker numbers each copy as it starts and tells the window that number
// (user_host::transfer_starting). The window cancels a copy by its number, from its
// own thread, at any time; the copy's cancel check, asked between chunks, then says
// stop. A cancel that arrives for a copy that has already ended touches no other one.
#pragma once

#include <cstdint>

namespace lumo {

// The worker: the number of the copy that starts now (1, 2, ...).
std::uint64_t start_transfer_number();

// Any thread: asks copy `transfer` to stop.
void cancel_transfer(std::uint64_t transfer);

// The worker's cancel check for copy `transfer`.
bool transfer_cancelled(std::uint64_t transfer);

}  // namespace lumo
