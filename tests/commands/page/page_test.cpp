// Tests of the page and card command runs: the flag rules that end a run
// before any client is made, and a client that cannot be made.
#include "commands/page/page.h"

#include <gtest/gtest.h>

#include <sstream>

#include "commands/card/card.h"
#include "commands/dir/dir.h"

namespace tv::commands {
namespace {

// Runs page, card and dir commands with a client factory that counts its calls and returns an
// error, so no request can go out. The count tells two kinds of failure apart: a run ended by its
// flag rules leaves it at 0, while a run that gets as far as the client raises it and returns the
// factory's text behind "auth: ". The function from make() holds a pointer to its Factory, so the
// Factory must outlive the deps built from it.
struct Factory {
  int made = 0;
  ClientFactory<clifetch::Doer> make() {
    return [this]() -> Result<std::shared_ptr<const clifetch::Doer>> {
      ++made;
      return Error::New("找不到 tarnctl");
    };
  }
};

TEST(PageCommandRuns, FlagRulesComeBeforeTheClient) {
  std::ostringstream out, err;
  Factory f;
  RequestDeps deps{f.make(), Streams{out, err}};
  using O = std::optional<std::string>;
  EXPECT_EQ(RunPageSaveAs(PageSaveAsOptions{"p", std::nullopt, std::nullopt, "", false}, deps).message(),
            "必须且只能指定 --name 或 --suffix 之一");
  // An option given as an empty string still counts as given, so two empty ones break the rule
  // just as none does.
  EXPECT_EQ(RunPageSaveAs(PageSaveAsOptions{"p", O(""), O(""), "", false}, deps).message(),
            "必须且只能指定 --name 或 --suffix 之一");
  EXPECT_EQ(RunPageSetDescription(PageSetDescriptionOptions{"p", std::nullopt, std::nullopt, true, false}, deps).message(),
            "必须指定 --description 或 --file；如需清空描述，请显式传 --description \"\"");
  RequestDeps cardDeps{f.make(), Streams{out, err}};
  EXPECT_EQ(RunCardSetDescription(CardSetDescriptionOptions{"c", O("x"), O("y"), false}, cardDeps).message(),
            "--description 和 --file 只能指定一个");
  EXPECT_EQ(f.made, 0);
  EXPECT_EQ(out.str() + err.str(), "");
}

TEST(PageCommandRuns, ClientFailureIsAnAuthError) {
  std::ostringstream out, err;
  Factory f;
  RequestDeps deps{f.make(), Streams{out, err}};
  EXPECT_EQ(RunPageDelete(PageDeleteOptions{"p", true, false}, deps).message(), "auth: 找不到 tarnctl");
  EXPECT_EQ(RunPageSaveAs(PageSaveAsOptions{"p", std::string("副本"), std::nullopt, "", false}, deps).message(),
            "auth: 找不到 tarnctl");
  RequestDeps dirDeps{f.make(), Streams{out, err}};
  EXPECT_EQ(RunDirCreate(DirCreateOptions{"x", "d"}, dirDeps).message(), "auth: 找不到 tarnctl");
  // One Factory serves the three runs, and each asks for its client once.
  EXPECT_EQ(f.made, 3);
}

}  // namespace
}  // namespace tv::commands
