#pragma once

// The launcher's process entry: reads the command line, builds the runtime,
// becomes the single instance (or forwards its request and ends), reads the
// settings, fixes the data folder, starts logging, registers the URL scheme,
// applies the theme and language and runs the event loop until the launcher
// quits. Until the window exists, the event loop serves the command channel:
// QUIT (over the endpoint) or SIGINT/SIGTERM end it.

namespace korvel_app {

int launcher_main(int argc, char** argv);

} // namespace korvel_app
