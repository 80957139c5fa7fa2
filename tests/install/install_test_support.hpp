#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/log.hpp"
#include "support/captured_log.hpp"
#include "support/file_contents.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"

namespace ks::install::testing_support {

namespace fs = std::filesystem;

using ks::testing::CapturedLog;
using ks::testing::read_file;
using ks::testing::run_tool;
using ks::testing::TempDir;
using ks::testing::write_file;

}  // namespace ks::install::testing_support
