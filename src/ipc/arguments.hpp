#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ks::ipc {

// Reads one named argument of a page call. A failure carries the text the page's promise
// is rejected with: "invalid args `{key}` for command `{command}`: {detail}".
class Arguments {
 public:
  Arguments(std::string_view command, const nlohmann::json& args)
      : command_(command), args_(args) {}

  Result<std::string> text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;

 private:
  Result<const nlohmann::json*> find(std::string_view key) const;
  std::unexpected<Error> invalid(std::string_view key, std::string_view detail) const;
  std::unexpected<Error> invalid_type(std::string_view key, const nlohmann::json& value,
                                      std::string_view expected) const;

  std::string_view command_;
  const nlohmann::json& args_;
};

}  // namespace ks::ipc
