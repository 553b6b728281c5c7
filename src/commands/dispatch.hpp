// The shell's invoke handler: every page call that is not the shell's own comes here.
#pragma once

namespace hml::shell {
struct Invocation;
}

namespace hml::commands {

// True when the name is one of the 24 commands (the call is then answered, now or by its task); false for an
// unknown name, which leaves the call to the shell's own refusal.
bool dispatch_command(shell::Invocation& call);

}  // namespace hml::commands
