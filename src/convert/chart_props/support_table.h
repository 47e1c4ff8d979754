// The chart-property method support table of the tool: for each method that
// only some chart types accept, the set of chart-type names (of the
// chart-type code table) that accept it. It holds the same sets as the
// script framework's rules, flattened; a test compares the two entry by
// entry. Methods without an entry (setCardSetting, setCardTitleStyle,
// setRawProps and the sub-call records such as "setComboSetting.line") are
// accepted for every chart type.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace tv::convert {

using ChartTypeNameSet = std::set<std::string, std::less<>>;
using ChartPropertySupportTable = std::map<std::string, ChartTypeNameSet, std::less<>>;

// Built once on first use, never changed afterwards.
const ChartPropertySupportTable& chartPropertySupportTable();

}  // namespace tv::convert
