#include <gtest/gtest.h>

#include <memory>

#include "uninstrumented_library.hpp"

namespace {

struct SelfWatching : std::enable_shared_from_this<SelfWatching> {};

// The sanitized build must keep its instrumented copies of the standard library's inline
// functions to itself: a library without RTTI that releases its own shared object must not
// land in our copy, whose vptr check would take the object for a broken one and end the
// program. Our own objects still go through the checked copy.
TEST(SanitizedInlines, SharedObjectsReleaseWhereverTheyWereMade) {
  EXPECT_TRUE(ks::test::release_watched_object_in_library());

  auto own = std::make_shared<SelfWatching>();
  std::weak_ptr<SelfWatching> watcher = own->weak_from_this();
  own.reset();
  EXPECT_TRUE(watcher.expired());
}

}  // namespace
