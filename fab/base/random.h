// Random draws shared by every unit that needs reproducible numbers.
//
// All draws run on boost::random::mt19937 through Boost's own distributions,
// never the std:: ones: for the same seed the std:: distributions give other
// numbers, and callers rely on the exact sequence (a seed given by a caller
// must reproduce the same layout, colours and puzzle pieces run after run).
//
// What the Boost distributions do with this generator (32-bit raw outputs
// from 0 to 2^32 - 1):
// - random_int(gen, lo, hi) with hi - lo + 1 dividing 2^32 takes exactly one
//   output and keeps its upper bits: over [0, 2^31 - 1] the draw is the
//   output shifted right by one. Other ranges may take more than one output
//   (Boost rejects outputs beyond the last whole bucket).
// - random_real(gen, lo, hi) takes one output u and gives
//   u / 2^32 * (hi - lo) + lo, drawing again in the rare case that rounding
//   lands on hi, so the result lies in [lo, hi).
#pragma once

#include <cstdint>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>

namespace plyvex {

// The generator of the libraries: the 32-bit Mersenne Twister MT19937.
using rng_t = boost::random::mt19937;

// An integer drawn uniformly from lo to hi, both included (lo <= hi).
template <class Int>
Int random_int(rng_t& gen, Int lo, Int hi) {
  return boost::random::uniform_int_distribution<Int>(lo, hi)(gen);
}

// A real drawn uniformly from [lo, hi) (lo < hi).
inline double random_real(rng_t& gen, double lo, double hi) {
  return boost::random::uniform_real_distribution<double>(lo, hi)(gen);
}

// A real drawn uniformly from [0, 1).
inline double random_unit(rng_t& gen) { return random_real(gen, 0.0, 1.0); }

}  // namespace plyvex
