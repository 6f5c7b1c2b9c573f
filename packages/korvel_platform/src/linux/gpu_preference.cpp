#include "korvel_platform/gpu_preference.hpp"

namespace korvel_platform {

std::vector<std::string> gpu_preference_delete_arguments(std::filesystem::path const& executable)
{
    return {"delete", std::string(GPU_PREFERENCES_KEY), "/v", executable.string(), "/f"};
}

std::expected<bool, std::error_code> delete_gpu_preference(std::filesystem::path const&)
{
    // Nothing records a GPU choice per executable here.
    return false;
}

} // namespace korvel_platform
