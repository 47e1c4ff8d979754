// Writing template expressions for the template-cell operations and reading
// props back.
#include <gtest/gtest.h>

#include "base/json.h"
#include "report/expressions.h"

namespace tv::report {
namespace {

Operation op(const std::string& name, const std::string& options = "{}") {
  Operation o;
  o.Op = name;
  auto v = json::parse(options);
  EXPECT_TRUE(v.ok()) << options;
  if (v.ok()) o.Options = v->asObject();
  return o;
}

Operation binding(const std::string& name, const std::string& view, const std::string& field,
                  const std::string& options = "{}") {
  Operation o = op(name, options);
  o.Field = report::Field{view, field, ""};
  return o;
}

TEST(ExpressionsTest, Bindings) {
  struct Case {
    Operation op;
    const char* want;
  };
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
    ASSERT_FALSE(got.ok()) << c.want;
    EXPECT_EQ(got.error().message(), c.want);
  }
}

TEST(ExpressionsTest, ContextText) {
  Operation o = op("setContextText", R"({"context":"a5"})");
  o.Value = json::Value(" Subtotal ");
  EXPECT_EQ(*contextTextExpression(o), " Subtotal {{(C=A5)}}");
  o.Value.reset();
  EXPECT_EQ(*contextTextExpression(o), "{{(C=A5)}}");
  o.Value = json::Value(int64_t(12));
  EXPECT_EQ(*contextTextExpression(o), "12{{(C=A5)}}");
  for (const char* options : {R"({"context":"None"})", R"({"context":"nOnE"})", R"({})", R"({"context":" "})"}) {
    Operation bad = op("setContextText", options);
    EXPECT_EQ(contextTextExpression(bad).error().message(), "context text requires a template parent cell") << options;
  }
}

TEST(ExpressionsTest, DynamicFormulas) {
  Operation o = op("setDynamicFormula", R"({"context":"b3*c2"})");
  o.Formula = " =B3/C3 ";
  EXPECT_EQ(*dynamicFormulaExpression(o), "{{==B3/C3(S=None,C=B3*C2)}}");
  o.Options = json::Object();
  EXPECT_EQ(*dynamicFormulaExpression(o), "{{==B3/C3(S=None)}}");
  o.Formula = "=sales.amount";
  EXPECT_EQ(dynamicFormulaExpression(o).error().message(),
            "dynamic formula cannot reference data fields; use cell references such as B3/C3");
  // The writer checks the formula as given: a second "=" is not taken away.
  o.Cell = "C2";
  o.Formula = "==B3";
  EXPECT_EQ(dynamicFormulaExpression(o).error().message(),
            R"(dynamic formula "==B3" in cell C2 begins with more than one "="; write it with a single leading "=")");
  o.Formula = "=  ";
  EXPECT_EQ(dynamicFormulaExpression(o).error().message(), "dynamic formula is empty");
}

TEST(ExpressionsTest, NormalizeContext) {
  EXPECT_EQ(normalizeContextExpression(" b3 * nOnE "), "B3*None");
  EXPECT_EQ(normalizeContextExpression("  "), "");
  EXPECT_EQ(normalizeContextExpression("c2"), "C2");
}

TEST(ExpressionsTest, ParseProps) {
  auto props = [](const char* text) { return parseTemplateProps(text); };
  EXPECT_EQ(*props("=SUM(sales.amount)(S=None,C=B3)"), (TemplateProps{{"S", "None"}, {"C", "B3"}}));
  EXPECT_FALSE(props("=SUM(sales.amount)").has_value());
  EXPECT_EQ(*props("sales.region(s=asc, g=Repeat)"), (TemplateProps{{"S", "asc"}, {"G", "Repeat"}}));
  EXPECT_EQ(*props("x(F=a.b*B3;a.c*C3)"), (TemplateProps{{"F", "a.b*B3;a.c*C3"}}));
  EXPECT_EQ(*props("v.f(S=None,,=X,ABCD=1,c =b3)"), (TemplateProps{{"S", "None"}, {"C", "b3"}}));
  EXPECT_EQ(*props("v.f(S=A,S=B,X=a=b)"), (TemplateProps{{"S", "B"}, {"X", "a=b"}}));
  EXPECT_EQ(*props("Label(C=A1)"), (TemplateProps{{"C", "A1"}}));
  EXPECT_EQ(*props("==IF((B3>0),1,2)(S=None)"), (TemplateProps{{"S", "None"}}));
  EXPECT_FALSE(props("").has_value());
  EXPECT_FALSE(props("v.f(S=None").has_value());
  EXPECT_FALSE(props("v.f S=None)").has_value());
  EXPECT_FALSE(props("()").has_value());
}

}  // namespace
}  // namespace tv::report
