#include "uninstrumented_library.hpp"

#include <memory>

namespace ks::test {
namespace {

// As JavaScriptCore's thread group: it hands out weak references to itself, so its last
// release goes through the control block's out-of-line path, a call the library makes
// through its procedure linkage table.
struct SelfWatching : std::enable_shared_from_this<SelfWatching> {
  int members = 0;
};

}  // namespace

bool release_watched_object_in_library() {
  auto object = std::make_shared<SelfWatching>();
  std::weak_ptr<SelfWatching> watcher = object->weak_from_this();
  object.reset();
  return watcher.expired();
}

}  // namespace ks::test
