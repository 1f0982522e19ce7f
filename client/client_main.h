#pragma once
// The client's main body: logging, the command line, the packaged
// configuration, the server text, and then exactly one of three modes.

#include "client/command_line.h"
#include "common/error.h"

#include <span>
#include <string>

namespace tervanix::client {

enum class ClientMode : uint8_t { graphical, headless, gm_duty };

// --headless, --gm-duty and --count choose the mode; GM duty combined with
// headless or several clients is refused.
Result<ClientMode> choose_client_mode(const Args& args);

// The --server value, else the packaged configuration's server, else
// "127.0.0.1:7777".
std::string choose_server_text(const Args& args, const std::optional<std::string>& packaged_server);

// Runs the client with the process's arguments (the first is the program's
// name). --help and a refused command line end the process here (status 0 and
// 2); a failed logging install is a panic (status 101). Everything else that
// goes wrong comes back as an error chain.
Result<void> client_main(std::span<const std::string> arguments);

} // namespace tervanix::client
