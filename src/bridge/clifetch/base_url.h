// The server's base address as it may be shown to users: web addresses
// printed by commands are built from it, never from the raw configured
// value, so sign-in data, queries and fragments never reach the output.
#pragma once

#include <string>
#include <string_view>

namespace tv::clifetch {

// The address without surrounding white space, without user information
// ("user:secret@" of the authority), without a query or fragment, and
// without trailing "/". Empty when nothing is left.
std::string cleanBaseURL(std::string_view baseURL);

}  // namespace tv::clifetch
