// A disabled test of this program, run in a child process of its own: for
// what ends a process (a native dialog only a person closes, a close while a
// thread hangs for good).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Runs the test `name` (Suite.DISABLED_Test) in a child process with this
// process's environment and `env` ("NAME=value") added; its wait status once
// it has ended, or nullopt when it had not ended after `timeout` (it is
// killed then).
std::optional<int> RunChildTest(const std::string& name, const std::vector<std::string>& env = {},
                                std::chrono::seconds timeout = std::chrono::seconds(60));
