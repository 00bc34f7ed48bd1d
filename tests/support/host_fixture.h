#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/host.h"

namespace lumenrake::sim {

// The module, loaded once per test process.
inline const Module& shared_module() {
  static const Module module;
  return module;
}

// Joins violation texts for a failure message.
inline std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "\n  " + l;
  return out;
}

// A fresh host session per test. TearDown ends the session (global setdown
// when the effect is set up) and fails the test on any violation.
class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override { host_ = std::make_unique<Host>(shared_module()); }

  void TearDown() override {
    host_->finish();
    auto violations = host_->check();
    EXPECT_TRUE(violations.empty()) << "host violations:" << joined(violations);
  }

  Host& host() { return *host_; }

  // The pairing checks after a command, mid-test.
  void expect_clean() {
    auto violations = host_->check();
    EXPECT_TRUE(violations.empty()) << "host violations:" << joined(violations);
  }

  // Global setup, which most stories begin with.
  void set_up_effect() { ASSERT_EQ(host().global_setup(), LR_ERR_NONE); }

 private:
  std::unique_ptr<Host> host_;
};

}  // namespace lumenrake::sim
