#pragma once

namespace ks::test {

// Made in a shared library built as the system's C++ libraries are (JavaScriptCore:
// without RTTI, without the sanitizers): a shared object with a weak watcher, whose last
// owner it drops itself. True when the watcher then sees the object gone.
bool release_watched_object_in_library();

}  // namespace ks::test
