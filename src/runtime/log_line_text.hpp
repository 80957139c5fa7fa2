#pragma once

#include <string>
#include <string_view>

namespace ks::log {

// A message as it may appear inside one record line. Messages quote texts from outside
// (feed values, server answers, paths), so a line break in one could start a forged
// record: line feed and carriage return become "\n" and "\r", every other control
// character "\xNN" (C0 and DEL) or "\u{NN}" (C1, and the Unicode line and paragraph
// separators). Tab stays, as it ends no line; a backslash stays too, because paths are
// written with it and no escape can arise without a real control character.
std::string one_line_text(std::string_view message);

}  // namespace ks::log
