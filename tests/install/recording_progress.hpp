/*
 * Stands in for the engine's progress sink: each callback becomes a Report appended under a mutex,
 * so reports from several tasks keep their arrival order. reports() returns a copy, so a test can
 * read it while tasks still report.
 */
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "install/install.hpp"

namespace ks::install::testing_support {

// Records each report of the engine in order, whichever task made it.
class RecordingProgress final : public ProgressSink {
 public:
  // Fields a state does not use stay empty: Parsing fills none, Downloading has no role.
  struct Report {
    std::string state;  // "Parsing", "Downloading" or "Installing"
    std::optional<std::string> role;
    std::optional<double> percent;
    std::optional<std::uint64_t> total_bytes;
    friend bool operator==(const Report&, const Report&) = default;
    // Lets gtest print empty fields as "-" when comparisons fail.
    friend void PrintTo(const Report& r, std::ostream* os) {
      *os << "{" << r.state << ", " << r.role.value_or("-") << ", "
          << (r.percent ? std::to_string(*r.percent) : "-") << ", "
          << (r.total_bytes ? std::to_string(*r.total_bytes) : "-") << "}";
    }
  };

  void parsing() override { record({"Parsing", {}, {}, {}}); }
  void downloading(double percent, std::uint64_t total_bytes) override {
    record({"Downloading", {}, percent, total_bytes});
  }
  void installing(std::string_view role, std::optional<double> percent,
                  std::optional<std::uint64_t> total_bytes) override {
    record({"Installing", std::string(role), percent, total_bytes});
  }

  // Copies under the lock, so the caller never sees a vector that is still being appended to.
  std::vector<Report> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  void record(Report report) {
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
  }

  // Mutable so that the const reports() can lock it.
  mutable std::mutex mutex_;
  std::vector<Report> reports_;
};

}  // namespace ks::install::testing_support
