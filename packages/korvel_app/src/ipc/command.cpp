#include "korvel_app/ipc/command.hpp"

#include "korvel_app/share_code.hpp"
#include <korvel_common/text.hpp>

namespace korvel_app::ipc {

std::string IpcCommand::to_line() const {
    switch (kind) {
    case Kind::Launch:
        return "LAUNCH " + payload;
    case Kind::Share:
        return "SHARE " + payload;
    case Kind::Focus:
        return "FOCUS";
    case Kind::Close:
        return "CLOSE";
    case Kind::Logs:
        return "LOGS";
    case Kind::Stop:
        return "STOP";
    case Kind::Quit:
        return "QUIT";
    }
    return "FOCUS";
}

std::optional<IpcCommand> IpcCommand::parse(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    if (line == "LOGS")
        return of(Kind::Logs);
    if (line == "STOP")
        return of(Kind::Stop);
    if (line == "QUIT")
        return of(Kind::Quit);
    if (line == "FOCUS")
        return of(Kind::Focus);
    if (line == "CLOSE")
        return of(Kind::Close);
    if (line.starts_with("LAUNCH ")) {
        auto const target = korvel_common::text::trim(line.substr(7));
        if (target.empty())
            return std::nullopt;
        return launch(std::string(target));
    }
    if (line.starts_with("SHARE ")) {
        if (auto code = share_code_from_text(line.substr(6)))
            return share(std::move(*code));
    }
    return std::nullopt;
}

IpcCommand command_from_args(StartupArgs const& args) {
    if (args.launch)
        return IpcCommand::launch(*args.launch);
    if (args.share)
        return IpcCommand::share(*args.share);
    return IpcCommand::of(IpcCommand::Kind::Focus);
}

} // namespace korvel_app::ipc
