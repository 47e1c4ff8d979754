// Writing template expressions for the template-cell operations and reading
// props back.
#include <gtest/gtest.h>

#include "base/json/json.h"
#include "report/expressions.h"

namespace tv::report {
namespace {

// Checks the texts written into template cells from an operation's options, and how such texts are
// read back. Two helpers build operations from JSON text, and the table tests compare the complete
// expression or error message, so a change in prop order or spacing fails a row. Later tests run
// the other way: parseTemplateProps takes the text between the braces, and problems turns the
// findings of templateTextProblems into marked strings. One test feeds written expressions to
// those checks, so writer and checker have to change together.
Operation op(const std::string& name, const std::string& options = "{}") {
  Operation o;
  o.Op = name;
  auto v = json::parse(options);
  // This is a non-fatal EXPECT because gtest's ASSERT macros return without a value and cannot
  // stand in a function that returns an Operation. The if below keeps a failed parse from being
  // dereferenced.
  EXPECT_TRUE(v.ok()) << options;
  if (v.ok()) o.Options = v->asObject();
  return o;
}

// The names go in untrimmed, which lets a row pass " sales " and show that bindingExpression does
// the trimming.
Operation binding(const std::string& name, const std::string& view, const std::string& field,
                  const std::string& options = "{}") {
  Operation o = op(name, options);
  o.Field = report::Field{view, field, ""};
  return o;
}

// Props come out in the order S, E, G, FM, C, CP, F. S is written even when no sort is given,
// while vertical, merge and insert add no prop, so the fourth row ends as
// {{sales.region(S=None)}}. The expansion diagonal, which has no short form, passes through
// unchanged.
TEST(ExpressionsTest, Bindings) {
  struct Case {
    Operation op;
    const char* want;
  };
  // In the fifth row countPerPage "010" becomes CP=10 and the filter " x>1 " loses its blanks. A
  // subtotal without an aggregate gets SUM. A grand total writes E=N and C=None over the
  // horizontal expansion and the B3 it was given. The filterBy items become view.name*CELL joined
  // by ";", so b3 and C2 give F=sales.region*B3;sales.year*C2.
  for (const Case& c : {
           Case{binding("bindDimension", "sales", "region"), "{{sales.region(S=None)}}"},
           Case{binding("bindDimension", " sales ", " region "), "{{sales.region(S=None)}}"},
           Case{binding("bindDimension", "sales", "region",
                        R"({"sort":"desc","expansion":"horizontal","group":"repeat","context":"b3"})"),
                "{{sales.region(S=Desc,E=H,G=Repeat,C=B3)}}"},
           Case{binding("bindDimension", "sales", "region",
                        R"({"sort":"none","expansion":"vertical","group":"merge","fillMode":"insert"})"),
                "{{sales.region(S=None)}}"},
           Case{binding("bindDimension", "s", "f",
                        R"({"sort":"asc","expansion":"none","group":"list","fillMode":"overwriteWithFormat",)"
                        R"("context":"none","countPerPage":"010","filter":" x>1 "})"),
                "{{s.f(S=Asc,E=N,G=List,FM=OF,C=None,CP=10,F=x>1)}}"},
           Case{binding("bindDimension", "s", "f", R"({"expansion":"diagonal","fillMode":"overwrite"})"),
                "{{s.f(S=None,E=diagonal,FM=O)}}"},
           Case{binding("bindMetric", "sales", "amount", R"({"aggregate":"avg"})"),
                "{{=AVERAGE(sales.amount)(S=None)}}"},
           Case{binding("bindSubtotal", "sales", "amount", R"({"context":"a5"})"),
                "{{=SUM(sales.amount)(S=None,C=A5)}}"},
           Case{binding("bindGrandTotal", "sales", "amount",
                        R"({"aggregate":"max","context":"B3","expansion":"horizontal"})"),
                "{{=MAX(sales.amount)(S=None,E=N,C=None)}}"},
           Case{binding("bindImage", "goods", "photo"), "&=IMAGE(G_TEXT({{goods.photo(S=None)}}))"},
           Case{binding("bindDimension", "sales", "region", R"({"countPerPage":"*"})"),
                "{{sales.region(S=None,CP=*)}}"},
           Case{binding("bindDimension", "sales", "region",
                        R"({"filterBy":[{"field":{"view":"sales","name":"region"},"cell":"b3"},)"
                        R"({"field":{"view":"sales","name":"year"},"cell":"C2"}]})"),
                "{{sales.region(S=None,F=sales.region*B3;sales.year*C2)}}"},
       }) {
    auto got = bindingExpression(c.op);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

// A grand total is written with C=None even when a context is given. Serialising the options after
// the call shows that this override does not leak back into the operation, which would lose B3 for
// a later use.
TEST(ExpressionsTest, GrandTotalLeavesTheOperationsOptionsAlone) {
  Operation o = binding("bindGrandTotal", "s", "f", R"({"context":"B3"})");
  ASSERT_TRUE(bindingExpression(o).ok());
  EXPECT_EQ(json::writeCompact(json::Value(o.Options)), R"({"context":"B3"})");
}

TEST(ExpressionsTest, BindingErrors) {
  struct Case {
    Operation op;
    const char* want;
  };
  // The filterBy rows go from the outside in: the value's type, an empty array, an item that is no
  // object, a missing field, a null view and last a bad cell. The index counts from zero, so "3B"
  // in the second item is reported as filterBy[1].
  for (const Case& c : {
           Case{op("bindDimension"), "missing field"},
           Case{binding("bindMetric", "s", "f", R"({"aggregate":"median"})"),
                R"(unsupported aggregate "MEDIAN"; supported aggregates: SUM, COUNT, AVERAGE, MAX, MIN, PRODUCT, )"
                R"(STDDEV, STDDEVP, VAR, VARP)"},
           Case{binding("bindDimension", "s", "f", R"({"countPerPage":0})"),
                "countPerPage must be * or a positive integer"},
           Case{binding("bindDimension", "s", "f", R"({"countPerPage":"ten"})"),
                "countPerPage must be * or a positive integer"},
           Case{binding("bindDimension", "s", "f", R"({"context":"B3*C2*D1"})"),
                R"(context "B3*C2*D1" has 3 parents; at most one left parent and one upper parent are supported)"},
           Case{binding("bindDimension", "s", "f", R"({"filterBy":{}})"), "filterBy must be an array"},
           Case{binding("bindDimension", "s", "f", R"({"filterBy":[]})"), "filterBy must contain at least one item"},
           Case{binding("bindDimension", "s", "f", R"({"filterBy":[1]})"), "filterBy[0] must be an object"},
           Case{binding("bindDimension", "s", "f", R"({"filterBy":[{"cell":"B3"}]})"), "filterBy[0] requires field"},
           Case{binding("bindDimension", "s", "f", R"({"filterBy":[{"field":{"view":null,"name":"r"},"cell":"B3"}]})"),
                "filterBy[0] requires reportField(view, field)"},
           Case{binding("bindDimension", "s", "f",
                        R"({"filterBy":[{"field":{"view":"v","name":"r"},"cell":"B3"},{"field":{"view":"v","name":"r"},"cell":"3B"}]})"),
                R"(filterBy[1]: invalid A1 cell reference "3B")"},
       }) {
    auto got = bindingExpression(c.op);
    // If this fails the call succeeded and there is no error to print, so the expected message
    // tells which row it was.
    ASSERT_FALSE(got.ok()) << c.want;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

// A context label keeps its text as given, blanks included, and puts the props after it. Unlike a
// binding it carries no S prop, and a missing Value leaves the bare expression.
TEST(ExpressionsTest, ContextText) {
  Operation o = op("setContextText", R"({"context":"a5"})");
  o.Value = json::Value(" Subtotal ");
  EXPECT_EQ(*contextTextExpression(o), " Subtotal {{(C=A5)}}");
  o.Value.reset();
  EXPECT_EQ(*contextTextExpression(o), "{{(C=A5)}}");
  o.Value = json::Value(int64_t(12));
  EXPECT_EQ(*contextTextExpression(o), "12{{(C=A5)}}");
  // None in mixed case, a missing context and a blank one count as no parent. These operations
  // have no Value either, but a label without one was accepted above, so the refusal rests on the
  // context.
  for (const char* options : {R"({"context":"None"})", R"({"context":"nOnE"})", R"({})", R"({"context":" "})"}) {
    Operation bad = op("setContextText", options);
    EXPECT_EQ(contextTextExpression(bad).error().message(), "context text requires a template parent cell") << options;
  }
}

// The formula is trimmed and keeps its own "=", in front of which the expression puts another: "
// =B3/C3 " gives {{==B3/C3(...)}}. The doubled sign sets it apart from an aggregate such as
// {{=SUM(sales.amount)}}.
TEST(ExpressionsTest, DynamicFormulas) {
  Operation o = op("setDynamicFormula", R"({"context":"b3*c2"})");
  o.Formula = " =B3/C3 ";
  EXPECT_EQ(*dynamicFormulaExpression(o), "{{==B3/C3(S=None,C=B3*C2)}}");
  o.Options = json::Object();
  EXPECT_EQ(*dynamicFormulaExpression(o), "{{==B3/C3(S=None)}}");
  // sales.amount has the shape view.field, which a dynamic formula may not hold; it works on
  // cells.
  o.Formula = "=sales.amount";
  EXPECT_EQ(dynamicFormulaExpression(o).error().message(),
            "dynamic formula cannot reference data fields; use cell references such as B3/C3");
  // The writer checks the formula as given: a second "=" is not taken away.
  o.Cell = "C2";
  o.Formula = "==B3";
  EXPECT_EQ(dynamicFormulaExpression(o).error().message(),
            R"(dynamic formula "==B3" in cell C2 begins with more than one "="; write it with a single leading "=")");
  // Nothing is left once the leading "=" and the blanks are taken off, so this counts as empty.
  o.Formula = "=  ";
  EXPECT_EQ(dynamicFormulaExpression(o).error().message(), "dynamic formula is empty");
}

// The parts around "*" are trimmed one by one, cell names are upper-cased and none in mixed case
// becomes None. A blank text gives an empty string, not an error.
TEST(ExpressionsTest, NormalizeContext) {
  EXPECT_EQ(normalizeContextExpression(" b3 * nOnE "), "B3*None");
  EXPECT_EQ(normalizeContextExpression("  "), "");
  EXPECT_EQ(normalizeContextExpression("c2"), "C2");
}

// Props come from the parenthesised group that closes the text, so the inner groups of an
// aggregate or a formula are passed over. Keys are trimmed and upper-cased while values keep their
// letter case: "c =b3" gives C with b3. An item splits at its first "=", so X=a=b yields a=b, and
// the later of two S items wins.
TEST(ExpressionsTest, ParseProps) {
  auto props = [](const char* text) { return parseTemplateProps(text); };
  EXPECT_EQ(*props("=SUM(sales.amount)(S=None,C=B3)"), (TemplateProps{{"S", "None"}, {"C", "B3"}}));
  EXPECT_FALSE(props("=SUM(sales.amount)").has_value());
  EXPECT_EQ(*props("sales.region(s=asc, g=Repeat)"), (TemplateProps{{"S", "asc"}, {"G", "Repeat"}}));
  EXPECT_EQ(*props("x(F=a.b*B3;a.c*C3)"), (TemplateProps{{"F", "a.b*B3;a.c*C3"}}));
  // The empty item, the item with no key and ABCD=1 are dropped without spoiling the props around
  // them.
  EXPECT_EQ(*props("v.f(S=None,,=X,ABCD=1,c =b3)"), (TemplateProps{{"S", "None"}, {"C", "b3"}}));
  EXPECT_EQ(*props("v.f(S=A,S=B,X=a=b)"), (TemplateProps{{"S", "B"}, {"X", "a=b"}}));
  EXPECT_EQ(*props("Label(C=A1)"), (TemplateProps{{"C", "A1"}}));
  EXPECT_EQ(*props("==IF((B3>0),1,2)(S=None)"), (TemplateProps{{"S", "None"}}));
  EXPECT_FALSE(props("").has_value());
  // A group left open, a closing parenthesis without an opening one and a group with nothing in it
  // give no value, not an empty set of props.
  EXPECT_FALSE(props("v.f(S=None").has_value());
  EXPECT_FALSE(props("v.f S=None)").has_value());
  EXPECT_FALSE(props("()").has_value());
}

// What the checks say of a text: "✗ " before an error, "⚠ " before a
// warning.
std::vector<std::string> problems(std::string_view text) {
  std::vector<std::string> out;
  for (const ExpressionProblem& p : templateTextProblems(text)) out.push_back((p.Fatal ? "✗ " : "⚠ ") + p.What);
  return out;
}

TEST(ExpressionsTest, WrittenExpressionsPassTheChecks) {
  std::vector<std::string> written;
  // The fields include Chinese names, a blank and a dot, and one filter is a,b=(1), whose comma
  // and equals sign must not be taken for further props. The raw strings need the delimiter x
  // because that filter holds )" and would end a plain literal early.
  for (const Operation& o : {
           binding("bindDimension", "销售", "区域"),
           binding("bindDimension", "sales", "Order Date",
                   R"x({"sort":"desc","expansion":"horizontal","group":"list","fillMode":"overwriteWithFormat",)x"
                   R"x("context":"b3*c2","countPerPage":25})x"),
           binding("bindDimension", "sales", "region", R"x({"context":"none","countPerPage":"*","filter":"a,b=(1)"})x"),
           binding("bindImage", "goods", "photo.url", R"x({"group":"normal","expansion":"none","fillMode":"overwrite"})x"),
           binding("bindMetric", "sales", "amount", R"x({"aggregate":"avg","context":"A3"})x"),
           binding("bindSubtotal", "sales", "amount", R"x({"aggregate":"stddevp","context":"B4"})x"),
           binding("bindGrandTotal", "sales", "amount", R"x({"aggregate":"max"})x"),
           binding("bindDimension", "sales", "region",
                   R"x({"filterBy":[{"field":{"view":"sales","name":"region"},"cell":"b3"}]})x"),
       }) {
    written.push_back(*bindingExpression(o));
  }
  Operation label = op("setContextText", R"x({"context":"a5*B2"})x");
  // These parentheses stand outside the braces, so they are part of the label and must not be read
  // as props.
  label.Value = json::Value("小计 (月)");
  written.push_back(*contextTextExpression(label));
  Operation formula = op("setDynamicFormula", R"x({"context":"b3"})x");
  // The second formula holds "(x" in a string literal. Counting that parenthesis would make the
  // checks report a pair that does not close. The last two formulas have no leading "=" and are
  // still written.
  for (const char* f : {"=B3/C3", "IF(B3>0,\"(x\",SUM(A1:A3))", "ROUND(B3*1.1,2)"}) {
    formula.Formula = f;
    written.push_back(*dynamicFormulaExpression(formula));
  }
  written.push_back("{{sales.region}}");  // no props at all
  written.push_back("{{=SUM(sales.amount)}}");
  written.push_back("{{sales.a(S=None)}} / {{sales.b(S=None)}}");
  for (const std::string& text : written) EXPECT_EQ(problems(text), std::vector<std::string>{}) << text;
}

// Severity follows what is lost. C=B0 is an error because there is no row 0 and the parent cannot
// be found, while S=Ascending is a warning because the field can still be read.
TEST(ExpressionsTest, TextsTheEngineCannotReadWhole) {
  struct Case {
    const char* text;
    // One text can bring several problems, compared in order. The row with E=V yields seven, from
    // E=V to the empty item after the last comma. It flags CP=010, a form the writer avoids by
    // turning "010" into CP=10.
    std::vector<std::string> want;
  };
  const Case cases[] = {
      // The engine shows these as they stand.
      {"{{sales.区域(S=Asc)}",
       {R"x(⚠ the text "{{sales.区域(S=Asc)}" holds "{{" with no "}}" after it, so the engine shows it as it stands)x"}},
      {"{sales.x(S=None)}} 合计",
       {R"x(⚠ the text "{sales.x(S=None)}} 合计" holds "}}" with no "{{" before it, so the engine shows it as it stands)x"}},
      {"}} {{",
       {R"x(⚠ the text "}} {{" holds "{{" and "}}" that pair with nothing, so the engine shows it as it stands)x"}},
      {"{{sales.a(S=None)}} {{", {R"x(⚠ the text "{{sales.a(S=None)}} {{" holds "{{" with no "}}" after it, so the )x"
                                  "engine shows it as it stands"}},
      // A reference or parent is lost.
      {"{{sales.区域(S=None}}",
       {R"x(✗ expression "{{sales.区域(S=None}}" has parentheses that do not pair; the engine cannot read its field )x"
        "and props"}},
      {"{{SUM(sales.x)(S=None)}}",
       {R"x(✗ expression "{{SUM(sales.x)(S=None)}}" reads "SUM(sales.x)" as its field, which is not view.field; an )x"
        R"x(aggregate begins with "=": {{=SUM(sales.x)(...)}})x"}},
      {"{{sales(S=None)}}", {R"x(✗ expression "{{sales(S=None)}}" reads "sales" as its field, which is not view.field)x"}},
      {"{{=MEDIAN(v.f)}}",
       {R"x(⚠ expression "{{=MEDIAN(v.f)}}" names an aggregate the compiler never writes: unsupported aggregate )x"
        R"x("MEDIAN"; supported aggregates: SUM, COUNT, AVERAGE, MAX, MIN, PRODUCT, STDDEV, STDDEVP, VAR, VARP)x"}},
      {"{{=SUM(amount)}}", {R"x(✗ expression "{{=SUM(amount)}}" aggregates "amount", which is not view.field)x"}},
      {"{{=sales.x}}", {R"x(✗ expression "{{=sales.x}}" is not an aggregate of a field such as {{=SUM(view.field)}})x"}},
      {"{{=SUM(v.f) x}}", {R"x(✗ expression "{{=SUM(v.f) x}}" has "x" after its aggregate, where only its props can )x"
                           "stand"}},
      {"{{sales.a(S=None) {{sales.b(S=None)}}",
       {R"x(✗ expression "{{sales.a(S=None) {{sales.b(S=None)}}" opens "{{" again before its "}}"; the engine )x"
        "cannot read the reference in it"}},
      {"{{sales.a(S=None,C=B0)}}",
       {R"x(✗ expression "{{sales.a(S=None,C=B0)}}" has the prop C=B0, whose parent the engine cannot find: )x"
        R"x(invalid context "B0": invalid A1 cell reference "B0")x"}},
      {"{{sales.a(C=Other!a2)}}",
       {R"x(✗ expression "{{sales.a(C=Other!a2)}}" has the prop C=Other!a2, whose parent the engine cannot find: )x"
        R"x(invalid context "Other!a2": invalid A1 cell reference "Other!a2")x"}},
      {"{{sales.a(C=)}}", {R"x(✗ expression "{{sales.a(C=)}}" has the prop C=, whose parent the engine cannot find: )x"
                           "it names no cell"}},
      {"Total{{x(C=A1)}}", {R"x(✗ expression "{{x(C=A1)}}" reads "x" as its field, which is not view.field)x"}},
      // Props outside the grammar that name no reference, and blanks.
      {"{{ sales.tariff }}",
       {R"x(⚠ expression "{{ sales.tariff }}" has blanks inside its braces; write it as "{{sales.tariff}}")x"}},
      {"{{sales.区域(S=Ascending)}}",
       {R"x(⚠ expression "{{sales.区域(S=Ascending)}}" has the prop S=Ascending; S takes None, Asc or Desc)x"}},
      {"{{v.f(S=None,E=V,G=Merge,FM=I,CP=010,X=1,Asc,)}}",
       {R"x(⚠ expression "{{v.f(S=None,E=V,G=Merge,FM=I,CP=010,X=1,Asc,)}}" has the prop E=V; E takes H or N)x",
        R"x(⚠ expression "{{v.f(S=None,E=V,G=Merge,FM=I,CP=010,X=1,Asc,)}}" has the prop G=Merge; G takes Normal, )x"
        "Repeat or List",
        R"x(⚠ expression "{{v.f(S=None,E=V,G=Merge,FM=I,CP=010,X=1,Asc,)}}" has the prop FM=I; FM takes O or OF)x",
        R"x(⚠ expression "{{v.f(S=None,E=V,G=Merge,FM=I,CP=010,X=1,Asc,)}}" has the prop CP=010; CP takes * or a )x"
        "whole number above 0",
        R"x(⚠ expression "{{v.f(S=None,E=V,G=Merge,FM=I,CP=010,X=1,Asc,)}}" has the prop "X=1" with a key outside )x"
        "S, E, G, FM, C, CP and F",
        R"x(⚠ expression "{{v.f(S=None,E=V,G=Merge,FM=I,CP=010,X=1,Asc,)}}" has the prop "Asc", which is not )x"
        "KEY=VALUE",
        R"x(⚠ expression "{{v.f(S=None,E=V,G=Merge,FM=I,CP=010,X=1,Asc,)}}" has an empty prop between its commas)x"}},
      {"{{v.f(s=asc,g=repeat,F=)}}", {R"x(⚠ expression "{{v.f(s=asc,g=repeat,F=)}}" has an empty filter F=)x"}},
      {"合计{{(S=None)}}",
       {R"x(⚠ expression "{{(S=None)}}" names no parent: the props of a context label hold C=)x"}},
      {"{{==(S=None)}}", {R"x(⚠ expression "{{==(S=None)}}" holds no formula)x"}},
      {"{{}}", {R"x(⚠ expression "{{}}" is empty)x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(problems(c.text), c.want) << c.text;

  // A long expression is named by its first 80 characters.
  const std::string longField(100, 'x');
  const std::vector<std::string> got = problems("{{ v." + longField + " }}");
  ASSERT_EQ(got.size(), 1u);
  // The opening "{{ v." takes 5 of the 80 characters and leaves 75 of the x's. The suggested form
  // has no blank, so "{{v." takes 4 and leaves 76.
  EXPECT_EQ(got[0], "⚠ expression \"{{ v." + std::string(75, 'x') + "...\" has blanks inside its braces; write it as \"{{v." +
                        std::string(76, 'x') + "...\"");
}

}  // namespace
}  // namespace tv::report
