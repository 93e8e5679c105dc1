// The commands of the varo tool. Each takes the arguments after its name, prints its own --help,
// and returns the exit status; refusals are thrown as CliError and printed by main.
#pragma once

#include <span>
#include <string>

namespace varo_cli {

int RunGridCommand(std::span<const std::string> arguments);
int RunContourCommand(std::span<const std::string> arguments);
int RunMapCommand(std::span<const std::string> arguments);
int RunVariogramCommand(std::span<const std::string> arguments);
int RunSampleCommand(std::span<const std::string> arguments);
int RunCvCommand(std::span<const std::string> arguments);
int RunDemoCommand(std::span<const std::string> arguments);

}  // namespace varo_cli
