// The two script frameworks compiled into the executable. Their sources live
// under js/ (one folder per framework, files joined in the order of its
// FILES.txt); the build joins them, compiles each into interpreter bytecode
// and generates the definitions of the accessors below.
#pragma once

#include <string_view>

namespace tv::runtime {

struct EmbeddedFramework {
  std::string_view name;      // chart_properties.js or card_builder.js
  std::string_view source;    // the joined framework text, UTF-8
  std::string_view bytecode;  // the compiled program, as dumped by the interpreter
};

// Evaluated first: the chart-property factory.
const EmbeddedFramework& chartPropertiesFramework();
// Evaluated second: the card-builder framework with the registries.
const EmbeddedFramework& cardBuilderFramework();

}  // namespace tv::runtime
