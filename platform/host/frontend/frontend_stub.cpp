// Placeholder until the front end lands: a headless run with no input.
#include "platform/host/frontend/frontend.h"

namespace host::frontend {
void start(const Options&) {}
std::string controlsHelp() { return {}; }
} // namespace host::frontend
