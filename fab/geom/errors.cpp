/*
 * The record's text is composed at construction, so a caught exception need not outlive the record
 * made from it.
 */
#include "fab/geom/errors.h"

namespace plyvex {

error_t::~error_t() = default;

exceptional_error_t::exceptional_error_t(const std::string& context, const std::exception& e)
    : message(context + ": " + e.what()) {}

std::string exceptional_error_t::str() const { return message; }

degeneracy_error::degeneracy_error(const std::string& what) : geometry_error(what) {}

}  // namespace plyvex
