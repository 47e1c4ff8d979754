// A text handed on piece by piece as it is made, for a text too large to be
// held whole (a snapshot script, a file of a measured project): the writer
// calls the sink with each piece in order and says whether it could make
// the whole text. Everything that writes, counts or copies such a text takes
// this one writer.
#pragma once

#include <functional>
#include <string_view>

#include "base/error.h"

namespace tv {

// Takes a text piece by piece, in order.
using PieceSink = std::function<void(std::string_view)>;
// Hands the whole text to the sink, the same each time it is called; an
// error when it cannot (and then the text is not whole).
using PieceWriter = std::function<Error(const PieceSink& sink)>;

}  // namespace tv
