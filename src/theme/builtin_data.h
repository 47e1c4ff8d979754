// Data compiled into the executable: the settings of the built-in simple
// theme and the built-in design rule, as JSON texts.
#pragma once

#include <string_view>

namespace tv::theme {

// The 56 settings items of the built-in theme "default_1", a JSON list.
extern const std::string_view kFallbackThemeSettingsJSON;

// The built-in design-rule.json.
extern const std::string_view kBuiltinDesignRuleJSON;

}  // namespace tv::theme
