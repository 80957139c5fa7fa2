#pragma once

#include <string>
#include <string_view>

namespace ks::url {

// An address as it may be logged, printed or sent in a report: the password of its login
// becomes "***" ("user:***@host"), wherever the URL parser would find it. Split by hand,
// the text keeps its bytes ("HTTP://user:***@Feed.example\latest.yml"); but the parser
// first removes tabs and line breaks anywhere in it, so "ht<tab>tp://user:pw@host/" sends
// the login to the host while the hand's split sees no scheme there. When the parser still
// reads a password from the hand's result, the address is shown as the parser's
// serialisation with the password masked. A text without a password (a local path, plain
// words, an address with none) stays byte for byte.
std::string without_password(std::string_view address);

// A command-line argument as it may be logged or printed: masked as an address, also the
// value of an option given after "=" ("--feed-url=http://user:***@host/").
std::string argument_without_password(std::string_view argument);

}  // namespace ks::url
