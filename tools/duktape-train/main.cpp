// Build-time tool: the training run of the interpreter's profile-guided
// build (cmake/Duktape.cmake). Linked with an instrumented build of the
// engine, it does what a run of tarnvue does with the engine, so the
// counts it leaves behind steer the optimised build: the frameworks
// compiled from source and dumped, then, in fresh heaps, loaded from that
// bytecode and run, a generated project of a few hundred cards of several
// kinds (and the project folders named on the command line) compiled and
// run script by script, and the registry read back by walking it.
//
//   duktape-train <js-dir> [project-dir ...]
//
// Script errors are part of the workload and are not reported; the tool
// fails only when a framework cannot be read or compiled.
#include <duktape.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "frameworks_source.h"
#include "runtime/cesu8.h"

namespace {

constexpr int kRounds = 3;
constexpr int kCards = 400;

// Runs under duk_safe_call with the bytecode string as udata. The external buffer only points at
// the string's bytes, so the string must stay alive and unchanged until duk_load_function has
// turned the buffer into a function. The global object then goes on top as the this binding that
// duk_call_method expects. Returning 0 leaves undefined in the caller's one result slot.
duk_ret_t loadAndRun(duk_context* ctx, void* udata) {
  auto* code = static_cast<const std::string*>(udata);
  duk_push_external_buffer(ctx);
  duk_config_buffer(ctx, -1, const_cast<char*>(code->data()), code->size());
  duk_load_function(ctx);
  duk_push_global_object(ctx);
  duk_call_method(ctx, 0);
  return 0;
}

duk_ret_t evalScript(duk_context* ctx, void*) {
  // [ source filename ]
  duk_compile(ctx, 0);
  // Compiling has consumed source and filename and left the function. It runs as program code, so
  // top-level declarations become globals that later scripts in the same heap can use.
  duk_push_global_object(ctx);
  duk_call_method(ctx, 0);
  return 0;
}

// Reads a value back the way the export does: lists by index, objects by
// their own keys.
void walk(duk_context* ctx, duk_idx_t idx, int depth, size_t& seen) {
  // idx must be an absolute index, since the pushes below would shift what a negative one means;
  // callers pass duk_get_top_index for that. The value stack is left as it was found.
  ++seen;
  // The depth limit is what ends a walk through a cyclic structure: a value at depth 41 is still
  // counted but not entered. Functions are treated as leaves although the engine also classes them
  // as objects.
  if (depth > 40 || !duk_is_object(ctx, idx) || duk_is_function(ctx, idx)) {
    if (duk_is_string(ctx, idx)) {
      duk_size_t len = 0;
      (void)duk_get_lstring(ctx, idx, &len);
    } else if (duk_is_number(ctx, idx)) {
      (void)duk_get_number(ctx, idx);
    }
    return;
  }
  duk_check_stack(ctx, 8);
  if (duk_is_array(ctx, idx)) {
    duk_size_t n = duk_get_length(ctx, idx);
    for (duk_size_t i = 0; i < n; ++i) {
      duk_get_prop_index(ctx, idx, static_cast<duk_uarridx_t>(i));
      walk(ctx, duk_get_top_index(ctx), depth + 1, seen);
      duk_pop(ctx);
    }
    return;
  }
  (void)duk_get_prototype(ctx, idx);
  duk_pop(ctx);
  duk_enum(ctx, idx, DUK_ENUM_OWN_PROPERTIES_ONLY);
  duk_idx_t en = duk_get_top_index(ctx);
  while (duk_next(ctx, en, 0)) {
    duk_size_t len = 0;
    (void)duk_get_lstring(ctx, -1, &len);
    // duk_next was asked for the key alone; duk_get_prop replaces that key with its value, so a
    // single pop clears the iteration.
    duk_get_prop(ctx, idx);
    walk(ctx, duk_get_top_index(ctx), depth + 1, seen);
    duk_pop(ctx);
  }
  duk_pop(ctx);
}

// Lives in runProject's frame and is filled through a pointer, so what was gathered before an
// error in readBack survives both the error and the heap.
struct ReadBack {
  size_t seen = 0;
  size_t errors = 0;
  std::vector<std::string> firstErrors;
};

duk_ret_t readBack(duk_context* ctx, void* udata) {
  auto* out = static_cast<ReadBack*>(udata);
  duk_get_global_string(ctx, "getErrors");
  // A getter that was not defined reads as undefined and is skipped. Otherwise the call replaces
  // the function with its list, so the one pop below serves both paths.
  if (duk_is_function(ctx, -1)) {
    duk_call(ctx, 0);
    out->errors = duk_get_length(ctx, -1);
    for (duk_size_t i = 0; i < out->errors && i < 3; ++i) {
      duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(i));
      out->firstErrors.push_back(duk_safe_to_string(ctx, -1));
      duk_pop(ctx);
    }
  }
  duk_pop(ctx);
  size_t* seen = &out->seen;
  for (const char* getter : {"getErrors", "getWarnings", "getResults", "getSchemas", "getGlobalParameters"}) {
    duk_get_global_string(ctx, getter);
    if (!duk_is_function(ctx, -1)) {
      duk_pop(ctx);
      continue;
    }
    duk_call(ctx, 0);
    walk(ctx, duk_get_top_index(ctx), 0, *seen);
    // Encoding replaces the value in place. A value JSON cannot express, such as a cyclic one,
    // throws here and ends the read-back, leaving the later getters uncalled.
    duk_json_encode(ctx, -1);
    duk_pop(ctx);
  }
  return 0;
}

struct Script {
  std::string name;
  std::string text;
  std::string dir;
};

// One prefix character and 23 zero-padded digits make 24 characters: 't' and 7 give t, 22 zeros
// and 7. Cards use 't' and selectors 's', so equal numbers do not collide.
std::string cardID(char prefix, int i) {
  char id[32];
  std::snprintf(id, sizeof id, "%c%023d", prefix, i);
  return id;
}

// A project of several card kinds over one dataset, a selector every few
// cards and a page placing them all.
std::vector<Script> generatedProject() {
  std::vector<Script> out;
  out.push_back({"schema.js",
                 "defineDataset('ds_train', [\n"
                 "  {fdId: 'f_region', name: '地区', fdType: 'STRING'},\n"
                 "  {fdId: 'f_city', name: '城市', fdType: 'STRING'},\n"
                 "  {fdId: 'f_date', name: '日期', fdType: 'DATE'},\n"
                 "  {fdId: 'f_sales', name: '销售额', fdType: 'DOUBLE'},\n"
                 "  {fdId: 'f_profit', name: '利润', fdType: 'DOUBLE'}\n"
                 "], {displayType: 'MYSQL'});\n",
                 "."});
  const char* kinds[] = {
      "createCard(ChartType.GROUPED_COLUMN, '销售 $N').setId('$ID').bindDataset('ds_train').setDescription('card $N')\n"
      "  .addRow(f('地区')).addMetric(f('销售额', {aggrType: AggrType.SUM}))\n"
      "  .addMetric(f('利润', {aggrType: AggrType.SUM})).build()",
      "createCard(ChartType.BASIC_BAR, '区域 $N').setId('$ID').bindDataset('ds_train')\n"
      "  .addRow(f('地区', {sortType: SortOrder.DESC}))\n"
      "  .addMetric(f('销售额', {numberFormat: NumberFormat.currency('¥', 0)}))\n"
      "  .addFilter(f('日期', {granularity: Granularity.YEAR}), FilterType.IN, ['2026']).setShowTitle(true).build()",
      "createCard(ChartType.PIE, '占比 $N').setId('$ID').bindDataset('ds_train')\n"
      "  .addRow(f('城市')).addMetric(f('利润', {aggrType: AggrType.SUM})).build()",
      "createCard(ChartType.BASIC_LINE, '趋势 $N').setId('$ID').bindDataset('ds_train')\n"
      "  .addRow(f('日期', {granularity: Granularity.MONTH})).addMetric(f('销售额')).build()",
      "createCard(ChartType.KPI_CARD, '指标 $N').setId('$ID').bindDataset('ds_train').addMetric(f('销售额')).build()",
      "createCard(ChartType.PIVOT_TABLE, '透视 $N').setId('$ID').bindDataset('ds_train')\n"
      "  .addRow(f('地区')).addColumn(f('城市')).addMetric(f('销售额')).addMetric(f('利润')).build()",
  };
  const int nKinds = static_cast<int>(std::size(kinds));
  for (int i = 0; i < kCards; ++i) {
    // The kinds take turns: with six of them, cards 0, 6 and 12 are grouped columns, and 400 cards
    // give the first four kinds 67 each and the last two 66.
    std::string text = kinds[i % nKinds];
    for (auto [from, to] : {std::pair<std::string, std::string>{"$ID", cardID('t', i)}, {"$N", std::to_string(i)}}) {
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
      }
    }
    char name[32];
    std::snprintf(name, sizeof name, "card_%03d.js", i);
    out.push_back({name, "registerCard(" + text + ");\n", "."});
    // Holds for 24, 49 and so on up to 399, which makes 16 selectors; the first of them passes 23
    // to linkTo.
    if (i % 25 == 24) {
      out.push_back({"selector_" + std::to_string(i) + ".js",
                     "registerSelector(createSelector('地区 " + std::to_string(i) + "').setId('" + cardID('s', i) +
                         "').bindDataset('ds_train').bindField(f('地区')).linkTo(" + std::to_string(i - 1) +
                         ").build());\n",
                     "."});
    }
  }
  // Comes last because it refers to cards by position. The bound i + 1 < 400 gives 200 pairs, from
  // 0 and 1 to 398 and 399; an odd count would leave the last card unplaced.
  out.push_back({"page.js",
                 "var page = createPage('总览').setId('p00000000000000000000000');\n"
                 "for (var i = 0; i + 1 < " +
                     std::to_string(kCards) +
                     "; i += 2) page.addHalfWidthCards(i, i + 1);\n"
                     "registerPage(page.build());\n",
                 "."});
  return out;
}

// A project folder's scripts: schema.js first, page.js last, the others by
// name between them.
std::vector<Script> folderProject(const std::string& dir) {
  std::vector<Script> out;
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.is_regular_file(ec) && e.path().extension() == ".js") names.push_back(e.path().filename().string());
  }
  auto rank = [](const std::string& name) { return name == "schema.js" ? 0 : name == "page.js" ? 2 : 1; };
  // Within a rank the order is bytewise, so a sorted folder may read schema.js, card_10.js,
  // card_2.js, page.js.
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return a < b;
  });
  for (const std::string& name : names) {
    std::string text;
    if (tv::tools::readFile(dir + "/" + name, text)) out.push_back({name, text, dir});
  }
  return out;
}

// Gives each project a new heap, so no globals carry over from another run. The frameworks load
// first, in the order of the vector, because the scripts call what they define. If no heap can be
// created the result is all zeros.
ReadBack runProject(const std::vector<std::string>& frameworks, const std::vector<Script>& scripts) {
  ReadBack out;
  duk_context* ctx = duk_create_heap_default();
  if (ctx == nullptr) return out;
  for (const std::string& code : frameworks) {
    // The one result slot holds undefined or the error value, so the pop below is needed either
    // way.
    if (duk_safe_call(ctx, loadAndRun, const_cast<std::string*>(&code), 0, 1) != DUK_EXEC_SUCCESS) {
      std::cerr << "duktape-train: framework: " << duk_safe_to_string(ctx, -1) << "\n";
    }
    duk_pop(ctx);
  }
  for (const Script& s : scripts) {
    duk_push_string(ctx, s.dir.c_str());
    duk_put_global_string(ctx, "__scriptDir__");
    std::string text = tv::runtime::toCESU8(s.text);
    duk_push_lstring(ctx, text.data(), text.size());
    duk_push_string(ctx, s.name.c_str());
    (void)duk_safe_call(ctx, evalScript, nullptr, 2, 1);
    // A thrown error is dropped with this pop, and the next script still runs in the same heap
    // with whatever the failed one had set.
    duk_pop(ctx);
  }
  (void)duk_safe_call(ctx, readBack, &out, 0, 1);
  duk_pop(ctx);
  duk_destroy_heap(ctx);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: duktape-train <js-dir> [project-dir ...]\n";
    return 2;
  }
  std::vector<std::string> frameworks;
  for (const tv::tools::Framework& fw : tv::tools::kFrameworks) {
    std::string source, bytecode;
    if (!tv::tools::joinFramework(argv[1], fw, source, "duktape-train") ||
        !tv::tools::compileFramework(source, bytecode, fw, "duktape-train")) {
      return 1;
    }
    frameworks.push_back(std::move(bytecode));
  }
  std::vector<std::vector<Script>> projects = {generatedProject()};
  for (int i = 2; i < argc; ++i) projects.push_back(folderProject(argv[i]));
  size_t seen = 0, errors = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (const auto& project : projects) {
      ReadBack r = runProject(frameworks, project);
      seen += r.seen;
      errors += r.errors;
      // Later rounds run the same scripts, so messages are printed from the first round alone.
      if (round == 0) {
        for (const std::string& e : r.firstErrors) std::printf("duktape-train: script error: %s\n", e.c_str());
      }
    }
  }
  std::printf("duktape-train: %d rounds of %zu projects, %zu values read back, %zu script errors\n", kRounds,
              projects.size(), seen, errors);
  return 0;
}
