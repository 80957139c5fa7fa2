/*
 * Checks that Response::text() converts the body using the charset from a Content-Type header
 * matched in any case, and otherwise decides from the body's leading bytes.
 */
#include "net/http_client.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ks::net {
namespace {

using namespace std::string_literals;

TEST(ResponseText, UsesTheContentTypeHeaderWhateverItsCase) {
  Response response;
  response.head.headers = {{"content-TYPE", "text/yaml; charset=latin1"}};
  response.body = "version: 1.0\ncaf\xE9";
  EXPECT_EQ(response.text(), "version: 1.0\ncaf\xC3\xA9");

  Response without_header;
  without_header.body =
      "\xFF\xFE"
      "v\0"s;
  EXPECT_EQ(without_header.text(), "v");
}

}  // namespace
}  // namespace ks::net
