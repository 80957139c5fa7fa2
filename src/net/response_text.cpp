#include "net/charset.hpp"
#include "net/http_client.hpp"

namespace ks::net {

std::string Response::text() const {
  return decode_text(body, head.header("Content-Type"));
}

}  // namespace ks::net
