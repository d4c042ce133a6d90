#pragma once

#include <functional>

// Runs onRequest on the event loop when the system asks the program to end: SIGTERM or SIGINT
// (Ctrl+C in a terminal), on Windows a console's Ctrl+C or Ctrl+Break. Call once, after the
// application object exists.
void OnTerminationRequest(std::function<void()> onRequest);
