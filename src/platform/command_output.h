#pragma once
// The standard output of a command processor's command, read through a
// pipe, bounded in time.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// Runs `shell -c command` in a process group of its own (descriptors 0-2
// only: standard input and error on /dev/null, standard output the pipe)
// and reads its output to the end. nullopt when it could not start, did not
// exit with status 0, ran past `timeout_ms`, or `cancelled` (asked every
// 200 ms) said so; the whole group is then killed, and the child is always
// reaped.
std::optional<std::string> RunCommandForOutput(const std::string& shell, const std::string& command,
                                               std::uint32_t timeout_ms,
                                               const std::function<bool()>& cancelled);

}  // namespace platform
