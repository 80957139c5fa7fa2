/*
 * Decodes the body by the Content-Type header's charset.
 */
#include "net/http_client.hpp"
#include "text/charset.hpp"

namespace ks::net {

std::string Response::text() const {
  return text::decode_text(body, head.header("Content-Type"));
}

}  // namespace ks::net
