#pragma once
// The parameters a strategy is created or redefined with: the engine's own (checked against the
// kind's ranges, as the Strategy Lab checks them) and the bot's settings kept beside them.
#include "auth/plans.hpp"
#include "common/area_error.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace selmora::demo::bot {

// 422 naming params.<name> for an unknown name, a value that is not finite or outside its range,
// or a pair that contradicts itself; then 403 upgrade_required when a plan without custom
// parameters sets an engine parameter to other than its default. Kinds the engine does not know
// (the tests' scripted ones) only get the bot's settings checked.
std::optional<AreaError> params_refusal(std::string_view kind, const std::map<std::string, double>& params,
                                        const auth::Features& features);

} // namespace selmora::demo::bot
