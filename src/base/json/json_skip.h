// Finding where a JSON value ends without building it: readers that want
// the raw text of one member of a large object (a page's settings, a
// card's meta) walk the others by this, so that nothing but the member
// they keep is ever read into a tree.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tv::json {

// The offset just past the first JSON value of the text (white space and
// a byte-order mark before it skipped), found by its grammar alone: strings
// with their escapes, numbers, literals and containers nested at most
// kMaxDepth deep. Nothing is held, whatever the value's size. Where
// parsePrefix reads a value it ends at the same offset; nullopt when the
// text does not begin with a value. Bytes that are not UTF-8 and escapes of
// lone surrogates pass, as parsePrefix reads them.
std::optional<size_t> skipValue(std::string_view text);

// The members of the one object a text holds (white space around it and a
// byte-order mark before it allowed, as the reader takes them): each key
// decoded, each value's text as it stands, in the text's order, a repeated
// key as often as it stands. The values are walked by skipValue, not read.
// nullopt when the text is not one object.
std::optional<std::vector<std::pair<std::string, std::string_view>>> objectMemberTexts(std::string_view text);

// The text of a member of the one object a text holds, as objectMemberTexts
// gives it (the last one when the key repeats, as a read takes it); none
// when the text is not an object or lacks the member.
std::optional<std::string_view> objectMemberText(std::string_view text, std::string_view key);

// The items of the one list a text holds (white space around it and a
// byte-order mark before it allowed), each as its text stands, walked by
// skipValue; nullopt when the text is not one list.
std::optional<std::vector<std::string_view>> listItemTexts(std::string_view text);

}  // namespace tv::json
