/*
 * Leaves the judgement of a release address to the shared URL helper.
 */
#include "update/update_source.hpp"

#include "support/url_origin.hpp"

namespace hml::update {

bool is_trusted_update_source(std::string_view url) { return support::is_https_or_loopback(url); }

}  // namespace hml::update
