#pragma once

// Opening links and folders for the pages. Each call runs on a thread of its
// own and reports failures only to the log; nothing goes through a shell.

#include <string>
#include <string_view>

namespace korvel_app::platform {

// Whether a link's scheme (the text before the first ":", or the whole text)
// is http, https or mailto, in any letter case.
bool is_allowed_link(std::string_view url);

// The guarded form for links: opens only allowed schemes, otherwise logs
// "refused to open url with a disallowed scheme: {}".
void open_url(std::string url);

// Opens a link, file or folder the launcher itself chose. Failures log
// "failed to open {}: {}".
void open_external(std::string target);

// The program that opens targets (xdg-open when empty); tests replace it.
void set_opener_program(std::string program);

} // namespace korvel_app::platform
