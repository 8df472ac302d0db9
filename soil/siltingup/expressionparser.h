// expressionparser: the formula evaluator of the silting-up module. It evaluates one line of a
// small formula language at a time and keeps named variables in an exprvariablelist, which
// several parsers may share. A kernel: no file, stream, grid table or process exchange.
//
// The language, from the lowest to the highest precedence (every level left-associative):
//   statement  := name "=" level1 | level1       (the assignment only at the very start)
//   level1     := level2 { ("&" | "|" | "<<" | ">>") level2 }
//   level2     := level3 { ("=" | "<>" | "<" | ">" | "<=" | ">=") level3 }   ("=" compares)
//   level3     := level4 { ("+" | "-") level4 }
//   level4     := level5 { ("*" | "/" | "%" | "||") level5 }     ("||" is exclusive-or)
//   level5     := unary { "^" unary }                  (2 ^ 3 ^ 2 is (2 ^ 3) ^ 2 = 64)
//   unary      := [ "-" ] ( function "(" level1 ")" | primary ) { "!" }
//   primary    := "(" level1 ")" | number | PI | EULER | variable
// Operator characters "&|<>=+/*%^!" run together into one token, so "3!+1" is the unknown
// operator "!+". Names of functions and variables compare without letter case; the constants
// PI and EULER win over variables of the same name. Functions: ABS, EXP, SIGN, SQRT, LOG,
// LOG10, SIN, COS, TAN, ASIN, ACOS, ATAN (radians) and FACTORIAL.
//
// Integer operators (& | << >> % ||) work on int(x): x truncated towards zero to a 32-bit
// signed integer, where a value outside that range or not a number is -2147483648. Shifts take
// the low five bits of the right operand (1 << 33 is 2); >> is arithmetic. % keeps the sign of
// the left operand (-7 % 3 is -1); a divisor that truncates to 0 gives not-a-number, and
// -2147483648 % -1 gives 0, so that no operand can trap. factorial(x) needs an integral x:
// n * (n - 1) * ... * 2, 1 for 0 and 1, x itself below 0; it stops once the product is
// infinite.
//
// Parse never throws: every failure becomes the result text "Error: <message> (col <n>)", with
// n the 1-based column of the token current at the failure (-1 for a factorial by "!"), and
// the caller tells failure by the word "Error". Codes and messages:
//   1 "Syntax error in part: " + the rest from the offending character, 2 "Syntax error",
//   3 "Parentesis ) missing", 4 "Empty expression", 5 "Unexpected part: " + token,
//   6 "Unexpected end of expression", 7 "Value expected", 101 "Unknown operator " + token,
//   102 "Unknown function " + name (column of the token after its argument),
//   103 "Unknown variable " + name, 200 "Too long expression, maximum number of characters
//   exceeded" (a text of 256 characters or more; column 256, the first character beyond),
//   300 "Defining variable failed", 400 "Integer value expected in function factorial".
// Texts, names and numbers may have any length; a variable keeps the first 30 characters of
// its name, and the message of an error is cut so that the result text stays within 255
// characters.
//
// Threads: a parser and its list are used by one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

// One variable; the name keeps at most its first 30 characters.
struct exprvariable {
  std::string name;
  double value = 0.0; // [unit of the formula that set it]
};

// The variables in order of creation; names compare by their first 30 characters, without
// letter case.
class exprvariablelist {
public:
  // Replaces name and value of the record with an equal name, else appends one. -> 1
  int SetVariable(const std::string& name, double value);
  // 1 and *value when the name exists, else 0 and *value untouched.
  int GetVariable(const std::string& name, double* value) const;
  void ClearVariables();
  // 1 and *value for 0 <= position < Count(), else 0 and *value untouched.
  int ValueAt(int position, double* value) const;
  // Position of the name, -1 when absent.
  int IndexOf(const std::string& name) const;
  int Exists(const std::string& name) const; // 1 or 0
  // Moves the last record into the removed one's place. 1 when removed, 0 when absent.
  int RemoveVariable(const std::string& name);
  int Count() const;

private:
  std::vector<exprvariable> variables;
};

class expressionparser {
public:
  // Works on *variables, which must outlive the parser; without a list, on a list of its own.
  explicit expressionparser(exprvariablelist* variables = nullptr);

  // Evaluates one line: "Ans = %g" with its value, also stored as the variable "Ans", or
  // "Error: %s (col %i)". An assignment stores its variable. Never throws.
  std::string Parse(const std::string& text);

  int SetVariable(const std::string& name, double value); // on its list; -> 1
  int GetVariable(const std::string& name, double* value) const;
  void ClearVariables();
  exprvariablelist& Variables();

private:
  // A failure inside Parse; never leaves it.
  struct Error {
    int column;          // 1-based column of the token current at the failure
    int code;            // 1 .. 400, see above
    std::string message; // the code's text and its extra text
    Error(int at, int errorCode, const std::string& extra);
  };

  enum TokenType {
    kNone = -1,
    kDelimiter = 0,
    kNumber = 1,
    kVariable = 2,
    kFunction = 3,
    kUnknown = 4
  };

  Error ErrorHere(int code, const std::string& extra = std::string()) const;
  void GetToken();
  double ParseStatement();
  double ParseLevel1();
  double ParseLevel2();
  double ParseLevel3();
  double ParseLevel4();
  double ParseLevel5();
  double ParseUnary();
  double ParseFunction();
  double ParsePrimary();
  double ParseParentheses();

  std::unique_ptr<exprvariablelist> ownVariables; // the list when none was given
  exprvariablelist* variableList;                 // the list worked on
  std::string expression;                         // the text of the current Parse
  std::size_t position = 0;                       // next character of expression
  std::string token;                              // the current token as written
  TokenType tokenType = kNone;
  double lastResult = 0.0;
};
