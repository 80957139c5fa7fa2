#pragma once

#include <string>

namespace ks::shell {

// How the webviews reach the network, decided before any window is built. The toolkit's
// own resolver is consulted only in `System` mode: it hands the environment's proxy value
// to libraries that print it, password and all, on standard error.
struct NetworkProxy {
  enum class Mode { System, Direct, Custom };
  Mode mode = Mode::System;
  // In `Custom` mode: the one scheme of requests that go through the proxy ("http" or
  // "https"; every other request goes direct) and the proxy's address, a URL whose
  // credentials are percent-encoded.
  std::string scheme;
  std::string address;
};

}  // namespace ks::shell
