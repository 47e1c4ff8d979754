// The checkout command: turns an online page and its cards into an editable
// project with read-only base snapshots.
#include <memory>
#include <utility>

#include "checkout/checkout.h"
#include "commands/commands.h"
#include "commands/common/client.h"
#include "measure/snapshot_road.h"
#include "commands/common/streams.h"
#include "package/inherited_validation.h"

namespace tv::commands {

// Wires the checkout command: it declares the flags, and its action turns them into
// CheckoutOptions, pairs them with the real dependencies and returns the result of
// checkout::runCheckout. The work on the page and its files happens behind that call. The client,
// the self-check and the snapshot writer go in through CheckoutDeps, so the run function does not
// construct them itself.
CommandPtr CheckoutCmd() {
  auto cmd = std::make_unique<cli::Command>("checkout <pageId>", "读取线上 Page/Card JSON 并生成可继续编辑的 tarnvue 工程");
  cmd->longHelp =
      "读取 /api/page/{pageId} 和页面内各 /api/card/{cdId}?showData=false 的原始 JSON。\n"
      "\n"
      "生成的 card_*.js 使用 attachCard(cardId, jsonPath)，page.js 使用 createPage().setBasePath(...).placeCard(\"cdId\", ...)\n"
      "并尽量反编译根布局组件；无法安全表达的嵌套布局组件会直接失败。\n"
      "checkout 只读 BI，不发布任何修改。\n"
      "\n"
      "--refresh-base 只刷新既有 checkout 工程的只读基底（.tarnvue/raw、.tarnvue/base、\n"
      "当前线上主题快照、templates/*.xlsx、manifest、schema.js），不重新生成 card_*.js / page.js，\n"
      "用于多轮发布后把本地基底快照对齐线上当前状态。刷新后必须从 card JS 中删除\n"
      "已发布过的 editSheet/addSheet 操作（它们已包含在新基底里，保留会重复应用）。";
  cmd->args = cli::ExactArgs(1);
  cmd->stringFlag("dir", "d", "", "输出工程目录 (默认: <pageId>)");
  cmd->boolFlag("overwrite", "", false, "允许覆盖输出目录中的既有 checkout 文件");
  cmd->boolFlag("refresh-base", "", false,
                "只刷新既有 checkout 工程的基底快照（raw/base/templates/schema），不重新生成 card_*.js / page.js");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    checkout::CheckoutOptions opts;
    // An action called directly bypasses ExactArgs, so an empty list gives an empty pageId instead
    // of a read past the end.
    opts.pageId = args.empty() ? std::string() : args[0];
    opts.dir = c.getString("dir");
    opts.overwrite = c.getBool("overwrite");
    opts.refreshBase = c.getBool("refresh-base");
    Streams io = streamsOf(c);
    checkout::CheckoutDeps deps{
        []() -> Result<checkout::CheckoutServer> {
          // The client is made when this factory is called, not while the options are read; its
          // error is passed on without added context.
          Result<clifetch::Client> client = getAPIClient();
          if (!client) return client.error();
          auto shared = std::make_shared<const clifetch::Client>(std::move(*client));
          // Both members share ownership of one client, which lives until the last of them is
          // released.
          return checkout::CheckoutServer{shared, shared};
        },
        package::runCheckoutSelfCheck, io.out, io.err, measure::measuredSnapshotWriter(child::runningProgram())};
    return checkout::runCheckout(opts, deps);
  };
  return cmd;
}

}  // namespace tv::commands
