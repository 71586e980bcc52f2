#pragma once
// The fixed set of commands the front end may invoke, with the windows that may call each
// and the argument keys each expects.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace yarno::app {

enum class WindowRule : std::uint8_t {
  MainOnly,        // the main window alone
  MainAndCompanion,
  CompanionOnly,   // study companion windows alone
};

// What a refused caller receives. Most commands reject with the window error text; the
// update installation rejects with null (no text) and the restart resolves false instead.
enum class Refusal : std::uint8_t { Reject, RejectNull, ResolveFalse };

struct CommandInfo {
  std::string_view name;
  std::span<const std::string_view> argument_keys;
  WindowRule windows;
  // Runs to its end on the thread that delivered the invocation instead of as a task.
  bool synchronous = false;
  Refusal refusal = Refusal::Reject;
};

// Every command, in the order the handler lists them.
std::span<const CommandInfo> command_table();

// Byte-for-byte, case-sensitive lookup; nullptr for an unknown name.
const CommandInfo* find_command(std::string_view name);

}  // namespace yarno::app
