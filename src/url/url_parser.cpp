/*
 * Parses a URL into a UrlRecord with a state machine over code points. basic_parse decodes the
 * input, trims leading and trailing C0 controls and spaces unless a state override is given, and
 * always removes tabs and newlines. Parser::run feeds one code point at a time, kEof past the end,
 * to the handler of the current state. The handlers write components straight into the caller's
 * record, collect text in buffer_, change state_, and move pointer_ back when the next state must
 * reread a code point. With a state override the machine starts in the host state, and the host,
 * port and file-host handlers stop with Done once they have set their component.
 */
#include "url/internal.hpp"

#include <charconv>

#include "core/ascii.hpp"
#include "text/charset.hpp"

namespace ks::url::detail {

// These six schemes change how backslashes, hosts and paths are handled throughout the parser.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "file" || scheme == "ftp" ||
         scheme == "ws" || scheme == "wss";
}

// "file" and non-special schemes have no default; port() drops a port equal to the default.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool UrlRecord::is_special() const {
  return is_special_scheme(scheme);
}

namespace {

// Above every code point, so at() can hand the end of input to handlers as an ordinary value.
constexpr char32_t kEof = 0xFFFFFFFF;

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// What a state step tells the machine: go on, stop with success, or stop with failure.
enum class Step { Continue, Done, Failure };

// Covers U+0000 to U+0020, the C0 controls and space.
bool is_c0_control_or_space(char32_t c) {
  return c <= 0x20;
}
bool is_tab_or_newline(char32_t c) {
  return c == U'\t' || c == U'\n' || c == U'\r';
}

// Exactly two characters, an ASCII letter then ':' or '|': "C|" counts, "C:x" does not.
bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) &&
         (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

// Compared on the percent-encoded text in lower case, so "%2E" counts as ".".
bool is_single_dot_segment(std::string_view segment) {
  return segment == "." || ascii_lowercase(segment) == "%2e";
}

// Accepts ".." with either dot written as "%2e" in any case.
bool is_double_dot_segment(std::string_view segment) {
  const auto lower = ascii_lowercase(segment);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), giving the number of code
// points authority() appended to its buffer.
std::size_t count_code_points(std::string_view utf8) {
  std::size_t count = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::u32string prepare_input(std::string_view input, bool trim) {
  std::u32string code_points = text::decode_utf8(input);
  if (trim) {
    std::size_t begin = 0;
    std::size_t end = code_points.size();
    while (begin < end && is_c0_control_or_space(code_points[begin])) ++begin;
    while (end > begin && is_c0_control_or_space(code_points[end - 1])) --end;
    code_points = code_points.substr(begin, end - begin);
  }
  std::erase_if(code_points, is_tab_or_newline);
  return code_points;
}

// url_ is the caller's record, written in place as states run, so a failure can leave it partly
// filled.
class Parser {
 public:
  Parser(std::u32string input, const UrlRecord* base, UrlRecord& url,
         std::optional<StateOverride> state_override)
      : input_(std::move(input)), base_(base), url_(url), override_(state_override) {
    if (override_) state_ = State::Host;
  }

  Status run();

 private:
  // Negative indexes give kEof too, which is why run() checks pointer_ >= 0 before stopping.
  char32_t at(std::ptrdiff_t i) const {
    return i >= 0 && i < static_cast<std::ptrdiff_t>(input_.size())
               ? input_[static_cast<std::size_t>(i)]
               : kEof;
  }
  // Peeks relative to the current code point: remaining(1) is the next one.
  char32_t remaining(std::ptrdiff_t offset) const { return at(pointer_ + offset); }
  bool starts_with_windows_drive_letter(std::ptrdiff_t from) const;
  void shorten_path();
  // Each of these begins an empty component and moves on to the state that fills it.
  void start_query() {
    url_.query = std::string();
    state_ = State::Query;
  }
  void start_fragment() {
    url_.fragment = std::string();
    state_ = State::Fragment;
  }
  Step fail_with(std::string message) {
    error_ = std::move(message);
    return Step::Failure;
  }
  Step step(char32_t c);

  Step scheme_start(char32_t c);
  Step scheme(char32_t c);
  Step no_scheme(char32_t c);
  Step special_relative_or_authority(char32_t c);
  Step path_or_authority(char32_t c);
  Step relative(char32_t c);
  Step relative_slash(char32_t c);
  Step special_authority_slashes(char32_t c);
  Step special_authority_ignore_slashes(char32_t c);
  Step authority(char32_t c);
  Step host(char32_t c);
  Step port(char32_t c);
  Step file(char32_t c);
  Step file_slash(char32_t c);
  Step file_host(char32_t c);
  Step path_start(char32_t c);
  Step path(char32_t c);
  Step opaque_path(char32_t c);
  Step query(char32_t c);
  Step fragment(char32_t c);

  std::u32string input_;
  const UrlRecord* base_;
  UrlRecord& url_;
  std::optional<StateOverride> override_;
  State state_ = State::SchemeStart;
  std::ptrdiff_t pointer_ = 0;
  // Holds the scheme, userinfo, host, port or path segment being read, as UTF-8.
  std::string buffer_;
  // Set after an '@' in the authority, so a later one is kept as "%40" in the userinfo.
  bool at_sign_seen_ = false;
  // Between '[' and ']' a colon belongs to the IPv6 host, not the port.
  bool inside_brackets_ = false;
  // Once the first userinfo ':' is seen, all later userinfo, across later '@' too, goes to the
  // password.
  bool password_token_seen_ = false;
  std::string error_ = "invalid URL";
};

// A handler that moves pointer_ back off the end gets kEof again in its new state.
Status Parser::run() {
  for (;;) {
    const char32_t c = at(pointer_);
    switch (step(c)) {
      case Step::Failure:
        return fail(error_);
      case Step::Done:
        return {};
      case Step::Continue:
        break;
    }
    // The pointer_ >= 0 test is needed because scheme() sets pointer_ to -1 and at(-1) is kEof;
    // without it a restart would end the parse.
    if (at(pointer_) == kEof && pointer_ >= 0) return {};
    ++pointer_;
  }
}

Step Parser::step(char32_t c) {
  switch (state_) {
    case State::SchemeStart:
      return scheme_start(c);
    case State::Scheme:
      return scheme(c);
    case State::NoScheme:
      return no_scheme(c);
    case State::SpecialRelativeOrAuthority:
      return special_relative_or_authority(c);
    case State::PathOrAuthority:
      return path_or_authority(c);
    case State::Relative:
      return relative(c);
    case State::RelativeSlash:
      return relative_slash(c);
    case State::SpecialAuthoritySlashes:
      return special_authority_slashes(c);
    case State::SpecialAuthorityIgnoreSlashes:
      return special_authority_ignore_slashes(c);
    case State::Authority:
      return authority(c);
    case State::Host:
      return host(c);
    case State::Port:
      return port(c);
    case State::File:
      return file(c);
    case State::FileSlash:
      return file_slash(c);
    case State::FileHost:
      return file_host(c);
    case State::PathStart:
      return path_start(c);
    case State::Path:
      return path(c);
    case State::OpaquePath:
      return opaque_path(c);
    case State::Query:
      return query(c);
    case State::Fragment:
      return fragment(c);
  }
  return Step::Failure;
}

// "c:/x" and "c:" at the end start with a drive letter; "c:x" does not.
bool Parser::starts_with_windows_drive_letter(std::ptrdiff_t from) const {
  const char32_t first = at(from);
  const char32_t second = at(from + 1);
  if (!is_ascii_alpha(first) || (second != U':' && second != U'|')) return false;
  const char32_t third = at(from + 2);
  return third == kEof || third == U'/' || third == U'\\' || third == U'?' || third == U'#';
}

// A file URL whose only segment is a drive letter keeps it, so ".." cannot climb above "C:"; an
// empty path stays empty.
void Parser::shorten_path() {
  if (url_.scheme == "file" && url_.path.size() == 1 &&
      is_normalized_windows_drive_letter(url_.path[0])) {
    return;
  }
  if (!url_.path.empty()) url_.path.pop_back();
}

Step Parser::scheme_start(char32_t c) {
  if (is_ascii_alpha(c)) {
    buffer_.push_back(static_cast<char>(ascii_lower(c)));
    state_ = State::Scheme;
  } else {
    state_ = State::NoScheme;
    --pointer_;
  }
  return Step::Continue;
}

// Letters, digits, '+', '-' and '.' extend the scheme, lowercased.
Step Parser::scheme(char32_t c) {
  if (is_ascii_alpha(c) || is_ascii_digit(c) || c == U'+' || c == U'-' || c == U'.') {
    buffer_.push_back(static_cast<char>(ascii_lower(c)));
    return Step::Continue;
  }
  // No ':' after the scheme characters, even at the end, means the whole input is relative:
  // pointer_ -1 makes run() restart at 0 in NoScheme.
  if (c != U':') {
    buffer_.clear();
    state_ = State::NoScheme;
    pointer_ = -1;
    return Step::Continue;
  }
  url_.scheme = buffer_;
  buffer_.clear();
  if (url_.scheme == "file") {
    state_ = State::File;
  } else if (url_.is_special() && base_ != nullptr && base_->scheme == url_.scheme) {
    state_ = State::SpecialRelativeOrAuthority;
  } else if (url_.is_special()) {
    state_ = State::SpecialAuthoritySlashes;
  } else if (remaining(1) == U'/') {
    state_ = State::PathOrAuthority;
    ++pointer_;
  } else {
    // Otherwise the rest is one opaque segment, as in "mailto:x".
    url_.opaque_path = true;
    url_.path.assign(1, std::string());
    state_ = State::OpaquePath;
  }
  return Step::Continue;
}

Step Parser::no_scheme(char32_t c) {
  // Against a base with an opaque path only a fragment reference such as "#x" is allowed; it keeps
  // the base's scheme, path and query.
  if (base_ == nullptr || (base_->opaque_path && c != U'#')) {
    return fail_with("invalid URL: relative reference without a usable base");
  }
  if (base_->opaque_path) {
    url_.scheme = base_->scheme;
    url_.path = base_->path;
    url_.opaque_path = true;
    url_.query = base_->query;
    start_fragment();
  } else {
    // The code point is reread in Relative or File.
    state_ = base_->scheme != "file" ? State::Relative : State::File;
    --pointer_;
  }
  return Step::Continue;
}

Step Parser::special_relative_or_authority(char32_t c) {
  if (c == U'/' && remaining(1) == U'/') {
    state_ = State::SpecialAuthorityIgnoreSlashes;
    ++pointer_;
  } else {
    state_ = State::Relative;
    --pointer_;
  }
  return Step::Continue;
}

Step Parser::path_or_authority(char32_t c) {
  if (c == U'/') {
    state_ = State::Authority;
  } else {
    state_ = State::Path;
    --pointer_;
  }
  return Step::Continue;
}

// base_ is non-null here: only NoScheme and SpecialRelativeOrAuthority lead here, and both require
// a base.
Step Parser::relative(char32_t c) {
  url_.scheme = base_->scheme;
  if (c == U'/' || (url_.is_special() && c == U'\\')) {
    state_ = State::RelativeSlash;
    return Step::Continue;
  }
  url_.username = base_->username;
  url_.password = base_->password;
  url_.host = base_->host;
  url_.port = base_->port;
  url_.path = base_->path;
  url_.query = base_->query;
  if (c == U'?') {
    start_query();
  } else if (c == U'#') {
    start_fragment();
  } else if (c != kEof) {
    url_.query.reset();
    shorten_path();
    state_ = State::Path;
    --pointer_;
  }
  return Step::Continue;
}

// A second slash begins an authority; otherwise the path is rooted but keeps the base's
// credentials, host and port.
Step Parser::relative_slash(char32_t c) {
  if (url_.is_special() && (c == U'/' || c == U'\\')) {
    state_ = State::SpecialAuthorityIgnoreSlashes;
  } else if (c == U'/') {
    state_ = State::Authority;
  } else {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
    state_ = State::Path;
    --pointer_;
  }
  return Step::Continue;
}

// Consumes "//" if present; otherwise rereads, and SpecialAuthorityIgnoreSlashes skips any run of
// slashes and backslashes, so "http:/x" also reaches the authority.
Step Parser::special_authority_slashes(char32_t c) {
  state_ = State::SpecialAuthorityIgnoreSlashes;
  if (c == U'/' && remaining(1) == U'/') {
    ++pointer_;
  } else {
    --pointer_;
  }
  return Step::Continue;
}

Step Parser::special_authority_ignore_slashes(char32_t c) {
  if (c != U'/' && c != U'\\') {
    state_ = State::Authority;
    --pointer_;
  }
  return Step::Continue;
}

// Each '@' flushes the buffer into the username or password; the authority ends at the first
// delimiter.
Step Parser::authority(char32_t c) {
  if (c == U'@') {
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (char32_t cp : text::decode_utf8(buffer_)) {
      if (cp == U':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_percent_encoded(password_token_seen_ ? url_.password : url_.username, cp,
                             EncodeSet::Userinfo);
    }
    buffer_.clear();
  } else if (c == kEof || c == U'/' || c == U'?' || c == U'#' ||
             (url_.is_special() && c == U'\\')) {
    // "u@/" has credentials but no host.
    if (at_sign_seen_ && buffer_.empty()) return fail_with("invalid URL: credentials without host");
    // pointer_ moves back over the buffered code points and the delimiter: for "user@h/" at '/',
    // buffer "h" moves back 2 to the '@', and run() then steps to 'h'.
    pointer_ -= static_cast<std::ptrdiff_t>(count_code_points(buffer_)) + 1;
    buffer_.clear();
    state_ = State::Host;
  } else {
    text::append_utf8(buffer_, c);
  }
  return Step::Continue;
}

Step Parser::host(char32_t c) {
  // A host setter on a file URL uses the file host rules.
  if (override_ && url_.scheme == "file") {
    --pointer_;
    state_ = State::FileHost;
    return Step::Continue;
  }
  // Example "[::1]:80": the colon inside the brackets stays in the host and the one after ']'
  // starts the port.
  if (c == U':' && !inside_brackets_) {
    if (buffer_.empty()) return fail_with("invalid URL: missing host");
    // Non-special schemes get an opaque host.
    auto parsed = parse_host(buffer_, !url_.is_special());
    if (!parsed) return fail_with(parsed.error().message());
    url_.host = std::move(*parsed);
    buffer_.clear();
    state_ = State::Port;
    return Step::Continue;
  }
  if (c == kEof || c == U'/' || c == U'?' || c == U'#' || (url_.is_special() && c == U'\\')) {
    --pointer_;
    // Special schemes need a host; non-special ones may have an empty one.
    if (url_.is_special() && buffer_.empty()) return fail_with("invalid URL: missing host");
    if (override_ && buffer_.empty() && (url_.includes_credentials() || url_.port)) {
      return fail_with("invalid host: an empty host cannot have credentials or a port");
    }
    auto parsed = parse_host(buffer_, !url_.is_special());
    if (!parsed) return fail_with(parsed.error().message());
    url_.host = std::move(*parsed);
    buffer_.clear();
    state_ = State::PathStart;
    return override_ ? Step::Done : Step::Continue;
  }
  if (c == U'[') inside_brackets_ = true;
  if (c == U']') inside_brackets_ = false;
  text::append_utf8(buffer_, c);
  return Step::Continue;
}

Step Parser::port(char32_t c) {
  if (is_ascii_digit(c)) {
    buffer_.push_back(static_cast<char>(c));
    return Step::Continue;
  }
  const bool port_ends =
      c == kEof || c == U'/' || c == U'?' || c == U'#' || (url_.is_special() && c == U'\\');
  // Outside a setter any other code point is an error; a setter stops at it, so "8080abc" sets
  // port 8080.
  if (!port_ends && !override_) return fail_with("invalid URL: invalid port");
  std::uint32_t value = 0;
  for (char digit : buffer_) {
    // Checked per digit, so value cannot overflow and "65536" fails.
    value = value * 10 + static_cast<std::uint32_t>(digit - '0');
    if (value > 65535) {
      // The host setter has already set the host, which stays; the port is kept.
      return override_ ? Step::Done : fail_with("invalid URL: port out of range");
    }
  }
  if (!buffer_.empty()) {
    const auto port = static_cast<std::uint16_t>(value);
    if (default_port(url_.scheme) == port) {
      url_.port.reset();
    } else {
      url_.port = port;
    }
    buffer_.clear();
  }
  // A setter ends here whether or not a port was given: without one the port is kept.
  if (override_) return Step::Done;
  state_ = State::PathStart;
  --pointer_;
  return Step::Continue;
}

Step Parser::file(char32_t c) {
  url_.scheme = "file";
  // Host is empty unless a later state or the base supplies one.
  url_.host = std::string();
  if (c == U'/' || c == U'\\') {
    state_ = State::FileSlash;
    return Step::Continue;
  }
  if (base_ == nullptr || base_->scheme != "file") {
    state_ = State::Path;
    --pointer_;
    return Step::Continue;
  }
  url_.host = base_->host;
  url_.path = base_->path;
  url_.query = base_->query;
  if (c == U'?') {
    start_query();
  } else if (c == U'#') {
    start_fragment();
  } else if (c != kEof) {
    url_.query.reset();
    // A drive letter replaces the base path instead of shortening it.
    if (!starts_with_windows_drive_letter(pointer_)) {
      shorten_path();
    } else {
      url_.path.clear();
    }
    state_ = State::Path;
    --pointer_;
  }
  return Step::Continue;
}

Step Parser::file_slash(char32_t c) {
  if (c == U'/' || c == U'\\') {
    state_ = State::FileHost;
    return Step::Continue;
  }
  if (base_ != nullptr && base_->scheme == "file") {
    url_.host = base_->host;
    if (!starts_with_windows_drive_letter(pointer_) && !base_->path.empty() &&
        is_normalized_windows_drive_letter(base_->path[0])) {
      url_.path.push_back(base_->path[0]);
    }
  }
  state_ = State::Path;
  --pointer_;
  return Step::Continue;
}

Step Parser::file_host(char32_t c) {
  if (c != kEof && c != U'/' && c != U'\\' && c != U'?' && c != U'#') {
    text::append_utf8(buffer_, c);
    return Step::Continue;
  }
  --pointer_;
  if (!override_ && is_windows_drive_letter(buffer_)) {
    // The buffer is kept: it becomes the path's first segment.
    state_ = State::Path;
    return Step::Continue;
  }
  if (buffer_.empty()) {
    url_.host = std::string();
    if (override_) return Step::Done;
    state_ = State::PathStart;
    return Step::Continue;
  }
  auto parsed = parse_host(buffer_, false);
  if (!parsed) return fail_with(parsed.error().message());
  // "localhost" becomes the empty host.
  url_.host = *parsed == "localhost" ? std::string() : std::move(*parsed);
  if (override_) return Step::Done;
  buffer_.clear();
  state_ = State::PathStart;
  return Step::Continue;
}

Step Parser::path_start(char32_t c) {
  if (url_.is_special()) {
    state_ = State::Path;
    // Special paths swallow one leading slash or backslash.
    if (c != U'/' && c != U'\\') --pointer_;
  } else if (!override_ && c == U'?') {
    start_query();
  } else if (!override_ && c == U'#') {
    start_fragment();
  } else if (c != kEof) {
    state_ = State::Path;
    if (c != U'/') --pointer_;
  } else if (override_ && !url_.host) {
    url_.path.emplace_back();
  }
  return Step::Continue;
}

Step Parser::path(char32_t c) {
  const bool slash = c == U'/' || (url_.is_special() && c == U'\\');
  if (!(c == kEof || slash || (!override_ && (c == U'?' || c == U'#')))) {
    append_percent_encoded(buffer_, c, EncodeSet::Path);
    return Step::Continue;
  }
  // ".." removes the previous segment; at the end it adds an empty one so the path ends in "/":
  // "/a/b/.." gives "/a/".
  if (is_double_dot_segment(buffer_)) {
    shorten_path();
    if (!slash) url_.path.emplace_back();
  } else if (is_single_dot_segment(buffer_)) {
    if (!slash) url_.path.emplace_back();
  } else {
    // A first file segment like "C|" is normalised to "C:".
    if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
      buffer_[1] = ':';
    }
    url_.path.push_back(buffer_);
  }
  buffer_.clear();
  if (c == U'?') {
    start_query();
  } else if (c == U'#') {
    start_fragment();
  }
  return Step::Continue;
}

// Everything up to '?' or '#' goes into the single segment, encoding only C0 controls.
Step Parser::opaque_path(char32_t c) {
  if (c == U'?') {
    start_query();
  } else if (c == U'#') {
    start_fragment();
  } else if (c == U' ') {
    // A space just before the query or fragment is escaped so that it survives a
    // later removal of that query or fragment.
    const char32_t next = remaining(1);
    url_.path[0] += (next == U'?' || next == U'#') ? "%20" : " ";
  } else if (c != kEof) {
    append_percent_encoded(url_.path[0], c, EncodeSet::C0Control);
  }
  return Step::Continue;
}

Step Parser::query(char32_t c) {
  // A setter keeps '#' in the query.
  if (c == U'#' && !override_) {
    start_fragment();
  } else if (c != kEof) {
    append_percent_encoded(*url_.query, c,
                           url_.is_special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
  }
  return Step::Continue;
}

Step Parser::fragment(char32_t c) {
  if (c != kEof) append_percent_encoded(*url_.fragment, c, EncodeSet::Fragment);
  return Step::Continue;
}

}  // namespace

Status basic_parse(std::string_view input, const UrlRecord* base, UrlRecord& url,
                   std::optional<StateOverride> state_override) {
  // Setter values are not trimmed but still lose tabs and newlines.
  Parser parser(prepare_input(input, !state_override), base, url, state_override);
  return parser.run();
}

}  // namespace ks::url::detail
