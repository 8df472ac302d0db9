// The formula evaluator of the silting-up module: a recursive descent over one line, with
// the variables in an exprvariablelist. Contract in the header.
#include "soil/siltingup/expressionparser.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Two names that agree in their first 30 characters, upper or lower case, are one variable.
constexpr std::size_t kExprNameLength = 30; // characters of a variable name that count
constexpr std::size_t kExprMaxText = 255;   // characters a text may have
constexpr std::size_t kExprMaxResult = 255; // characters of a result text
// The constants of the language, with its own digits.
constexpr double kExprPi = 3.141592653589793;
constexpr double kExprEuler = 2.718281828459045;

// The character tests compare plain ASCII ranges: no locale changes them, and a negative char is
// simply no match.
bool IsExprBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsExprDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsExprLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsExprOperatorChar(char c) {
  // strchr also finds the terminating zero of its string, so '\0' has to be excluded first. The
  // minus and the parentheses are left out because GetToken takes them one at a time.
  return c != '\0' && std::strchr("&|<>=+/*%^!", c) != nullptr;
}

std::string ExprUpper(const std::string& text) {
  std::string upper = text;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// The key a name is stored and compared by.
std::string ExprNameKey(const std::string& name) {
  return ExprUpper(name.substr(0, kExprNameLength));
}

// x truncated towards zero to a 32-bit signed integer; outside that range, and for not a
// number, the most negative one, without an out-of-range conversion.
int ExprToInt(double x) {
  // Truncating before the range test keeps values just beyond the limits: 2147483647.9 becomes
  // 2147483647.
  const double t = std::trunc(x);
  // Written as a negated "inside" test because every comparison with NaN is false; NaN so ends
  // here too.
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) return std::numeric_limits<int>::min();
  return static_cast<int>(t);
}

// The texts ending in a blank are those to which Error appends the part or name concerned.
std::string ExprMessage(int code) {
  switch (code) {
  case 1:
    return "Syntax error in part: ";
  case 2:
    return "Syntax error";
  case 3:
    return "Parentesis ) missing";
  case 4:
    return "Empty expression";
  case 5:
    return "Unexpected part: ";
  case 6:
    return "Unexpected end of expression";
  case 7:
    return "Value expected";
  case 101:
    return "Unknown operator ";
  case 102:
    return "Unknown function ";
  case 103:
    return "Unknown variable ";
  case 200:
    return "Too long expression, maximum number of characters exceeded";
  case 300:
    return "Defining variable failed";
  case 400:
    return "Integer value expected in function ";
  default:
    return "Unknown error";
  }
}

// The 400 of a factorial by "!"; the function FACTORIAL raises it again at its column.
struct ExprNotIntegral {};

// A fraction, and NaN, differs from its truncated value and raises ExprNotIntegral. 0 and 1 skip
// the loop and give 1; from 171 on the product is infinite in double.
double ExprFactorial(double x) {
  const double n = std::trunc(x);
  if (n != x) throw ExprNotIntegral{};
  if (n < 0.0) return n;
  double product = 1.0;
  // Beyond 2^53 k - 1 may equal k; the product is infinite long before that could loop.
  for (double k = n; k >= 2.0 && !std::isinf(product); k -= 1.0)
    product *= k;
  return product;
}

} // namespace

// Variable list.

int exprvariablelist::SetVariable(const std::string& name, double value) {
  // An existing entry keeps its position but takes the new spelling: setting "ABC" after "abc"
  // leaves one variable, now named "ABC".
  const int at = IndexOf(name);
  if (at >= 0) {
    variables[static_cast<std::size_t>(at)].name = name.substr(0, kExprNameLength);
    variables[static_cast<std::size_t>(at)].value = value;
  } else {
    variables.push_back(exprvariable{name.substr(0, kExprNameLength), value});
  }
  return 1;
}

int exprvariablelist::GetVariable(const std::string& name, double* value) const {
  const int at = IndexOf(name);
  // *value is left untouched when the name is unknown.
  if (at < 0) return 0;
  *value = variables[static_cast<std::size_t>(at)].value;
  return 1;
}

void exprvariablelist::ClearVariables() {
  variables.clear();
}

int exprvariablelist::ValueAt(int position, double* value) const {
  if (position < 0 || position >= Count()) return 0;
  *value = variables[static_cast<std::size_t>(position)].value;
  return 1;
}

// A linear search by ExprNameKey. The index holds only until the next removal or clearing of the
// list.
int exprvariablelist::IndexOf(const std::string& name) const {
  const std::string key = ExprNameKey(name);
  for (std::size_t i = 0; i < variables.size(); ++i)
    if (ExprNameKey(variables[i].name) == key) return static_cast<int>(i);
  return -1;
}

int exprvariablelist::Exists(const std::string& name) const {
  return IndexOf(name) >= 0 ? 1 : 0;
}

int exprvariablelist::RemoveVariable(const std::string& name) {
  const int at = IndexOf(name);
  if (at < 0) return 0;
  // The last entry fills the gap, so removal shifts nothing but changes the order: removing A from
  // A, B, C leaves C, B. Positions used with ValueAt must be taken anew afterwards.
  variables[static_cast<std::size_t>(at)] = variables.back();
  variables.pop_back();
  return 1;
}

int exprvariablelist::Count() const {
  return static_cast<int>(variables.size());
}

// Parser.

expressionparser::Error::Error(int at, int errorCode, const std::string& extra)
    : column(at), code(errorCode), message(ExprMessage(errorCode) + extra) {}

// With a null pointer the parser owns a list of its own; otherwise it writes assignments and "Ans"
// into the caller's list, which must outlive it. ownVariables has to be declared before
// variableList, whose initialiser reads it.
expressionparser::expressionparser(exprvariablelist* variables)
    : ownVariables(variables ? nullptr : std::make_unique<exprvariablelist>()),
      variableList(variables ? variables : ownVariables.get()) {}

int expressionparser::SetVariable(const std::string& name, double value) {
  return variableList->SetVariable(name, value);
}

int expressionparser::GetVariable(const std::string& name, double* value) const {
  return variableList->GetVariable(name, value);
}

void expressionparser::ClearVariables() {
  variableList->ClearVariables();
}

exprvariablelist& expressionparser::Variables() {
  return *variableList;
}

std::string expressionparser::Parse(const std::string& text) {
  // Two nested try blocks are needed: the inner handler turns ExprNotIntegral into an Error, and
  // an exception thrown from a handler is caught only by an enclosing try. Column -1 marks that
  // the place of the "!" is not known.
  try {
    try {
      // Rejected before it is read: the column is the first character beyond the limit.
      if (text.size() > kExprMaxText)
        throw Error(static_cast<int>(kExprMaxText) + 1, 200, std::string());
      expression = text;
      position = 0;
      token.clear();
      tokenType = kNone;
      lastResult = 0.0;
      GetToken();
      if (tokenType == kDelimiter && token.empty()) throw ErrorHere(4);
      lastResult = ParseStatement();
      // A complete statement must end at the empty delimiter. "2 3" stops at the number 3 and
      // gives code 5, "2 )" stops at a delimiter no level took and gives 101. An assignment has
      // already been stored by then.
      if (tokenType != kDelimiter) throw ErrorHere(5, token);
      if (!token.empty()) throw ErrorHere(101, token);
      // The next formula can use the result as Ans. The text below shows six significant digits,
      // while the list and lastResult hold the full value.
      if (variableList->SetVariable("Ans", lastResult) != 1) throw ErrorHere(300);
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "Ans = %g", lastResult);
      return buffer;
    } catch (const ExprNotIntegral&) {
      throw Error(-1, 400, "factorial");
    }
  } catch (const Error& error) {
    const std::string column = " (col " + std::to_string(error.column) + ")";
    const std::string head = "Error: ";
    // Only the message is cut to keep the text within 255 characters; the column at its end is
    // kept whole.
    return head + error.message.substr(0, kExprMaxResult - head.size() - column.size()) + column;
  }
}

expressionparser::Error expressionparser::ErrorHere(int code, const std::string& extra) const {
  // position stands behind the current token, so going back by its length gives the 1-based column
  // of its first character: in "2+x" an unknown x has position 3 and length 1, hence column 3.
  const int column = static_cast<int>(position) + 1 - static_cast<int>(token.size());
  return Error(column, code, extra);
}

// Reads the next token into token and tokenType. The parse methods rely on one rule: each is
// entered with its first token already read and returns with the first token it did not use.
void expressionparser::GetToken() {
  tokenType = kNone;
  token.clear();
  const std::size_t n = expression.size();
  while (position < n && IsExprBlank(expression[position]))
    ++position;
  if (position >= n) {
    tokenType = kDelimiter; // the end of the text: the empty delimiter
    return;
  }
  const std::size_t start = position;
  const char c = expression[position];
  // Taken singly, so that "2*-3" splits into "*" and a sign, and "((" into two parentheses.
  if (c == '-' || c == '(' || c == ')') {
    ++position;
    tokenType = kDelimiter;
  } else if (IsExprOperatorChar(c)) {
    // Takes the whole run, which makes "<<", "<>" or "||" one token; a run that no level knows
    // ends as an unknown operator.
    while (position < n && IsExprOperatorChar(expression[position]))
      ++position;
    tokenType = kDelimiter;
  } else if (IsExprDigit(c) || c == '.') {
    while (position < n && (IsExprDigit(expression[position]) || expression[position] == '.'))
      ++position;
    if (position < n && (expression[position] == 'e' || expression[position] == 'E')) {
      ++position;
      if (position < n && (expression[position] == '+' || expression[position] == '-')) ++position;
      while (position < n && IsExprDigit(expression[position]))
        ++position;
    }
    tokenType = kNumber;
  } else if (IsExprLetter(c) || c == '_') {
    while (position < n && (IsExprLetter(expression[position]) ||
                            IsExprDigit(expression[position]) || expression[position] == '_'))
      ++position;
    // Looks ahead with a separate index, so position stays directly behind the name, as ErrorHere
    // needs. Blanks may stand before the parenthesis: "sin (1)" is a function call.
    std::size_t next = position;
    while (next < n && IsExprBlank(expression[next]))
      ++next;
    tokenType = next < n && expression[next] == '(' ? kFunction : kVariable;
  } else {
    // The rest of the text becomes the token and position its end, so ErrorHere still points at
    // the offending character.
    position = n;
    token = expression.substr(start);
    tokenType = kUnknown;
    throw ErrorHere(1, token);
  }
  token = expression.substr(start, position - start);
}

double expressionparser::ParseStatement() {
  if (tokenType == kVariable) {
    // Whether a leading name is assigned or read shows only at the token after it. "x = 3"
    // therefore assigns, while "3 = x" and "(x = 3)" compare.
    const std::size_t savedPosition = position;
    const std::string name = token;
    GetToken();
    if (tokenType == kDelimiter && token == "=") {
      GetToken();
      const double value = ParseLevel1();
      if (variableList->SetVariable(name, value) != 1) throw ErrorHere(300);
      return value;
    }
    position = savedPosition; // not an assignment: back to the name
    token = name;
    tokenType = kVariable;
  }
  return ParseLevel1();
}

// The weakest operators, all of one rank and taken left to right: "1 | 2 & 2" is (1 | 2) & 2 = 2.
// Comparisons bind tighter, so "6 & 3 = 3" is 6 & 1 = 0.
double expressionparser::ParseLevel1() {
  double left = ParseLevel2();
  while (tokenType == kDelimiter &&
         (token == "&" || token == "|" || token == "<<" || token == ">>")) {
    const std::string op = token;
    GetToken();
    const int a = ExprToInt(left);
    const int b = ExprToInt(ParseLevel2());
    // Only the low five bits count, since a shift by 32 or more is undefined for a 32-bit int: "1
    // << 33" shifts by 1 and gives 2. The left shift runs on unsigned to avoid signed overflow.
    const unsigned shift = static_cast<unsigned>(b) & 31u;
    if (op == "&")
      left = a & b;
    else if (op == "|")
      left = a | b;
    else if (op == "<<")
      left = static_cast<int>(static_cast<unsigned>(a) << shift);
    else
      left = a >> shift;
  }
  return left;
}

// Comparisons give 1 or 0 and chain from the left: "3 > 2 > 1" is 1 > 1 = 0. With NaN on either
// side only "<>" holds.
double expressionparser::ParseLevel2() {
  double left = ParseLevel3();
  while (tokenType == kDelimiter && (token == "=" || token == "<>" || token == "<" ||
                                     token == ">" || token == "<=" || token == ">=")) {
    const std::string op = token;
    GetToken();
    const double right = ParseLevel3();
    bool holds = false;
    if (op == "=")
      holds = left == right;
    else if (op == "<>")
      holds = !(left == right);
    else if (op == "<")
      holds = left < right;
    else if (op == ">")
      holds = left > right;
    else if (op == "<=")
      holds = left <= right;
    else
      holds = left >= right;
    left = holds ? 1.0 : 0.0;
  }
  return left;
}

double expressionparser::ParseLevel3() {
  double left = ParseLevel4();
  while (tokenType == kDelimiter && (token == "+" || token == "-")) {
    const bool add = token == "+";
    GetToken();
    const double right = ParseLevel4();
    left = add ? left + right : left - right;
  }
  return left;
}

// Besides product and quotient this rank holds "%" and "||", the bitwise exclusive or: "6 || 3" is
// 5. Both truncate their operands to 32-bit integers first.
double expressionparser::ParseLevel4() {
  double left = ParseLevel5();
  while (tokenType == kDelimiter &&
         (token == "*" || token == "/" || token == "%" || token == "||")) {
    const std::string op = token;
    GetToken();
    const double right = ParseLevel5();
    if (op == "*") {
      left = left * right;
    } else if (op == "/") {
      // A zero divisor raises no error; the result is infinite or NaN.
      left = left / right;
    } else if (op == "%") {
      // The remainder has the sign of the left operand: "-7 % 3" is -1. Divisors 0 and -1 must be
      // sorted out before the integer operation, which is undefined for them or can overflow.
      const int a = ExprToInt(left);
      const int b = ExprToInt(right);
      if (b == 0)
        left = std::numeric_limits<double>::quiet_NaN();
      else if (b == -1)
        left = 0.0; // also for -2147483648, whose quotient has no 32-bit value
      else
        left = a % b;
    } else {
      left = ExprToInt(left) ^ ExprToInt(right);
    }
  }
  return left;
}

// Powers group from the left: "2^3^2" is 8^2 = 64.
double expressionparser::ParseLevel5() {
  double left = ParseUnary();
  while (tokenType == kDelimiter && token == "^") {
    GetToken();
    left = std::pow(left, ParseUnary());
  }
  return left;
}

// The sign is applied before "^" and "!", so "-2^2" is 4. One minus is accepted per operand; a
// second one ends in "Value expected".
double expressionparser::ParseUnary() {
  bool negate = false;
  if (tokenType == kDelimiter && token == "-") {
    negate = true;
    GetToken();
  }
  double value = tokenType == kFunction ? ParseFunction() : ParsePrimary();
  if (negate) value = -value;
  while (tokenType == kDelimiter && token == "!") {
    GetToken();
    value = ExprFactorial(value);
  }
  return value;
}

double expressionparser::ParseFunction() {
  const std::string name = token;
  GetToken(); // the "(" the tokenizer saw behind the name
  const double x = ParseParentheses();
  const std::string upper = ExprUpper(name);
  // Arguments outside a function's domain raise no error: the square root of -1 gives NaN.
  if (upper == "ABS") return std::fabs(x);
  if (upper == "EXP") return std::exp(x);
  if (upper == "SIGN") return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
  if (upper == "SQRT") return std::sqrt(x);
  if (upper == "LOG") return std::log(x);
  if (upper == "LOG10") return std::log10(x);
  if (upper == "SIN") return std::sin(x);
  if (upper == "COS") return std::cos(x);
  if (upper == "TAN") return std::tan(x);
  if (upper == "ASIN") return std::asin(x);
  if (upper == "ACOS") return std::acos(x);
  if (upper == "ATAN") return std::atan(x);
  if (upper == "FACTORIAL") {
    // Covers only the function's own factorial; a "!" inside the argument has been evaluated
    // before and its exception goes on to Parse.
    try {
      return ExprFactorial(x);
    } catch (const ExprNotIntegral&) {
      throw ErrorHere(400, "factorial");
    }
  }
  // Reached after the argument has been parsed, so an error inside the parentheses is reported
  // first.
  throw ErrorHere(102, name);
}

double expressionparser::ParsePrimary() {
  if (tokenType == kDelimiter && token == "(") return ParseParentheses();
  if (tokenType == kNumber) {
    // The longest leading part that converts; a lone "." is 0.
    const double value = std::strtod(token.c_str(), nullptr);
    GetToken();
    return value;
  }
  if (tokenType == kVariable) {
    // The constants are tested before the list, so a variable stored under one of these names is
    // not read here.
    const std::string upper = ExprUpper(token);
    double value = 0.0;
    if (upper == "PI")
      value = kExprPi;
    else if (upper == "EULER")
      value = kExprEuler;
    else if (variableList->GetVariable(token, &value) != 1)
      throw ErrorHere(103, token);
    GetToken();
    return value;
  }
  // An empty token is the end of the text: "2*" gives code 6 at column 3, whereas "2*)" gives 7.
  if (token.empty()) throw ErrorHere(6);
  throw ErrorHere(7);
}

// Serves groups and function arguments alike. Restarting at ParseLevel1 admits every operator
// inside but no assignment; the length limit of the text also bounds the depth of this recursion.
double expressionparser::ParseParentheses() {
  if (!(tokenType == kDelimiter && token == "(")) throw ErrorHere(7);
  GetToken();
  const double value = ParseLevel1();
  if (!(tokenType == kDelimiter && token == ")")) throw ErrorHere(3);
  GetToken();
  return value;
}
