/*
 * Turns an exception caught in a task into its failure text, adding what() for a std::exception.
 */
#include "runtime/task.hpp"

#include <exception>

namespace ks::runtime::detail {

std::string describe_exception(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("task panicked: ") + e.what();
  } catch (...) {
    return "task panicked";
  }
}

}  // namespace ks::runtime::detail
