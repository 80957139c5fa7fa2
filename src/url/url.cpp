#include "url/url.hpp"

#include <fmt/format.h>

#include "url/internal.hpp"

namespace ks::url {

using detail::UrlRecord;

Result<Url> Url::parse(std::string_view input, const Url* base) {
  std::optional<UrlRecord> base_record;
  if (base != nullptr) {
    base_record =
        UrlRecord{base->scheme_, base->username_,    base->password_, base->host_,    base->port_,
                  base->path_,   base->opaque_path_, base->query_,    base->fragment_};
  }
  UrlRecord record;
  if (auto status = detail::basic_parse(input, base_record ? &*base_record : nullptr, record);
      !status) {
    return fail(status.error());
  }
  Url url;
  url.scheme_ = std::move(record.scheme);
  url.username_ = std::move(record.username);
  url.password_ = std::move(record.password);
  url.host_ = std::move(record.host);
  url.port_ = record.port;
  url.path_ = std::move(record.path);
  url.opaque_path_ = record.opaque_path;
  url.query_ = std::move(record.query);
  url.fragment_ = std::move(record.fragment);
  url.serialise();
  return url;
}

Status Url::set_host(std::string_view host) {
  if (opaque_path_) return fail("invalid host: the URL has an opaque path");
  UrlRecord record{scheme_, username_,    password_, host_,    port_,
                   path_,   opaque_path_, query_,    fragment_};
  if (auto status = detail::basic_parse(host, nullptr, record, detail::StateOverride::Host);
      !status) {
    return status;
  }
  host_ = std::move(record.host);
  port_ = record.port;
  path_ = std::move(record.path);
  serialise();
  return {};
}

Status Url::move_to_host(std::string_view host) {
  const std::string before = this->host();
  if (auto moved = set_host(host); !moved) return moved;
  if (this->host() != before) {
    username_.clear();
    password_.clear();
    serialise();
  }
  return {};
}

void Url::set_password(std::string_view password) {
  if (!host_ || host_->empty() || scheme_ == "file") return;
  password_ = percent_encode(password, EncodeSet::Userinfo);
  serialise();
}

void Url::append_query_pair(std::string_view name, std::string_view value) {
  std::string pair = percent_encode(name, EncodeSet::Component) + "=" +
                     percent_encode(value, EncodeSet::Component);
  query_ = query_ && !query_->empty() ? *query_ + "&" + pair : std::move(pair);
  serialise();
}

void Url::serialise() {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += "@";
    }
    out += *host_;
    if (port_) out += fmt::format(":{}", *port_);
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Keeps "//" at the start of the path from reading back as a host.
    out += "/.";
  }
  out += pathname();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  href_ = std::move(out);
}

const std::string& Url::href() const noexcept {
  return href_;
}
std::string Url::protocol() const {
  return scheme_ + ":";
}
std::string_view Url::scheme() const {
  return scheme_;
}
std::string Url::username() const {
  return username_;
}
std::string Url::password() const {
  return password_;
}

std::string Url::host() const {
  if (!host_) return {};
  if (!port_) return *host_;
  return fmt::format("{}:{}", *host_, *port_);
}

std::string Url::hostname() const {
  return host_.value_or(std::string());
}
std::optional<std::uint16_t> Url::port() const {
  return port_;
}

std::string Url::pathname() const {
  if (opaque_path_) return path_.empty() ? std::string() : path_[0];
  std::string out;
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::search() const {
  if (!query_ || query_->empty()) return {};
  return "?" + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return {};
  return "#" + *fragment_;
}

bool Url::has_opaque_path() const {
  return opaque_path_;
}
bool Url::is_special() const {
  return detail::is_special_scheme(scheme_);
}

std::optional<std::vector<std::string>> Url::path_segments() const {
  if (opaque_path_) return std::nullopt;
  return path_;
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += percent_encode(name, EncodeSet::FormUrlencoded);
    out += '=';
    out += percent_encode(value, EncodeSet::FormUrlencoded);
  }
  return out;
}

}  // namespace ks::url
