// The formula evaluator of the silting-up module: result texts of single lines (values,
// precedence, operators, functions, every error with its column), operands that must not trap,
// texts and names beyond the old field sizes, lines that build on each other through the
// variables, and the variable list itself. Every expected text is worked out by hand from the
// language's rules.
#include "soil/siltingup/expressionparser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

struct ParseCase {
  const char* text;
  const char* result; // the exact result text
};

// Each line on a fresh parser with its own, empty list.
const ParseCase kParseCases[] = {
    // Values, blanks and precedence.
    {"1 + 2 * 3", "Ans = 7"},
    {"(1 + 2) * 3", "Ans = 9"},
    {"\t1\t+\t2", "Ans = 3"},
    {"8 / 2 / 2", "Ans = 2"},
    {"1 - 2 - 3", "Ans = -4"},
    {"2 ^ 3 ^ 2", "Ans = 64"},
    {"2 + 3 ^ 2", "Ans = 11"},
    {"-2 ^ 2", "Ans = 4"},
    {"2 ^ -1", "Ans = 0.5"},
    {"2 * -3", "Ans = -6"},
    {"2 - -3", "Ans = 5"},
    {"0.1 + 0.2", "Ans = 0.3"},
    {"1234567", "Ans = 1.23457e+06"},
    {"1 + 1 = 2 & 3", "Ans = 1"},
    {"1 / 0", "Ans = inf"},
    {"-1 / 0", "Ans = -inf"},
    // Numbers: the longest part that converts.
    {"1.2.3", "Ans = 1.2"},
    {".", "Ans = 0"},
    {".5", "Ans = 0.5"},
    {"1e3", "Ans = 1000"},
    {"2.5E-1", "Ans = 0.25"},
    {"1E+2", "Ans = 100"},
    {"1e", "Ans = 1"},
    {"1e999", "Ans = inf"},
    // Comparisons.
    {"1 = 1", "Ans = 1"},
    {"1 = 2", "Ans = 0"},
    {"1 <> 1", "Ans = 0"},
    {"1<>2", "Ans = 1"},
    {"2 < 3", "Ans = 1"},
    {"3 > 2", "Ans = 1"},
    {"2 <= 2", "Ans = 1"},
    {"2 >= 3", "Ans = 0"},
    {"(0 / 0) <> (0 / 0)", "Ans = 1"},
    {"(0 / 0) = (0 / 0)", "Ans = 0"},
    // Integer operators.
    {"7 % 3", "Ans = 1"},
    {"-7 % 3", "Ans = -1"},
    {"7 % -3", "Ans = 1"},
    {"7.9 % 3.9", "Ans = 1"},
    {"5 || 3", "Ans = 6"},
    {"6 & 3", "Ans = 2"},
    {"6 | 3", "Ans = 7"},
    {"1 << 33", "Ans = 2"},
    {"1 << 32", "Ans = 1"},
    {"(1 << 31) = -2147483648", "Ans = 1"},
    {"(1 << -1) = -2147483648", "Ans = 1"},
    {"-16 >> 2", "Ans = -4"},
    {"-1 >> 40", "Ans = -1"},
    {"64 >> 34", "Ans = 16"},
    // Factorial, by "!" after the negation and as a function.
    {"3!", "Ans = 6"},
    {"0!", "Ans = 1"},
    {"1!", "Ans = 1"},
    {"3! + 1", "Ans = 7"},
    {"3! !", "Ans = 720"},
    {"-3!", "Ans = -3"},
    {"20!", "Ans = 2.4329e+18"},
    {"170!", "Ans = 7.25742e+306"},
    {"171!", "Ans = inf"},
    {"factorial(5)", "Ans = 120"},
    {"factorial(-3)", "Ans = -3"},
    {"abs(-3)!", "Ans = 6"},
    // Functions, in any letter case, a blank allowed before "(".
    {"abs(-2)", "Ans = 2"},
    {"-abs(3)", "Ans = -3"},
    {"SQRT(16)", "Ans = 4"},
    {"sqrt (16) + 1", "Ans = 5"},
    {"exp(0)", "Ans = 1"},
    {"sign(-0.5)", "Ans = -1"},
    {"Sign(0)", "Ans = 0"},
    {"sign(2)", "Ans = 1"},
    {"log(1)", "Ans = 0"},
    {"log10(1000)", "Ans = 3"},
    {"sin(0)", "Ans = 0"},
    {"cos(0)", "Ans = 1"},
    {"tan(0)", "Ans = 0"},
    {"asin(1) * 2", "Ans = 3.14159"},
    {"acos(1)", "Ans = 0"},
    {"atan(1) * 4", "Ans = 3.14159"},
    // Constants in any letter case; assignments at the start of a line only.
    {"pi", "Ans = 3.14159"},
    {"Pi * 2", "Ans = 6.28319"},
    {"Euler", "Ans = 2.71828"},
    {"EULER ^ 2", "Ans = 7.38906"},
    {"x = 2 ^ 3 ^ 2", "Ans = 64"},
    {"a=-1", "Ans = -1"},
    {"_a1 = 3", "Ans = 3"},
    {"(a = 1)", "Error: Unknown variable a (col 2)"},
    // Errors with their columns.
    {"", "Error: Empty expression (col 1)"},
    {"   ", "Error: Empty expression (col 4)"},
    {"1 + 2)", "Error: Unknown operator ) (col 6)"},
    {"1 2", "Error: Unexpected part: 2 (col 3)"},
    {"1 pi", "Error: Unexpected part: pi (col 3)"},
    {"2x", "Error: Unexpected part: x (col 2)"},
    {"2 * (3 + 4", "Error: Parentesis ) missing (col 11)"},
    {"+3", "Error: Value expected (col 1)"},
    {"--3", "Error: Value expected (col 2)"},
    {"()", "Error: Value expected (col 2)"},
    {"1 +", "Error: Unexpected end of expression (col 4)"},
    {"x =", "Error: Unexpected end of expression (col 4)"},
    {"2.5!", "Error: Integer value expected in function factorial (col -1)"},
    {"(0 / 0)!", "Error: Integer value expected in function factorial (col -1)"},
    {"factorial(2.5!)", "Error: Integer value expected in function factorial (col -1)"},
    {"FACTORIAL(2.5)", "Error: Integer value expected in function factorial (col 15)"},
    {"3!+1", "Error: Unknown operator !+ (col 2)"},
    {"1 != 2", "Error: Unknown operator != (col 3)"},
    {"1 == 1", "Error: Unknown operator == (col 3)"},
    {"2 (3)", "Error: Unknown operator ( (col 3)"},
    {"FOO(1)", "Error: Unknown function FOO (col 7)"},
    {"foo (1 + 2) * 3", "Error: Unknown function foo (col 13)"},
    {"y + 1", "Error: Unknown variable y (col 1)"},
    {"2 * y", "Error: Unknown variable y (col 5)"},
    {"1 ; 2", "Error: Syntax error in part: ; 2 (col 3)"},
    {"3 @", "Error: Syntax error in part: @ (col 3)"},
};

TEST(ExpressionParserTexts, EachLineGivesItsResultText) {
  for (const ParseCase& c : kParseCases) {
    expressionparser parser;
    EXPECT_EQ(parser.Parse(c.text), c.result) << "text: \"" << c.text << "\"";
  }
}

// A successful line leaves its value in "Ans", an assignment also in its variable; a failed
// line stores nothing.
TEST(ExpressionParserTexts, ResultsAndAssignmentsAreStored) {
  expressionparser parser;
  double x = 0.0;
  double ans = 0.0;
  ASSERT_EQ(parser.Parse("x = 2 ^ 3 ^ 2"), "Ans = 64");
  ASSERT_EQ(parser.GetVariable("x", &x), 1);
  ASSERT_EQ(parser.GetVariable("ANS", &ans), 1);
  EXPECT_EQ(x, 64.0);
  EXPECT_EQ(ans, 64.0);
  EXPECT_EQ(parser.Variables().Count(), 2);

  EXPECT_EQ(parser.Parse("z = 1 +"), "Error: Unexpected end of expression (col 8)");
  EXPECT_EQ(parser.Variables().Exists("z"), 0);
  ASSERT_EQ(parser.GetVariable("Ans", &ans), 1);
  EXPECT_EQ(ans, 64.0);
}

// "=" assigns at the start of a line and compares everywhere else; the constants win over a
// variable of their name.
TEST(ExpressionParserTexts, AssignmentComparisonAndConstants) {
  expressionparser parser;
  EXPECT_EQ(parser.Parse("a = 1"), "Ans = 1");
  EXPECT_EQ(parser.Parse("(a = 1)"), "Ans = 1");
  EXPECT_EQ(parser.Parse("(a = 2)"), "Ans = 0");
  EXPECT_EQ(parser.Parse("a + 1 = 2"), "Ans = 1");
  EXPECT_EQ(parser.Parse("A"), "Ans = 1"); // names without letter case
  EXPECT_EQ(parser.Parse("a = a + 1"), "Ans = 2");
  EXPECT_EQ(parser.Parse("PI = 5"), "Ans = 5");
  EXPECT_EQ(parser.Parse("pi"), "Ans = 3.14159");
  double stored = 0.0;
  ASSERT_EQ(parser.GetVariable("Pi", &stored), 1);
  EXPECT_EQ(stored, 5.0);
  EXPECT_EQ(parser.Parse("b = 1 ; 2"), "Error: Syntax error in part: ; 2 (col 7)");
  EXPECT_EQ(parser.Variables().Exists("b"), 0);
}

// The silting-up module's use: inputs set from outside, lines that read what earlier lines
// assigned, results read back, the list cleared for the next cell.
TEST(ExpressionParserTexts, LinesOfACellShareTheirVariables) {
  exprvariablelist list;
  expressionparser parser(&list);
  parser.SetVariable("A", 12.0);
  parser.SetVariable("B", 0.25);
  EXPECT_EQ(parser.Parse("X = A * B"), "Ans = 3");
  EXPECT_EQ(parser.Parse("Y = max(X)"), "Error: Unknown function max (col 11)");
  EXPECT_EQ(parser.Parse("Y = X * X - A"), "Ans = -3");
  parser.SetVariable("Q", 2.0);
  EXPECT_EQ(parser.Parse("V = (Y < 0) * Q + abs(Y)"), "Ans = 5");
  double v = 0.0;
  ASSERT_EQ(list.GetVariable("v", &v), 1);
  EXPECT_EQ(v, 5.0);

  // A second parser on the same list sees the same variables.
  expressionparser other(&list);
  EXPECT_EQ(other.Parse("v + x"), "Ans = 8");

  parser.ClearVariables();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(other.Parse("X"), "Error: Unknown variable X (col 1)");
}

// Operands where a 32-bit integer operation has no value, or would loop for long, give a
// defined result.
TEST(ExpressionParserSafety, IntegerOperatorsAndFactorialNeverTrap) {
  const ParseCase cases[] = {
      {"-2147483648 % -1", "Ans = 0"},
      {"1e10 % -1", "Ans = 0"},
      {"(1e10 | 0) = -2147483648", "Ans = 1"},
      {"(2147483648 | 0) = -2147483648", "Ans = 1"},
      {"(2147483647 | 0) = 2147483647", "Ans = 1"},
      {"(-2147483648.5 | 0) = -2147483648", "Ans = 1"},
      {"((0 / 0) & -1) = -2147483648", "Ans = 1"},
      {"((1 / 0) || 0) = -2147483648", "Ans = 1"},
      {"(-1 << 31) = -2147483648", "Ans = 1"},
      {"1e300!", "Ans = inf"},
      {"factorial(1e18)", "Ans = inf"},
      {"(1 / 0)!", "Ans = inf"},
      {"(-1 / 0)!", "Ans = -inf"},
  };
  const auto start = std::chrono::steady_clock::now();
  for (const ParseCase& c : cases) {
    expressionparser parser;
    EXPECT_EQ(parser.Parse(c.text), c.result) << "text: \"" << c.text << "\"";
  }
  // A factorial counted down from 1e18 one by one would not end in a test's lifetime.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  // A divisor that truncates to 0 gives not-a-number.
  for (const char* text : {"5 % 0", "5 % 0.5", "-5 % -0.9"}) {
    expressionparser parser;
    const std::string result = parser.Parse(text);
    EXPECT_EQ(result.find("Error"), std::string::npos) << text << ": " << result;
    double ans = 0.0;
    ASSERT_EQ(parser.GetVariable("Ans", &ans), 1) << text;
    EXPECT_TRUE(std::isnan(ans)) << text << ": " << ans;
  }
}

// Texts up to 255 characters are read; longer ones are refused at the column beyond the limit,
// whatever the call before left.
TEST(ExpressionParserSafety, LongTextsAreRefusedAtColumn256) {
  expressionparser parser;
  EXPECT_EQ(parser.Parse(std::string(254, ' ') + "1"), "Ans = 1");
  const std::string tooLong =
      "Error: Too long expression, maximum number of characters exceeded (col 256)";
  EXPECT_EQ(parser.Parse(std::string(255, ' ') + "1"), tooLong);
  EXPECT_EQ(parser.Parse("1 + 2)"), "Error: Unknown operator ) (col 6)");
  EXPECT_EQ(parser.Parse(std::string(1000, '1')), tooLong);
  EXPECT_EQ(parser.Parse("2"), "Ans = 2");
}

// Names and numbers of any length; a variable counts by its first 30 characters; a message too
// long for the result text is cut so that the text keeps 255 characters and its column.
TEST(ExpressionParserSafety, LongNamesNumbersAndMessages) {
  expressionparser parser;
  // 26 letters and 4 digits make the 30 characters that count.
  EXPECT_EQ(parser.Parse("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 = 5"), "Ans = 5");
  EXPECT_EQ(parser.Parse("abcdefghijklmnopqrstuvwxyz0123XYZ + 1"), "Ans = 6");
  EXPECT_EQ(parser.Parse("abcdefghijklmnopqrstuvwxyz012 + 1"),
            "Error: Unknown variable abcdefghijklmnopqrstuvwxyz012 (col 1)");
  EXPECT_EQ(parser.Parse("00000000000000000000000000000000000000001.5 * 2"), "Ans = 3");
  EXPECT_EQ(parser.Parse("1.00000000000000000000000000000000000000000000e+0002"), "Ans = 100");

  // "Error: " 7 + message + " (col 1)" 8 = 255: 240 characters of message (238 beside
  // " (col 254)").
  const std::string name(250, 'n');
  EXPECT_EQ(parser.Parse(name), "Error: Unknown variable " + std::string(223, 'n') + " (col 1)");
  const std::string rest = "@" + std::string(254, 'x');
  EXPECT_EQ(parser.Parse(rest),
            "Error: Syntax error in part: @" + std::string(217, 'x') + " (col 1)");
  EXPECT_EQ(parser.Parse(std::string(250, 'f') + "(1)"),
            "Error: Unknown function " + std::string(221, 'f') + " (col 254)");
  // Room left by a short column is not given to a short message.
  EXPECT_EQ(parser.Parse(std::string(200, ' ') + "q"), "Error: Unknown variable q (col 201)");
}

// The list: names without letter case, 30 characters that count, positions in order of
// creation, removal moving the last record into the gap.
TEST(ExprVariableList, SetGetAndPositions) {
  exprvariablelist list;
  double value = -7.0;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.IndexOf("a"), -1);
  EXPECT_EQ(list.Exists("a"), 0);
  EXPECT_EQ(list.GetVariable("a", &value), 0);
  EXPECT_EQ(list.ValueAt(0, &value), 0);
  EXPECT_EQ(value, -7.0);

  EXPECT_EQ(list.SetVariable("abc", 1.0), 1);
  EXPECT_EQ(list.SetVariable("d", 2.0), 1);
  EXPECT_EQ(list.SetVariable("ABC", 3.0), 1); // replaces the first record
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.IndexOf("aBc"), 0);
  EXPECT_EQ(list.IndexOf("D"), 1);
  EXPECT_EQ(list.Exists("abc"), 1);
  ASSERT_EQ(list.GetVariable("abc", &value), 1);
  EXPECT_EQ(value, 3.0);
  ASSERT_EQ(list.ValueAt(1, &value), 1);
  EXPECT_EQ(value, 2.0);
  value = -7.0;
  EXPECT_EQ(list.ValueAt(2, &value), 0);
  EXPECT_EQ(list.ValueAt(-1, &value), 0);
  EXPECT_EQ(value, -7.0);

  const std::string thirty = "V23456789012345678901234567890"; // 30 characters
  EXPECT_EQ(list.SetVariable(thirty + "first", 4.0), 1);
  EXPECT_EQ(list.IndexOf(thirty), 2);
  EXPECT_EQ(list.IndexOf(thirty + "second"), 2);
  EXPECT_EQ(list.IndexOf(thirty.substr(0, 29)), -1);
  EXPECT_EQ(list.SetVariable("v" + thirty.substr(1) + "other", 5.0), 1);
  EXPECT_EQ(list.Count(), 3);
  ASSERT_EQ(list.GetVariable(thirty, &value), 1);
  EXPECT_EQ(value, 5.0);

  list.ClearVariables();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Exists("abc"), 0);
}

TEST(ExprVariableList, RemovalMovesTheLastRecordIntoTheGap) {
  exprvariablelist list;
  for (const char* name : {"a", "b", "c", "d"})
    list.SetVariable(name, name[0] - 'a' + 1.0);
  EXPECT_EQ(list.RemoveVariable("B"), 1);
  EXPECT_EQ(list.Count(), 3);
  const std::vector<std::pair<const char*, int>> order = {{"a", 0}, {"d", 1}, {"c", 2}};
  for (const auto& [name, at] : order)
    EXPECT_EQ(list.IndexOf(name), at) << name;
  double value = 0.0;
  ASSERT_EQ(list.ValueAt(1, &value), 1);
  EXPECT_EQ(value, 4.0);
  EXPECT_EQ(list.RemoveVariable("b"), 0);
  EXPECT_EQ(list.RemoveVariable("c"), 1); // the last record itself
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.IndexOf("d"), 1);
  EXPECT_EQ(list.RemoveVariable("A"), 1);
  EXPECT_EQ(list.RemoveVariable("d"), 1);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.RemoveVariable("d"), 0);
}

} // namespace
