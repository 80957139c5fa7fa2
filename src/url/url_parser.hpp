#pragma once

#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "url/url_record.hpp"

namespace ks::url::detail {

// The states of the basic URL parser that a setter may start in.
enum class StateOverride { Host, Hostname };

// The basic URL parser. Without an override it fills a fresh `url` from `input`,
// resolving against `base`; with one it changes the part of an existing `url`, which
// may be left partly changed when it fails.
Status basic_parse(std::string_view input, const UrlRecord* base, UrlRecord& url,
                   std::optional<StateOverride> state_override = std::nullopt);

}  // namespace ks::url::detail
