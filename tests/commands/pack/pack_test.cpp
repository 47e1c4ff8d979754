// The default package file of pack and the project directory rule of the
// build commands.
#include "commands/pack/pack.h"

#include <gtest/gtest.h>

#include "commands/common/project_dir.h"
#include "runtime/project_fixture.h"

namespace tv::commands {
namespace {

TEST(DefaultPackagePathTest, NamedAfterTheProject) {
  runtime::testing::TempProject p;
  p.mkdir("shop/sub");
  runtime::testing::ScopedCwd cwd(p.path("shop"));
  EXPECT_EQ(defaultPackagePath("."), "shop_package.zip");
  EXPECT_EQ(defaultPackagePath("./sub/"), "sub_package.zip");
  EXPECT_EQ(defaultPackagePath("sub/.."), "shop_package.zip");
  EXPECT_EQ(defaultPackagePath("/"), "tarnvue_package.zip");
  EXPECT_EQ(defaultPackagePath("/data/销售"), "销售_package.zip");
}

TEST(ResolveProjectDirTest, PositionalAndFlagMustAgree) {
  struct Case {
    std::vector<std::string> args;
    std::string flag;
    std::string want;  // the directory, or the error
    bool ok;
  };
  const std::vector<Case> cases = {
      {{}, "", "需要指定工程目录: 位置参数 [dir] 或 -d/--dir", false},
      {{}, "  \t", "需要指定工程目录: 位置参数 [dir] 或 -d/--dir", false},
      {{}, " proj ", "proj", true},
      {{"proj"}, "", "proj", true},
      {{" proj"}, "", " proj", true},  // the positional value is taken as it is
      {{"proj"}, " proj ", "proj", true},
      {{"a"}, "b", "位置参数 (a) 与 --dir (b) 不一致，请只指定一个", false},
      {{"proj/"}, "proj", "位置参数 (proj/) 与 --dir (proj) 不一致，请只指定一个", false},
  };
  for (const Case& c : cases) {
    auto got = resolveProjectDir(c.args, c.flag);
    ASSERT_EQ(got.ok(), c.ok) << c.flag;
    EXPECT_EQ(got.ok() ? *got : got.error().message(), c.want) << c.flag;
  }
}

}  // namespace
}  // namespace tv::commands
