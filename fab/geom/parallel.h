// Work inside one call spread over threads, with the result of a one-thread
// run: each index writes only its own slot of the caller's output.
#pragma once

#include <cstddef>
#include <functional>

namespace plyvex {

// Calls body(i) for every i in [0, n), on up to `threads` threads (the
// calling one among them; 1 or less: all on the calling one, in order).
// Workers take the next index as they become free, with the caller's run
// state and console sink in force. When calls throw, the exception of the
// lowest such index is rethrown after every worker has stopped; indices
// not yet started then are skipped.
void parallel_for(size_t n, int threads, const std::function<void(size_t)>& body);

}  // namespace plyvex
