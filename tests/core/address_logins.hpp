#pragma once

#include <string_view>

// Addresses and texts that look like them, with what the log shows of each. The split of
// core/login.hpp shows them so, and every masking of an address must keep these bytes.
namespace ks::testing {

struct MaskedAddress {
  std::string_view text, logged;
};

// Every password below is made of pieces that start with "Pw", so a masked text that
// still holds "Pw" let a piece of one through.
inline constexpr MaskedAddress kAddressesWithAPassword[] = {
    {"http://user:Pw1@feed.example/latest.yml", "http://user:***@feed.example/latest.yml"},
    {"https://user:Pw1@127.0.0.1:8443/a/b.7z?t=1.2#top",
     "https://user:***@127.0.0.1:8443/a/b.7z?t=1.2#top"},
    {"http://user:Pw1@[::1]:8080/", "http://user:***@[::1]:8080/"},
    {"HTTP://user:Pw1@feed.example", "HTTP://user:***@feed.example"},
    {"sftp://user:Pw1@files.example/x", "sftp://user:***@files.example/x"},
    // An empty password is masked like any other: the log never tells which it was.
    {"http://user:@feed.example/", "http://user:***@feed.example/"},
    // The login ends at the last "@" before the host, its password at nothing but that.
    {"http://user:Pw1@Pw2@feed.example/", "http://user:***@feed.example/"},
    {"http://user:Pw1:Pw2@feed.example/", "http://user:***@feed.example/"},
    {"http://us@er:Pw1@feed.example/", "http://us@er:***@feed.example/"},
    {"http://user:Pw1%40Pw2%3APw3@feed.example/", "http://user:***@feed.example/"},
    {"http://user:Pw1 Pw2@feed.example/", "http://user:***@feed.example/"},
    // An "@" after the host belongs to the path or the query, never to the login.
    {"http://user:Pw1@feed.example/a:b@c?mail=d:e@f#g:h@i",
     "http://user:***@feed.example/a:b@c?mail=d:e@f#g:h@i"},
    // The URL parser reads these as the same login.
    {"http:user:Pw1@feed.example/latest.yml", "http:user:***@feed.example/latest.yml"},
    {"http:\\\\user:Pw1@feed.example\\latest.yml", "http:\\\\user:***@feed.example\\latest.yml"},
    {"  http://user:Pw1@feed.example/", "  http://user:***@feed.example/"},
    // A tab or line break inside the login or the host hides nothing from the split.
    {"http://us\ter:Pw\n1@feed.example/", "http://us\ter:***@feed.example/"},
};

// What holds no password stays byte for byte, also where it looks like a login.
inline constexpr std::string_view kTextsWithoutAPassword[] = {
    "http://user@feed.example/latest.yml",
    "http://feed.example:8080/dl.files/app.7z?t=1#x",
    "http://feed.example/a:b@c",
    "http://feed.example/?mail=a:b@c",
    "http://feed.example#a:b@c",
    "get yml info failure",
    "note: user:word@host",
    "mailto:user:word@host",
    "a:b@c",
    "/home/user/feeds/user:word@host/latest.yml",
    "C:\\feeds\\user:word@host\\latest.yml",
    "C:/feeds/user:word@host/latest.yml",
    "file:///home/user/feed.yml",
    "",
};

}  // namespace ks::testing
