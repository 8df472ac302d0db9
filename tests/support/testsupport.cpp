// The helpers shared by the tests: commands run, scratch directories, files, script values, the
// built programs and the check of an XML file.
#include "tests/support/testsupport.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace torrix::test {

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  std::string full = command + " 2>&1";
  FILE* pipe = ::popen(full.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::array<char, 4096> buffer;
  std::size_t n;
  // Reads to the end of the output before pclose, which waits for the command: with the pipe left
  // full, a command that writes much could never finish.
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    result.output.append(buffer.data(), n);
  int status = ::pclose(pipe);
  // pclose gives a wait status, not the exit code. An exit with 3 is stored as 3, a death by
  // signal 11 as 139; otherwise the -1 stays.
  if (WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.status = 128 + WTERMSIG(status);
  return result;
}

ScratchDir::ScratchDir(const std::string& tag) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("torrix_" + tag + "_XXXXXX")).string();
  // mkdtemp overwrites the six X in place, so the pattern must be a writable string, and
  // afterwards it is the path of the new directory.
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("cannot make scratch directory " + pattern);
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << content;
}

std::string DataFile(const std::string& name) {
  return std::string(TORRIX_TEST_DATA) + "/" + name;
}

std::vector<std::vector<double>> ScriptCases(const std::string& name, const std::string& kind) {
  std::istringstream in(ReadFile(DataFile(name)));
  std::vector<std::vector<double>> cases;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word != kind) continue;
    std::vector<double> values;
    // Stops at the first word that is no number. A line with the kind alone gives an empty case,
    // not a skipped one.
    for (double v; words >> v;)
      values.push_back(v);
    cases.push_back(values);
  }
  return cases;
}

std::map<std::string, double> ScriptValues(const std::string& name) {
  std::istringstream in(ReadFile(DataFile(name)));
  std::map<std::string, double> values;
  std::string key;
  double value;
  // The first pair that does not parse ends the reading; of a repeated key the last value stays.
  while (in >> key >> value)
    values[key] = value;
  return values;
}

std::string BuiltProgram(const std::string& relative) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  // Three steps up: build/tests/tables/prog gives build, to which the relative path is added.
  return (self.parent_path().parent_path().parent_path() / relative).string();
}

std::string MpiRun() {
  const char* environment = std::getenv("TORRIX_MPIRUN_ENV");
  const std::string command = TORRIX_MPIRUN_COMMAND;
  return environment && *environment ? "env " + std::string(environment) + " " + command : command;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    // A single quote cannot stand inside single quotes: close, escape one, reopen. a'b becomes
    // 'a'\''b'.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

bool XmlWellFormed(const std::string& path, std::string* complaint) {
  // RunCommand merges stderr into the output, so the linter's messages reach complaint. Without
  // xmllint the shell's status 127 makes the result false.
  CommandResult lint = RunCommand("xmllint --noout " + ShellQuote(path));
  if (complaint) *complaint = lint.output;
  return lint.status == 0;
}

} // namespace torrix::test
